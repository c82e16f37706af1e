/*
 * Carries a signal from its handler to a callback run by JUCE's event loop, through a non-blocking
 * pipe. The constructor has the pipe watched and signalWriteFd set before it installs the
 * handlers; the destructor undoes this in reverse. If the pipe cannot be made, the signals keep
 * their existing handling.
 */
#include "platform/TerminationSignals.h"

#if JUCE_LINUX || JUCE_BSD
#    include <cerrno>
#    include <csignal>
#    include <fcntl.h>
#    include <unistd.h>

namespace
{
const int handledSignals[] = { SIGTERM, SIGHUP, SIGINT };

// The pipe the handler writes to; set while the handlers are installed, -1 otherwise.
volatile std::sig_atomic_t signalWriteFd = -1;

extern "C" {
static void writeSignalByte (int)
{
    // The signal may interrupt code that is about to read errno, and write() can change it.
    const auto savedErrno = errno;
    const char byte = 1;
    // A full pipe loses nothing: the bytes already in it will wake the loop.
    [[maybe_unused]] const auto written = ::write (signalWriteFd, &byte, 1);
    errno = savedErrno;
}
}
} // namespace

TerminationSignals::TerminationSignals (std::function<void()> callback)
    : onTermination (std::move (callback))
{
    jassert (signalWriteFd < 0);

    if (::pipe (pipeFds) != 0)
        return;

    for (auto fd : pipeFds)
    {
        ::fcntl (fd, F_SETFL, ::fcntl (fd, F_GETFL) | O_NONBLOCK);
        ::fcntl (fd, F_SETFD, FD_CLOEXEC);
    }

    juce::LinuxEventLoop::registerFdCallback (pipeFds[0], [this] (int fd) {
        char buffer[64];
        // Empties the pipe, so three signals that arrive before the loop wakes make one call.
        while (::read (fd, buffer, sizeof (buffer)) > 0)
        {}

        if (onTermination != nullptr)
            onTermination();
    });

    signalWriteFd = pipeFds[1];

    struct sigaction action = {};
    action.sa_handler = writeSignalByte;
    sigemptyset (&action.sa_mask);
    action.sa_flags = SA_RESTART;

    for (auto signal : handledSignals)
        ::sigaction (signal, &action, nullptr);
}

TerminationSignals::~TerminationSignals()
{
    if (pipeFds[0] < 0)
        return;

    // Handlers go first, so none can write to a descriptor closed below.
    for (auto signal : handledSignals)
        std::signal (signal, SIG_DFL);

    signalWriteFd = -1;
    juce::LinuxEventLoop::unregisterFdCallback (pipeFds[0]);
    ::close (pipeFds[0]);
    ::close (pipeFds[1]);
}

#else

TerminationSignals::TerminationSignals (std::function<void()> callback)
    : onTermination (std::move (callback))
{}

TerminationSignals::~TerminationSignals() = default;

#endif
