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

struct XEventWakeUp::Pimpl
{
    using WireToEvent = Bool (*) (Display*, XEvent*, xEvent*);
    static constexpr int eventTypes = 128;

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
        instance = this;

        // Types 0 and 1 are errors and replies, never queued as events.
        for (int type = 2; type < eventTypes; ++type)
            previous[type] = XESetWireToEvent (display, type, eventQueued);
    }

    ~Pimpl()
    {
        if (pipeFds[0] < 0)
            return;

        {
            juce::XWindowSystemUtilities::ScopedXLock lock;

            // Only the hooks still ours go back: an extension may have set its own since.
            for (int type = 2; type < eventTypes; ++type)
                if (const auto current = XESetWireToEvent (display, type, previous[type]); current != eventQueued)
                    XESetWireToEvent (display, type, current);

            instance = nullptr;
        }

        juce::LinuxEventLoop::unregisterFdCallback (pipeFds[0]);
        ::close (pipeFds[0]);
        ::close (pipeFds[1]);
    }

    // Called by Xlib with its lock held: nothing here may call Xlib; a byte for
    // the message loop is all it writes.
    static Bool eventQueued (Display* d, XEvent* event, xEvent* wire)
    {
        auto* self = instance;
        const auto type = wire->u.u.type & 0x7f;
        const auto kept =
            self != nullptr && self->previous[type] != nullptr ? self->previous[type](d, event, wire) : False;

        if (self != nullptr && ! self->wakeUpPending.exchange (true))
        {
            const char byte = 1;
            [[maybe_unused]] const auto written = ::write (self->pipeFds[1], &byte, 1);
        }

        return kept;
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

    static inline Pimpl* instance = nullptr;

    Display* display;
    int pipeFds[2] { -1, -1 };
    WireToEvent previous[eventTypes] {};
    std::atomic<bool> wakeUpPending { false };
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
