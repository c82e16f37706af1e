/*
 * Holds an exclusive flock on a file shared by the machine's users. take() opens or creates the
 * file, checks it, locks it and keeps the descriptor in fd, which the destructor closes. On other
 * systems take() reports success without locking anything.
 */
#include "platform/InstanceLock.h"

#if JUCE_LINUX || JUCE_BSD
#    include <cerrno>
#    include <cstring>
#    include <fcntl.h>
#    include <sys/file.h>
#    include <sys/stat.h>
#    include <unistd.h>

namespace
{
constexpr mode_t lockFileMode = 0644;

// Returns a descriptor, or -1 with errno left for take() to report. O_CLOEXEC also guards the
// lock: a program started from here would otherwise inherit the descriptor and keep the lock after
// this process ends.
int openLockFile (const char* path)
{
    // O_NONBLOCK: a FIFO put in its place must not stop the start.
    constexpr int flags = O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY | O_NONBLOCK;

    // A pass repeats when the file is missing at the first open but exists at the second; the
    // limit ends the race if the file keeps appearing and vanishing.
    for (int attempt = 0; attempt < 8; ++attempt)
    {
        const auto fd = ::open (path, flags);

        if (fd >= 0 || errno != ENOENT)
            return fd;

        // Made here and only here: the umask must not narrow who can take it.
        const auto created = ::open (path, flags | O_CREAT | O_EXCL, lockFileMode);

        if (created >= 0)
        {
            ::fchmod (created, lockFileMode);
            return created;
        }

        // Another start made it meanwhile: open that one.
        if (errno != EEXIST)
            return -1;
    }

    return -1;
}
} // namespace

InstanceLock::InstanceLock (juce::String name)
    : fileName (std::move (name))
{}

InstanceLock::~InstanceLock()
{
    // Closing the only descriptor releases the lock.
    if (fd >= 0)
        ::close (fd);
}

juce::File InstanceLock::getFile() const
{
    const juce::File lasting ("/var/tmp");
    return (lasting.isDirectory() ? lasting : juce::File ("/tmp")).getChildFile (fileName);
}

InstanceLock::Result InstanceLock::take()
{
    jassert (fd < 0);

    const auto path = getFile().getFullPathName();
    const auto fail = [this, &path] (const juce::String& why) {
        problem = "cannot take the one-instance lock " + path + ": " + why
                  + "; it must be a file every user can read (its owner or an administrator can remove it)";
        return Result::unavailable;
    };

    const auto opened = openLockFile (path.toRawUTF8());

    if (opened < 0)
        return fail (std::strerror (errno));

    struct stat info = {};

    // Checked on the descriptor, not the path, so the file examined is the one locked below.
    if (::fstat (opened, &info) != 0 || ! S_ISREG (info.st_mode))
    {
        ::close (opened);
        return fail ("not a regular file");
    }

    if (::flock (opened, LOCK_EX | LOCK_NB) != 0)
    {
        // close() may overwrite errno, which still decides between heldElsewhere and unavailable.
        const auto error = errno;
        ::close (opened);

        if (error == EWOULDBLOCK)
            return Result::heldElsewhere;

        return fail (std::strerror (error));
    }

    // Stored only once locked: after a failure fd stays -1 and the destructor closes nothing.
    fd = opened;
    return Result::taken;
}

#else

InstanceLock::InstanceLock (juce::String name)
    : fileName (std::move (name))
{}

InstanceLock::~InstanceLock() = default;

juce::File InstanceLock::getFile() const { return {}; }

InstanceLock::Result InstanceLock::take() { return Result::taken; }

#endif
