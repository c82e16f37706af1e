#pragma once

#include "link/AmplifierState.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <optional>

//==============================================================================
/** The amplifier's parameters: NRPN LSBs under NRPN MSB 1. */
enum AmpParameter : juce::uint8
{
    RoutingMode = 8,    // 0 = Stereo Mix, 1 = Split
    MixSensitivity = 9, // whole dB, 0 to 10
    Ch1Sensitivity = 10,
    Ch2Sensitivity = 11
};

//==============================================================================
/**
    Turns the amplifier's parameters into the messages on the wire: each an NRPN
    under MSB 1, on MIDI channel 1.

    It remembers which parameter the amplifier has selected, and selects again
    only when another is sent. A port newly opened, or one that another sender
    has spoken to since, has none selected as far as this encoder knows.
*/
class AmpNrpnEncoder
{
public:
    /** The messages that set one parameter: the select pair where needed, then the value. */
    void encode (juce::uint8 parameter, juce::uint8 value, juce::Array<juce::MidiMessage>& messages);

    /** The routing mode and then the sensitivities that mode uses: all the
        amplifier needs to be set as these values say.
    */
    void encodeState (const AmplifierState& state, juce::Array<juce::MidiMessage>& messages);

    /** The next parameter encoded is selected first. */
    void forgetSelection() noexcept { selected.reset(); }

private:
    // Every message goes out on MIDI channel 1.
    static constexpr int midiChannel = 0;
    std::optional<juce::uint8> selected;
};
