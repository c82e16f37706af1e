#include "link/PortChangeFollower.h"

namespace
{
// How often a waiting change looks again whether the user is done.
constexpr int busyRecheckMilliseconds = 200;
} // namespace

PortChangeFollower::PortChangeFollower (MidiPortService& ports,
                                        std::function<bool()> isUserBusyToUse,
                                        std::function<void (int)> onChangeToUse)
    : isUserBusy (std::move (isUserBusyToUse)),
      onChange (std::move (onChangeToUse)),
      watch (ports.watchPorts ([this] (MidiPortService::Change change) { heard (change); }))
{}

PortChangeFollower::~PortChangeFollower()
{
    watch.reset();
    stopTimer();
}

void PortChangeFollower::heard (MidiPortService::Change change)
{
    pendingReasons |= change == MidiPortService::Change::subscriptionReleased ? subscriptionReleased : portsChanged;
    startTimer (settleMilliseconds);
}

void PortChangeFollower::setRetrying (bool shouldRetry)
{
    if (retrying == shouldRetry)
        return;

    retrying = shouldRetry;

    // A change that waits keeps its own timer; a retry follows it if still wanted.
    if (pendingReasons == 0)
    {
        if (retrying)
            startTimer (retryMilliseconds);
        else
            stopTimer();
    }
}

void PortChangeFollower::timerCallback()
{
    // A change waits for the user to be done; a retry alone is simply the next one.
    if (isUserBusy())
    {
        startTimer (pendingReasons != 0 ? busyRecheckMilliseconds : retryMilliseconds);
        return;
    }

    const auto reasons = pendingReasons | (retrying ? int (retry) : 0);
    pendingReasons = 0;

    if (retrying)
        startTimer (retryMilliseconds);
    else
        stopTimer();

    if (reasons != 0)
        onChange (reasons);
}
