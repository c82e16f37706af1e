#pragma once

#include "midi/MidiPortService.h"

//==============================================================================
/**
    Tells the panel that the machine's MIDI ports have changed, once they have
    settled and the user is not in the middle of something.

    A burst of changes (one device brings several ports) gives one call. A
    change that comes while the user is busy (the port list open, a slider held,
    a value being typed) waits until that ends. A timer runs only while a change
    waits; where the ports cannot be watched, nothing runs at all.
*/
class PortChangeFollower : private juce::Timer
{
public:
    PortChangeFollower (MidiPortService& ports, std::function<bool()> isUserBusy, std::function<void()> onChange);
    ~PortChangeFollower() override;

    /** False where the ports cannot be watched. */
    bool isWatching() const noexcept { return watch != nullptr; }

    /** How long the ports must stay unchanged before the panel hears of them. */
    static constexpr int settleMilliseconds = 150;

private:
    void timerCallback() override;

    std::function<bool()> isUserBusy;
    std::function<void()> onChange;
    std::unique_ptr<MidiPortService::Watch> watch;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PortChangeFollower)
};
