#pragma once

#include "link/WireArbiter.h"

#include <juce_core/juce_core.h>

//==============================================================================
/**
    The machine's arbiter for the amplifier's wire: a lock that every process of
    every user takes for each unit it sends, and a note of who spoke last.

    On Linux it is a BSD lock (flock) on a file in /var/tmp that every user can
    open (0666, whatever the umask); the file's first bytes name the sender
    that spoke last, so each sender knows whether the amplifier's selection is
    still the one it made. Where the file cannot be written, the selection is
    taken as unknown every time (each unit selects its parameter). On Windows a
    global named mutex and a named shared section do the same.

    A turn that cannot be had within a second (a holder that has stopped) is
    spoken without the lock rather than keeping the panel frozen.
*/
class WireLock final : public WireArbiter
{
public:
    /** A lock on the file of this path (tests); the program uses machineWide(). */
    explicit WireLock (juce::File file);
    ~WireLock() override;

    /** The one the program's senders share. */
    static WireLock& machineWide();

    void speak (const std::function<void (bool othersSpoke)>& speak) override;

    static constexpr int mostWaitMilliseconds = 1000;

private:
    struct Native;
    std::unique_ptr<Native> native;
    // Names this sender in the note of who spoke last.
    juce::String token;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (WireLock)
};
