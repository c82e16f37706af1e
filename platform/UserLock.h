#pragma once

#include <juce_core/juce_core.h>

//==============================================================================
/**
    A lock that one process per user can hold: what lets `--background` run
    once per user while panels, which have their own machine-wide lock, come
    and go beside it.

    On Linux it is a BSD lock (flock) on a file in the user's runtime folder
    ($XDG_RUNTIME_DIR, which only the user can reach), or, where the session
    has none, on a file in /var/tmp named with the user's id. On Windows it is
    a mutex of the log-on session. The lock goes with the process, however it
    ends.
*/
class UserLock
{
public:
    explicit UserLock (juce::String name);

    /** Releases the lock, if it was taken. */
    ~UserLock();

    enum class Result
    {
        taken,
        heldElsewhere,
        unavailable
    };

    /** Takes the lock without waiting; it is held as long as this object lives. */
    Result take();

    /** After `unavailable`: the lock and what stood in the way, as one line. */
    juce::String getProblem() const { return problem; }

private:
    juce::String name;
    juce::String problem;
#if JUCE_WINDOWS
    void* mutex = nullptr;
#else
    int fd = -1;
#endif

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (UserLock)
};
