/*
 * Gathers port changes with one timer: each change restarts it at 150 ms, and a busy user defers
 * onChange in steps of 200 ms.
 */
#include "panel/PortChangeFollower.h"

namespace
{
// How often a waiting change looks again whether the user is done.
constexpr int busyRecheckMilliseconds = 200;
} // namespace

PortChangeFollower::PortChangeFollower (MidiPortService& ports,
                                        std::function<bool()> isUserBusyToUse,
                                        std::function<void()> onChangeToUse)
    : isUserBusy (std::move (isUserBusyToUse)),
      onChange (std::move (onChangeToUse)),
      watch (ports.watchPorts ([this] { startTimer (settleMilliseconds); }))
{}

PortChangeFollower::~PortChangeFollower()
{
    // The watch goes first, since its callback could start the timer again after stopTimer().
    watch.reset();
    stopTimer();
}

void PortChangeFollower::timerCallback()
{
    if (isUserBusy())
    {
        startTimer (busyRecheckMilliseconds);
        return;
    }

    stopTimer();
    onChange();
}
