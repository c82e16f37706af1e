#include "platform/XEventWakeUp.h"

#if JUCE_LINUX || JUCE_BSD
#    include <juce_gui_basics/juce_gui_basics.h>

#    include <X11/Xlib.h>

// The framework's own X connection and its lock, and its event loop's handlers.
#    include <juce_events/native/juce_linux_EventLoopInternal.h>
#    include <juce_gui_basics/native/x11/juce_linux_XWindowSystem.h>

XEventWakeUp::XEventWakeUp() { startTimer (100); }

XEventWakeUp::~XEventWakeUp() { stopTimer(); }

void XEventWakeUp::timerCallback()
{
    auto* windowSystem = juce::XWindowSystem::getInstanceWithoutCreating();
    auto* display = windowSystem != nullptr ? windowSystem->getDisplay() : nullptr;

    if (display == nullptr)
        return;

    {
        juce::XWindowSystemUtilities::ScopedXLock lock;

        // Only what Xlib holds already: this reads nothing from the connection.
        if (XEventsQueued (display, QueuedAlready) == 0)
            return;
    }

    // The framework's own handler for its X connection, run as if the connection
    // had data: it handles every event that Xlib holds. (A message to ourselves
    // through the server would not do: the next round trip can read it into the
    // queue too, and on a loaded machine often does.)
    juce::LinuxEventLoopInternal::invokeEventLoopCallbackForFd (XConnectionNumber (display));
}

#else

XEventWakeUp::XEventWakeUp() {}

XEventWakeUp::~XEventWakeUp() {}

void XEventWakeUp::timerCallback() {}

#endif
