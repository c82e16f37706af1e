#include "platform/XEventWakeUp.h"

#if JUCE_LINUX || JUCE_BSD
#    include <juce_gui_basics/juce_gui_basics.h>

#    include <X11/Xlib.h>

#    include <atomic>
#    include <fcntl.h>
#    include <unistd.h>

// The framework's own X connection and its lock, and its event loop's handlers.
#    include <juce_events/native/juce_linux_EventLoopInternal.h>
#    include <juce_gui_basics/native/x11/juce_linux_XWindowSystem.h>

// Xlib's hook for extensions: it calls a function of ours for every event it
// takes off the connection into its queue. (Included last: it defines min and max.)
#    include <X11/Xlibint.h>
#    undef min
#    undef max

// Xlib's hooks are installed once on the framework's connection and never taken
// out: a hook that another library installs after ours calls ours in turn, and
// taking ours out then would lose that library's events. The object only switches
// the wake-up on and off.
namespace
{
using WireToEvent = Bool (*) (Display*, XEvent*, xEvent*);
constexpr int eventTypes = 128;

// Guarded by Xlib's lock (the framework's ScopedXLock), under which Xlib calls the hook.
Display* hookedDisplay = nullptr;
WireToEvent previous[eventTypes] {};
int wakeUpFd = -1;
std::atomic<bool> wakeUpPending { false };

// Called by Xlib with its lock held: nothing here may call Xlib; a byte for the
// message loop is all it writes.
Bool eventQueued (Display* d, XEvent* event, xEvent* wire)
{
    const auto type = wire->u.u.type & 0x7f;
    const auto kept = previous[type] != nullptr ? previous[type](d, event, wire) : False;

    if (wakeUpFd >= 0 && ! wakeUpPending.exchange (true))
    {
        const char byte = 1;
        [[maybe_unused]] const auto written = ::write (wakeUpFd, &byte, 1);
    }

    return kept;
}

// With Xlib's lock held. A new connection (the framework's display opened again)
// gets the hooks afresh; the old one is gone with its hooks.
void installHooks (Display* display)
{
    if (hookedDisplay == display)
        return;

    hookedDisplay = display;

    // Types 0 and 1 are errors and replies, never queued as events.
    for (int type = 2; type < eventTypes; ++type)
        previous[type] = XESetWireToEvent (display, type, eventQueued);
}
} // namespace

struct XEventWakeUp::Pimpl
{
    explicit Pimpl (Display* displayToUse)
        : display (displayToUse)
    {
        if (::pipe (pipeFds) != 0)
            return;

        for (auto fd : pipeFds)
        {
            ::fcntl (fd, F_SETFL, ::fcntl (fd, F_GETFL) | O_NONBLOCK);
            ::fcntl (fd, F_SETFD, FD_CLOEXEC);
        }

        juce::LinuxEventLoop::registerFdCallback (pipeFds[0], [this] (int fd) { handleQueuedEvents (fd); });

        juce::XWindowSystemUtilities::ScopedXLock lock;
        installHooks (display);
        wakeUpPending = false;
        wakeUpFd = pipeFds[1];
    }

    ~Pimpl()
    {
        if (pipeFds[0] < 0)
            return;

        {
            juce::XWindowSystemUtilities::ScopedXLock lock;
            wakeUpFd = -1;
        }

        juce::LinuxEventLoop::unregisterFdCallback (pipeFds[0]);
        ::close (pipeFds[0]);
        ::close (pipeFds[1]);
    }

    void handleQueuedEvents (int fd)
    {
        char buffer[64];

        while (::read (fd, buffer, sizeof (buffer)) > 0)
        {}

        wakeUpPending = false;

        {
            juce::XWindowSystemUtilities::ScopedXLock lock;

            if (XEventsQueued (display, QueuedAlready) == 0)
                return;
        }

        juce::LinuxEventLoopInternal::invokeEventLoopCallbackForFd (XConnectionNumber (display));
    }

    Display* display;
    int pipeFds[2] { -1, -1 };
};

XEventWakeUp::XEventWakeUp()
{
    auto* windowSystem = juce::XWindowSystem::getInstanceWithoutCreating();

    if (auto* display = windowSystem != nullptr ? windowSystem->getDisplay() : nullptr)
        pimpl = std::make_unique<Pimpl> (display);
}

XEventWakeUp::~XEventWakeUp() = default;

#else

struct XEventWakeUp::Pimpl
{};

XEventWakeUp::XEventWakeUp() {}

XEventWakeUp::~XEventWakeUp() = default;

#endif
