/*
 * Turns parameter values into Control Change messages and appends them to the caller's array;
 * sending is left to the caller. encodeState() makes its choice by routing mode and passes each
 * value through encode(), which leaves out the select pair while the parameter stays the same.
 */
#include "link/AmpNrpnEncoder.h"

namespace
{
// NRPN: CC 99 and 98 select the parameter, CC 6 (Data Entry MSB) carries its value.
constexpr juce::uint8 nrpnMsbController = 99;
constexpr juce::uint8 nrpnLsbController = 98;
constexpr juce::uint8 dataEntryController = 6;

// Every amplifier parameter lives under NRPN MSB 1.
constexpr juce::uint8 ampNrpnMsb = 1;
} // namespace

void AmpNrpnEncoder::encode (juce::uint8 parameter, juce::uint8 value, juce::Array<juce::MidiMessage>& messages)
{
    constexpr auto status = juce::uint8 (0xb0 + midiChannel);

    if (selected != parameter)
    {
        messages.add (juce::MidiMessage (status, nrpnMsbController, ampNrpnMsb));
        messages.add (juce::MidiMessage (status, nrpnLsbController, parameter));
        // Recorded when the messages are queued, not when they are sent: the array must go out
        // whole and in order, or forgetSelection() be called.
        selected = parameter;
    }

    messages.add (juce::MidiMessage (status, dataEntryController, value));
}

void AmpNrpnEncoder::encodeState (const AmplifierState& state, juce::Array<juce::MidiMessage>& messages)
{
    // With nothing selected and volumeMix 7, this gives six messages: 99=1, 98=8, 6=0, then 99=1,
    // 98=9, 6=7.
    if (state.stereoMode)
    {
        encode (RoutingMode, 0, messages);
        encode (MixSensitivity, (juce::uint8) state.volumeMix, messages);
    }
    else
    {
        encode (RoutingMode, 1, messages);
        encode (Ch1Sensitivity, (juce::uint8) state.volumeCh1, messages);
        encode (Ch2Sensitivity, (juce::uint8) state.volumeCh2, messages);
    }
}
