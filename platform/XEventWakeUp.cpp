#include "platform/XEventWakeUp.h"

#if JUCE_LINUX || JUCE_BSD
#    include <juce_gui_basics/juce_gui_basics.h>

#    include <X11/Xlib.h>

// The framework's own X connection and its lock.
#    include <juce_gui_basics/native/x11/juce_linux_XWindowSystem.h>

XEventWakeUp::XEventWakeUp() { startTimer (100); }

XEventWakeUp::~XEventWakeUp() { stopTimer(); }

void XEventWakeUp::timerCallback()
{
    auto* windowSystem = juce::XWindowSystem::getInstanceWithoutCreating();
    auto* display = windowSystem != nullptr ? windowSystem->getDisplay() : nullptr;

    // The message goes to one of the program's windows; before the first, none is due.
    if (display == nullptr || juce::ComponentPeer::getNumPeers() == 0)
        return;

    const auto window =
        (::Window) reinterpret_cast<juce::pointer_sized_uint> (juce::ComponentPeer::getPeer (0)->getNativeHandle());

    juce::XWindowSystemUtilities::ScopedXLock lock;

    // Only what Xlib holds already: this reads nothing from the connection.
    if (XEventsQueued (display, QueuedAlready) == 0)
        return;

    if (wakeUpType == 0)
        wakeUpType = XInternAtom (display, "TAVRIN_WAKE_UP", False);

    // A client message of a type the framework does not know, to the program's own
    // window: handled as nothing, but its arrival has JUCE read the queue.
    XEvent wakeUp {};
    wakeUp.xclient.type = ClientMessage;
    wakeUp.xclient.display = display;
    wakeUp.xclient.window = window;
    wakeUp.xclient.message_type = wakeUpType;
    wakeUp.xclient.format = 32;
    XSendEvent (display, window, False, NoEventMask, &wakeUp);
    XFlush (display);
}

#else

XEventWakeUp::XEventWakeUp() {}

XEventWakeUp::~XEventWakeUp() {}

void XEventWakeUp::timerCallback() {}

#endif
