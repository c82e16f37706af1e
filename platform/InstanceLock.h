#pragma once

#include <juce_core/juce_core.h>

//==============================================================================
/**
    The one-instance lock on Linux and other X11 systems, in place of the
    framework's: a lock on a file in /var/tmp that every user of the machine
    can take.

    JUCE 7.0.5 makes its lock file with the creator's umask and needs to open
    it for writing; a user who cannot is let through, every time, so the rule
    held only for the user who made the file. This lock is a BSD lock (flock),
    which a read-only descriptor can take, on a regular file made readable by
    all (0644, whatever the umask); beside it the holder keeps read locks on
    byte ranges (open file description locks, which a read-only descriptor can
    take too) that others test to learn that it runs, and which port it has
    open. A file already there is opened without
    O_CREAT, which the kernel may refuse on another user's file in a sticky
    folder (fs.protected_regular). A lock that cannot be taken at all lets no
    copy through.

    On Windows the framework's named mutex spans the machine already: there
    this takes nothing, and the framework's lock stays.

    It can go once the framework's own lock lets every user take it;
    e2e.startup's rows across users tell.
*/
class InstanceLock
{
public:
    /** `fileName` is the lock file's name in the machine's lasting temporary folder. */
    explicit InstanceLock (juce::String fileName);

    /** Releases the lock, if it was taken. */
    ~InstanceLock();

#if JUCE_LINUX || JUCE_BSD
    static constexpr bool replacesFrameworkLock = true;
#else
    static constexpr bool replacesFrameworkLock = false;
#endif

    enum class Result
    {
        taken,
        heldElsewhere,
        unavailable
    };

    /** Takes the lock without waiting; it is held as long as this object lives. */
    Result take();

    /** Whether a process holds the lock now, found without taking it, so that a
        start that comes meanwhile is never turned away. On Linux the holder
        also holds a record lock on the file's first byte, which is tested
        (F_OFD_GETLK) without taking anything, on any file system; on Windows,
        whether the framework's lock for `applicationName` exists. False where
        neither can be told.
    */
    bool isHeldElsewhere (const juce::String& applicationName) const;

    /** While the lock is held: notes which port the holder has open (its
        machine key, as MidiPortService gives it; empty for none), so that
        others can ask holdsPort(). On Linux it is a record lock on a byte of
        the lock file chosen by the key's hash; on Windows, a named mutex.
    */
    void recordOpenPort (const juce::String& machineKey);

    /** Whether the holder has that port open, or takes any amplifier port
        (recorded as anyAmplifierPort), asked without taking anything.
    */
    bool holdsPort (const juce::String& machineKey) const;

    /** Whether the holder runs for the user who runs this process (it records its
        user when it takes the lock), asked without taking anything. True where
        that cannot be told.
    */
    bool isHeldByThisUser() const;

    /** The record of a holder that opens whatever amplifier port comes. */
    static constexpr const char* anyAmplifierPort = "*";

    /** In /var/tmp, or /tmp where there is no /var/tmp, as the framework chooses. */
    juce::File getFile() const;

    /** After `unavailable`: the file and what stood in the way, as one line. */
    juce::String getProblem() const { return problem; }

private:
    juce::String fileName;
    juce::String problem;
    int fd = -1;
    juce::String recordedPort;
#if JUCE_WINDOWS
    void* portMutex = nullptr;
#endif

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (InstanceLock)
};
