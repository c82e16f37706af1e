#pragma once

#include "midi/MidiPortService.h"

//==============================================================================
/**
    A watch for where nothing announces port changes: it looks at something
    cheap that tells (the port names, a file's contents) at a fixed
    interval, and calls onChange when that differs from the last look.
*/
class PolledPortWatch final : public MidiPortService::Watch, private juce::Timer
{
public:
    PolledPortWatch (int intervalMilliseconds,
                     std::function<juce::String()> look,
                     std::function<void (MidiPortService::Change)> onChange);
    ~PolledPortWatch() override;

private:
    void timerCallback() override;

    std::function<juce::String()> look;
    std::function<void (MidiPortService::Change)> onChange;
    juce::String lastSeen;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PolledPortWatch)
};
