#pragma once

#include "midi/AlsaOutputPorts.h"
#include "midi/MidiPortService.h"

#include <map>

//==============================================================================
/**
    The platform's MIDI output ports, reached through juce::MidiOutput.
*/
class JuceMidiPortService final : public MidiPortService
{
public:
    /** The one instance the program uses by default. */
    static JuceMidiPortService& getInstance();

    juce::Array<juce::MidiDeviceInfo> getOutputPorts() override;
    std::unique_ptr<MidiOutputPort> openOutput (const juce::String& identifier) override;
    std::unique_ptr<Watch> watchPorts (std::function<void (Change)> onChange) override;
    juce::String getMachineKey (const juce::MidiDeviceInfo& port) override;

private:
    AlsaOutputPorts sequencerOutputs;
    // How many ports have gone from each sequencer address ("client-port") while
    // the ports were watched; a port listed there since carries the count after
    // this mark in its identifier.
    std::map<juce::String, int> departures;
    static constexpr const char* generationMark = "/";
};
