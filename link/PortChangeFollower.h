#pragma once

#include "midi/MidiPortService.h"

//==============================================================================
/**
    Tells its owner that the machine's MIDI ports have changed, once they have
    settled and the user is not in the middle of something, with what the
    system said of them.

    A burst of changes (one device brings several ports) gives one call. A
    change that comes while the user is busy (the port list open, a slider held,
    a value being typed) waits until that ends. While retrying is asked for (a
    port that would not open, which the system does not announce the release
    of), a call with `retry` comes about once a second. A timer runs only while a
    change waits or a retry is due; where the ports cannot be watched, nothing
    runs at all.
*/
class PortChangeFollower : private juce::Timer
{
public:
    /** What the call is for: any combination of these. */
    enum Reason
    {
        portsChanged = 1,
        subscriptionReleased = 2,
        retry = 4
    };

    PortChangeFollower (MidiPortService& ports,
                        std::function<bool()> isUserBusy,
                        std::function<void (int reasons)> onChange);
    ~PortChangeFollower() override;

    /** False where the ports cannot be watched. */
    bool isWatching() const noexcept { return watch != nullptr; }

    /** Starts or stops the calls with `retry`. */
    void setRetrying (bool shouldRetry);

    /** How long the ports must stay unchanged before the owner hears of them. */
    static constexpr int settleMilliseconds = 150;
    static constexpr int retryMilliseconds = 1000;

private:
    void heard (MidiPortService::Change change);
    void timerCallback() override;

    std::function<bool()> isUserBusy;
    std::function<void (int)> onChange;
    std::unique_ptr<MidiPortService::Watch> watch;
    int pendingReasons = 0;
    bool retrying = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PortChangeFollower)
};
