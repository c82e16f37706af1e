#pragma once

#include "link/AmpNrpnEncoder.h"
#include "link/WireArbiter.h"
#include "midi/MidiOutputPort.h"

//==============================================================================
/**
    One sender's voice to the amplifier: every whole state and every single
    change goes out as one unit, within one turn of the machine's arbiter, so
    no other sender's messages come between its select pair and its value.
*/
class AmplifierVoice
{
public:
    explicit AmplifierVoice (WireArbiter& arbiter);

    /** Sends one parameter's value, selecting the parameter first where needed. */
    void sendChange (MidiOutputPort& port, juce::uint8 parameter, juce::uint8 value);

    /** Sends the whole state. */
    void sendState (MidiOutputPort& port, const AmplifierState& state);

    /** For a port just opened: it has nothing selected. */
    void forgetSelection() noexcept { encoder.forgetSelection(); }

private:
    void sendUnit (MidiOutputPort& port, const std::function<void (juce::Array<juce::MidiMessage>&)>& encode);

    WireArbiter& arbiter;
    AmpNrpnEncoder encoder;

    JUCE_DECLARE_NON_COPYABLE (AmplifierVoice)
};
