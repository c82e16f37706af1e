#pragma once

#include <juce_audio_devices/juce_audio_devices.h>

//==============================================================================
/**
    Which MIDI output port is the amplifier's: one whose name carries "TAVRIN",
    in any case. The panel and the command-line modes pick it by this one rule.
*/
struct AmplifierPort
{
    static bool matches (const juce::MidiDeviceInfo& port);

    /** The first amplifier port in the listing's order, or an empty one (no
        identifier) when there is none. Ports without a name are passed over.
    */
    static juce::MidiDeviceInfo findFirst (const juce::Array<juce::MidiDeviceInfo>& ports);
};
