/*
 * Takes a per-user lock without waiting, built one of two ways at compile time: on Windows the
 * existence of a named mutex is the lock, elsewhere it is an flock on a file whose owner is
 * checked. take() keeps the handle or descriptor only on success, and the destructor releases the
 * lock by closing it. A lock held by another process gives heldElsewhere; other failures give
 * unavailable and leave a line in problem. An object that already holds the lock must not call
 * take() again.
 */
#ifdef _WIN32
#    include <windows.h>
#endif

#include "platform/UserLock.h"

#if ! JUCE_WINDOWS
#    include <cerrno>
#    include <cstdlib>
#    include <cstring>
#    include <fcntl.h>
#    include <sys/file.h>
#    include <sys/stat.h>
#    include <unistd.h>
#endif

UserLock::UserLock (juce::String nameToUse)
    : name (std::move (nameToUse))
{}

#if JUCE_WINDOWS

UserLock::~UserLock()
{
    if (mutex != nullptr)
        ::CloseHandle (mutex);
}

UserLock::Result UserLock::take()
{
    jassert (mutex == nullptr);
    const auto fullName = "Local\\" + name;
    auto* handle = ::CreateMutexW (nullptr, FALSE, fullName.toWideCharPointer());

    if (handle == nullptr)
    {
        problem = "cannot make the lock " + fullName;
        return Result::unavailable;
    }

    // The mutex is not waited on: finding its name in use means somebody holds the lock. Our
    // handle must be closed then, or it would keep the name alive after the holder has gone.
    if (::GetLastError() == ERROR_ALREADY_EXISTS)
    {
        ::CloseHandle (handle);
        return Result::heldElsewhere;
    }

    mutex = handle;
    return Result::taken;
}

#else

UserLock::~UserLock()
{
    // Closing the only descriptor releases the lock.
    if (fd >= 0)
        ::close (fd);
}

UserLock::Result UserLock::take()
{
    jassert (fd < 0);

    // Only the user can make or hold a file in the runtime folder; one in /var/tmp
    // is named for the user, and refused unless it is theirs.
    const auto* runtime = std::getenv ("XDG_RUNTIME_DIR");
    const juce::File runtimeFolder (juce::File::isAbsolutePath (runtime != nullptr ? runtime : "")
                                        ? juce::String::fromUTF8 (runtime)
                                        : juce::String());
    const auto file =
        runtimeFolder != juce::File() && runtimeFolder.isDirectory()
            ? runtimeFolder.getChildFile (name + ".lock")
            : juce::File ("/var/tmp").getChildFile (name + "-" + juce::String ((int) ::getuid()) + ".lock");
    const auto path = file.getFullPathName();

    // O_NOFOLLOW refuses a symbolic link at this name, and O_NONBLOCK keeps a FIFO there from
    // hanging the open. Reading rights are enough for flock.
    const auto opened =
        ::open (path.toRawUTF8(), O_RDONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY | O_NONBLOCK, 0600);
    struct stat info = {};

    if (opened < 0 || ::fstat (opened, &info) != 0 || ! S_ISREG (info.st_mode) || info.st_uid != ::getuid())
    {
        const auto error =
            opened < 0 ? juce::String (std::strerror (errno)) : juce::String ("not a file of this user's");

        if (opened >= 0)
            ::close (opened);

        problem = "cannot take the lock " + path + ": " + error;
        return Result::unavailable;
    }

    if (::flock (opened, LOCK_EX | LOCK_NB) != 0)
    {
        // Saved first, because close() may overwrite errno.
        const auto error = errno;
        ::close (opened);

        if (error == EWOULDBLOCK)
            return Result::heldElsewhere;

        problem = "cannot take the lock " + path + ": " + juce::String (std::strerror (error));
        return Result::unavailable;
    }

    fd = opened;
    return Result::taken;
}

#endif
