#include "platform/FixedSizeHints.h"

#if JUCE_LINUX || JUCE_BSD
#    include <X11/Xatom.h>
#    include <X11/Xlib.h>
#    include <X11/Xutil.h>

// The framework's own X connection and its loaded Xlib, so that these hints are
// queued behind the ones the framework has just set, not raced against them.
#    include <juce_gui_basics/native/x11/juce_linux_XWindowSystem.h>

void setFixedSizeHints (juce::ComponentPeer* peer)
{
    auto* windowSystem = juce::XWindowSystem::getInstanceWithoutCreating();

    if (peer == nullptr || windowSystem == nullptr || windowSystem->getDisplay() == nullptr)
        return;

    auto* display = windowSystem->getDisplay();
    const auto window = (::Window) reinterpret_cast<juce::pointer_sized_uint> (peer->getNativeHandle());
    const auto bounds = peer->getBounds() * peer->getPlatformScaleFactor();

    juce::XWindowSystemUtilities::ScopedXLock lock;

    if (auto* hints = XAllocSizeHints())
    {
        hints->flags = USPosition | USSize | PMinSize | PMaxSize;
        hints->x = bounds.getX();
        hints->y = bounds.getY();
        hints->width = hints->min_width = hints->max_width = bounds.getWidth();
        hints->height = hints->min_height = hints->max_height = bounds.getHeight();

        XSetWMNormalHints (display, window, hints);
        XFree (hints);
        XFlush (display);
    }
}

#else

void setFixedSizeHints (juce::ComponentPeer*) {}

#endif
