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
#    include <unistd.h>

#    include <vector>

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

} // namespace

namespace
{
// The first byte says the holder runs; the port records lie past it.
constexpr off_t runningByte = 0;

off_t portByte (const juce::String& machineKey)
{
    return 1 + (off_t) ((juce::uint64) machineKey.hashCode64() & 0x3fffffffffffULL);
}

// The holder's user, on a byte past every port record.
off_t userByte (uid_t user) { return ((off_t) 1 << 47) + (off_t) user; }

bool setReadLock (int fd, off_t byte, bool locked)
{
    struct flock range = {};
    range.l_type = locked ? F_RDLCK : F_UNLCK;
    range.l_whence = SEEK_SET;
    range.l_start = byte;
    range.l_len = 1;
    return ::fcntl (fd, F_OFD_SETLK, &range) == 0;
}

// Asks whether anyone holds a lock on any of these bytes, without taking one. A
// BSD lock and these record locks never meet, so the holder's own flock is not
// in the way.
bool isAnyByteLocked (const juce::File& file, const std::vector<off_t>& bytes)
{
    const auto fd =
        ::open (file.getFullPathName().toRawUTF8(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY | O_NONBLOCK);

    if (fd < 0)
        return false;

    auto locked = false;

    for (const auto byte : bytes)
    {
        struct flock range = {};
        range.l_type = F_WRLCK;
        range.l_whence = SEEK_SET;
        range.l_start = byte;
        range.l_len = 1;
        locked = locked || (::fcntl (fd, F_OFD_GETLK, &range) == 0 && range.l_type != F_UNLCK);
    }

    ::close (fd);
    return locked;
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

    // A lock only this process holds: one that cannot be taken leaves the
    // window-less modes believing no panel runs, as before they could tell.
    setReadLock (fd, runningByte, true);
    setReadLock (fd, userByte (::getuid()), true);
    return Result::taken;
}

bool InstanceLock::isHeldByThisUser() const { return isAnyByteLocked (getFile(), { userByte (::getuid()) }); }

bool InstanceLock::isHeldElsewhere (const juce::String&) const { return isAnyByteLocked (getFile(), { runningByte }); }

void InstanceLock::recordOpenPort (const juce::String& machineKey)
{
    if (fd < 0 || machineKey == recordedPort)
        return;

    if (recordedPort.isNotEmpty())
        setReadLock (fd, portByte (recordedPort), false);

    recordedPort =
        machineKey.isNotEmpty() && setReadLock (fd, portByte (machineKey), true) ? machineKey : juce::String();
}

bool InstanceLock::holdsPort (const juce::String& machineKey) const
{
    std::vector<off_t> bytes { portByte (anyAmplifierPort) };

    if (machineKey.isNotEmpty())
        bytes.push_back (portByte (machineKey));

    return isAnyByteLocked (getFile(), bytes);
}

#else

InstanceLock::InstanceLock (juce::String name)
    : fileName (std::move (name))
{}

InstanceLock::~InstanceLock()
{
#    if JUCE_WINDOWS
    if (portMutex != nullptr)
        ::CloseHandle (portMutex);
#    endif
}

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

// The open port's record: a mutex named after it, which exists exactly while
// the panel holds it.
namespace
{
juce::String portMutexName (const juce::String& scope, const juce::String& machineKey)
{
    return scope + "TavrinLumbrookPanelPort_" + juce::String::toHexString (machineKey.hashCode64());
}
} // namespace

void InstanceLock::recordOpenPort (const juce::String& machineKey)
{
    if (machineKey == recordedPort)
        return;

    if (portMutex != nullptr)
        ::CloseHandle (portMutex);

    portMutex = nullptr;
    recordedPort = machineKey;

    if (machineKey.isNotEmpty())
        for (const auto* scope : { "Global\\", "Local\\" })
            if ((portMutex = ::CreateMutexW (nullptr, FALSE, portMutexName (scope, machineKey).toWideCharPointer()))
                != nullptr)
                break;
}

bool InstanceLock::holdsPort (const juce::String& machineKey) const
{
    for (const auto& key : { machineKey, juce::String (anyAmplifierPort) })
    {
        for (const auto* scope : { "Global\\", "Local\\" })
        {
            if (auto* mutex = ::OpenMutexW (SYNCHRONIZE, FALSE, portMutexName (scope, key).toWideCharPointer()))
            {
                ::CloseHandle (mutex);
                return true;
            }
        }
    }

    return false;
}

// The framework's named mutex tells the running copy (anotherInstanceStarted), which comes to the front itself.
bool InstanceLock::isHeldByThisUser() const { return true; }
#    else
bool InstanceLock::isHeldElsewhere (const juce::String&) const { return false; }

bool InstanceLock::isHeldByThisUser() const { return true; }

void InstanceLock::recordOpenPort (const juce::String&) {}

bool InstanceLock::holdsPort (const juce::String&) const { return false; }
#    endif

#endif
