#pragma once

#include <juce_events/juce_events.h>

#include <functional>

//==============================================================================
/**
    Turns SIGTERM, SIGHUP and SIGINT (log-off, shut-down, Ctrl-C) into a call on
    the message thread, so that they end the program like its close button.

    The handlers only write a byte to a pipe, which the message loop watches. On
    systems without these signals the object does nothing. Only one may exist.

    JUCE 7.0.5 on Linux leaves SIGTERM and SIGHUP to their defaults, which end
    the process without its shut-down or the settings store's last save, and
    notices SIGINT only when something else next wakes its message loop. This
    can go once the framework turns them into systemRequestedQuit() itself;
    e2e.faults' signal rows tell.
*/
class TerminationSignals
{
public:
    explicit TerminationSignals (std::function<void()> onTermination);

    /** Restores the default handlers. */
    ~TerminationSignals();

private:
    std::function<void()> onTermination;
#if JUCE_LINUX || JUCE_BSD
    int pipeFds[2] { -1, -1 };
#endif

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TerminationSignals)
};
