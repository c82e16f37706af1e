#pragma once

#include "midi/AlsaOutputPorts.h"
#include "midi/MidiPortService.h"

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
    std::unique_ptr<Watch> watchPorts (std::function<void()> onChange) override;

private:
    AlsaOutputPorts sequencerOutputs;
};
