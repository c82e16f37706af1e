#ifdef _WIN32
#    include <windows.h>
#endif

#include "platform/InstanceLock.h"

#if JUCE_LINUX || JUCE_BSD
#    include <cerrno>
#    include <cstring>
#    include <fcntl.h>
#    include <sys/file.h>
#    include <sys/stat.h>
#    include <sys/sysmacros.h>
#    include <unistd.h>

namespace
{
constexpr mode_t lockFileMode = 0644;

int openLockFile (const char* path)
{
    // O_NONBLOCK: a FIFO put in its place must not stop the start.
    constexpr int flags = O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY | O_NONBLOCK;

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

// Read to its end: the file claims a size of 0, which the framework's streams believe.
juce::StringArray readProcLocks()
{
    juce::StringArray lines;
    const auto fd = ::open ("/proc/locks", O_RDONLY | O_CLOEXEC);

    if (fd < 0)
        return lines;

    juce::MemoryOutputStream text;
    char buffer[4096];

    for (;;)
    {
        const auto n = ::read (fd, buffer, sizeof (buffer));

        if (n < 0 && errno == EINTR)
            continue;

        if (n <= 0)
            break;

        text.write (buffer, (size_t) n);
    }

    ::close (fd);
    lines.addLines (text.toString());
    return lines;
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

    if (::fstat (opened, &info) != 0 || ! S_ISREG (info.st_mode))
    {
        ::close (opened);
        return fail ("not a regular file");
    }

    if (::flock (opened, LOCK_EX | LOCK_NB) != 0)
    {
        const auto error = errno;
        ::close (opened);

        if (error == EWOULDBLOCK)
            return Result::heldElsewhere;

        return fail (std::strerror (error));
    }

    fd = opened;
    return Result::taken;
}

bool InstanceLock::isHeldElsewhere (const juce::String&) const
{
    struct stat info = {};

    if (::stat (getFile().getFullPathName().toRawUTF8(), &info) != 0)
        return false;

    // Each line is "N: FLOCK  ADVISORY  WRITE PID MAJOR:MINOR:INODE START END", the
    // device in hex; a line with "->" is a process waiting for the lock, not holding it.
    for (const auto& line : readProcLocks())
    {
        auto fields = juce::StringArray::fromTokens (line, " ", "");
        fields.removeEmptyStrings();

        if (fields.size() < 6 || fields[1] != "FLOCK")
            continue;

        const auto device = juce::StringArray::fromTokens (fields[5], ":", "");

        if (device.size() == 3 && (unsigned int) device[0].getHexValue32() == major (info.st_dev)
            && (unsigned int) device[1].getHexValue32() == minor (info.st_dev)
            && (ino_t) device[2].getLargeIntValue() == info.st_ino)
            return true;
    }

    return false;
}

#else

InstanceLock::InstanceLock (juce::String name)
    : fileName (std::move (name))
{}

InstanceLock::~InstanceLock() = default;

juce::File InstanceLock::getFile() const { return {}; }

InstanceLock::Result InstanceLock::take() { return Result::taken; }

#    if JUCE_WINDOWS
bool InstanceLock::isHeldElsewhere (const juce::String& applicationName) const
{
    // The framework's lock is a mutex of this name, made global where it may be,
    // else for the session; it exists exactly while a copy holds it.
    for (const auto* scope : { "Global\\", "Local\\" })
    {
        const auto name = juce::String (scope) + "juceAppLock_" + applicationName;

        if (auto* mutex = ::OpenMutexW (SYNCHRONIZE, FALSE, name.toWideCharPointer()))
        {
            ::CloseHandle (mutex);
            return true;
        }
    }

    return false;
}
#    else
bool InstanceLock::isHeldElsewhere (const juce::String&) const { return false; }
#    endif

#endif
