/*
 * Serialises senders across processes and tells each whether another spoke since its own last
 * turn. speak() takes the lock, swaps this sender's token into a shared 16-byte note, runs the
 * callback, then unlocks. The lock and note are a named mutex and shared section on Windows, and
 * one file elsewhere. Whatever cannot be locked, read or written ends as "others spoke", so a
 * failure costs a repeated selection and not a wrong assumption.
 */
#ifdef _WIN32
#    include <windows.h>
#endif

#include "platform/WireLock.h"

#include <cstring>
#include <thread>

#if ! JUCE_WINDOWS
#    include <cerrno>
#    include <fcntl.h>
#    include <sys/file.h>
#    include <sys/stat.h>
#    include <unistd.h>
#endif

namespace
{
// The 16 hex digits of a 64-bit number, stored without a terminator.
constexpr size_t tokenBytes = 16;

// Waits are rare (two senders in the same few microseconds), and short.
template <typename TryOnce>
bool tryFor (int milliseconds, TryOnce&& tryOnce)
{
    const auto deadline = juce::Time::getMillisecondCounter() + (juce::uint32) milliseconds;
    auto pause = std::chrono::microseconds (50);

    while (! tryOnce())
    {
        if (juce::Time::getMillisecondCounter() >= deadline)
            return false;

        std::this_thread::sleep_for (pause);
        // Pauses run 50, 100, 200 up to 3200 microseconds, then stay at 5000. The deadline is
        // checked only after a failed try, so there is at least one try, and one more after the
        // last sleep.
        pause = std::min (pause * 2, std::chrono::microseconds (5000));
    }

    return true;
}
} // namespace

#if JUCE_WINDOWS

struct WireLock::Native
{
    explicit Native (const juce::File& file)
    {
        // A name of its own per file, in the global namespace where the user may
        // make it there, else in the session's.
        const auto name = "TavrinLumbrookWire_" + juce::String::toHexString (file.getFullPathName().hashCode64());

        // Mutex and section must come from the same scope, so a half-opened pair is closed before
        // the next scope is tried.
        for (const auto* scope : { "Global\\", "Local\\" })
        {
            mutex = ::CreateMutexW (nullptr, FALSE, (juce::String (scope) + name).toWideCharPointer());
            section = ::CreateFileMappingW (INVALID_HANDLE_VALUE,
                                            nullptr,
                                            PAGE_READWRITE,
                                            0,
                                            (DWORD) tokenBytes,
                                            (juce::String (scope) + name + "_speaker").toWideCharPointer());

            if (mutex != nullptr && section != nullptr)
                break;

            close();
        }

        if (section != nullptr)
            speaker = static_cast<char*> (::MapViewOfFile (section, FILE_MAP_WRITE, 0, 0, tokenBytes));
    }

    ~Native() { close(); }

    // Resets what it closes, since the constructor may call it for a failed scope and the
    // destructor calls it again.
    void close()
    {
        if (speaker != nullptr)
            ::UnmapViewOfFile (speaker);

        for (auto* handle : { mutex, section })
            if (handle != nullptr)
                ::CloseHandle (handle);

        mutex = section = nullptr;
        speaker = nullptr;
    }

    bool lock()
    {
        if (mutex == nullptr)
            return false;

        const auto result = ::WaitForSingleObject (mutex, (DWORD) mostWaitMilliseconds);
        // An abandoned mutex, whose owner ended without releasing it, still passes to this thread,
        // so it counts as locked and must be released.
        return result == WAIT_OBJECT_0 || result == WAIT_ABANDONED;
    }

    void unlock() { ::ReleaseMutex (mutex); }

    bool swapSpeaker (const juce::String& token)
    {
        if (speaker == nullptr)
            return true;

        // A new section is filled with zeros, which match no token of hex digits, so the first
        // sender is told that others spoke.
        const auto same = std::memcmp (speaker, token.toRawUTF8(), tokenBytes) == 0;
        std::memcpy (speaker, token.toRawUTF8(), tokenBytes);
        return ! same;
    }

    HANDLE mutex = nullptr, section = nullptr;
    char* speaker = nullptr;
};

#else

struct WireLock::Native
{
    explicit Native (const juce::File& file)
    {
        const auto path = file.getFullPathName();
        constexpr int flags = O_CLOEXEC | O_NOFOLLOW | O_NOCTTY | O_NONBLOCK;

        // Made by whichever sender comes first, for every user; a file that is
        // already there is opened without O_CREAT, which fs.protected_regular
        // may refuse on another user's file in a sticky folder.
        fd = ::open (path.toRawUTF8(), O_RDWR | flags);

        if (fd < 0 && errno == ENOENT)
        {
            fd = ::open (path.toRawUTF8(), O_RDWR | O_CREAT | O_EXCL | flags, 0666);

            // open() applies the umask, for example turning 0666 into 0644 under 022; fchmod sets
            // the full mode. EEXIST means another sender made the file in between, so theirs is
            // opened.
            if (fd >= 0)
                ::fchmod (fd, 0666);
            else if (errno == EEXIST)
                fd = ::open (path.toRawUTF8(), O_RDWR | flags);
        }

        if (fd < 0)
        {
            // flock also works on a read-only descriptor, so turns are still kept apart even
            // though the note cannot be written.
            fd = ::open (path.toRawUTF8(), O_RDONLY | flags);
            writable = false;
        }

        struct stat info = {};

        if (fd >= 0 && (::fstat (fd, &info) != 0 || ! S_ISREG (info.st_mode)))
        {
            ::close (fd);
            fd = -1;
        }
    }

    ~Native()
    {
        if (fd >= 0)
            ::close (fd);
    }

    bool lock()
    {
        // flock has no time limit of its own, so the non-blocking form is retried.
        return fd >= 0 && tryFor (mostWaitMilliseconds, [this] { return ::flock (fd, LOCK_EX | LOCK_NB) == 0; });
    }

    void unlock() { ::flock (fd, LOCK_UN); }

    // Whether another sender spoke last; this one is the last from now on.
    bool swapSpeaker (const juce::String& token)
    {
        if (! writable)
            return true;

        char last[tokenBytes] = {};
        // A short read, as from a new and empty file, counts as another speaker. If the write
        // fails, later calls answer true without touching the file.
        const auto same = ::pread (fd, last, tokenBytes, 0) == (ssize_t) tokenBytes
                          && std::memcmp (last, token.toRawUTF8(), tokenBytes) == 0;

        if (! same && ::pwrite (fd, token.toRawUTF8(), tokenBytes, 0) != (ssize_t) tokenBytes)
            writable = false;

        return ! same;
    }

    int fd = -1;
    bool writable = true;
};

#endif

// Padding keeps the token at 16 characters, which the comparisons and copies rely on: 0x1f becomes
// "000000000000001f".
WireLock::WireLock (juce::File file)
    : native (std::make_unique<Native> (file)),
      token (juce::String::toHexString (juce::Random::getSystemRandom().nextInt64()).paddedLeft ('0', tokenBytes))
{}

WireLock::~WireLock() = default;

// Built on the first call and shared by later callers in this process.
WireLock& WireLock::machineWide()
{
#if JUCE_WINDOWS
    static WireLock lock (juce::File::getSpecialLocation (juce::File::commonApplicationDataDirectory)
                              .getChildFile ("tavrin-lumbrook-wire"));
#else
    // Where the one-instance lock lies, which every user can reach.
    const juce::File lasting ("/var/tmp");
    static WireLock lock (
        (lasting.isDirectory() ? lasting : juce::File ("/tmp")).getChildFile ("tavrin-lumbrook-wire.lock"));
#endif
    return lock;
}

// The callback runs exactly once, with or without the lock. The note is swapped before it runs and
// while the lock is held, so no other sender that holds the lock can come between the answer and
// the sending.
void WireLock::speak (const std::function<void (bool othersSpoke)>& speakInTurn)
{
    const auto locked = native->lock();
    // Without the lock nobody can say who spoke last.
    const auto othersSpoke = ! locked || native->swapSpeaker (token);

    speakInTurn (othersSpoke);

    if (locked)
        native->unlock();
}
