#include "platform/VBlankRepaintFallback.h"

#if JUCE_WINDOWS
#    ifndef NOMINMAX
#        define NOMINMAX
#    endif
#    include <windows.h>

namespace
{
// Long enough for many vertical blanks at any display's rate, even behind a busy
// start; a wrong guess costs only a timer until the first blank stops it.
constexpr int waitForFirstVBlankMs = 250;

int displayRateHz (juce::ComponentPeer* peer)
{
    auto* hwnd = peer != nullptr ? static_cast<HWND> (peer->getNativeHandle()) : nullptr;
    MONITORINFOEXW monitor {};
    monitor.cbSize = sizeof (monitor);
    DEVMODEW mode {};
    mode.dmSize = sizeof (mode);

    // 0 and 1 stand for the hardware's default rate.
    if (GetMonitorInfoW (MonitorFromWindow (hwnd, MONITOR_DEFAULTTOPRIMARY), reinterpret_cast<MONITORINFO*> (&monitor))
        && EnumDisplaySettingsW (monitor.szDevice, ENUM_CURRENT_SETTINGS, &mode) && mode.dmDisplayFrequency > 1)
        return (int) mode.dmDisplayFrequency;

    return 60;
}
} // namespace

VBlankRepaintFallback::VBlankRepaintFallback (juce::Component& windowToWatch)
    : window (&windowToWatch)
{
    windowToWatch.addComponentListener (this);
    listenToCurrentPeer();
    startTimer (waitForFirstVBlankMs);
}

VBlankRepaintFallback::~VBlankRepaintFallback()
{
    stopTimer();
    stopListening();
}

void VBlankRepaintFallback::onVBlank()
{
    // The framework repaints by itself here.
    stopTimer();
    paintingOnTimer = false;
    stopListening();
}

void VBlankRepaintFallback::componentParentHierarchyChanged (juce::Component&) { listenToCurrentPeer(); }

void VBlankRepaintFallback::timerCallback()
{
    if (! paintingOnTimer)
    {
        paintingOnTimer = true;
        startTimerHz (displayRateHz (window != nullptr ? window->getPeer() : nullptr));
    }

    // Once the program ends there is nothing more to show.
    if (juce::MessageManager::getInstance()->hasStopMessageBeenSent())
    {
        stopTimer();
        return;
    }

    // Every opaque window: the port list and the tooltips are windows of their own.
    // One that is not opaque the framework paints whole at every call, whether or
    // not it changed, and Wine rewrites its window manager properties each time.
    // The program's only such windows are the four of the main window's drop
    // shadow: painted at the display's rate, they kept the program, Wine's server
    // and the X server at about 80 % of a core together. (Taking the shadow away
    // instead moved the focus off a window the window manager had just focused.)
    for (int i = 0; i < juce::ComponentPeer::getNumPeers(); ++i)
        if (auto* peer = juce::ComponentPeer::getPeer (i); peer != nullptr && peer->getComponent().isOpaque())
            peer->performAnyPendingRepaintsNow();
}

void VBlankRepaintFallback::listenToCurrentPeer()
{
    auto* peer = window != nullptr ? window->getPeer() : nullptr;

    if (peer == listenedPeer)
        return;

    if (juce::ComponentPeer::isValidPeer (listenedPeer))
        listenedPeer->removeVBlankListener (this);

    listenedPeer = peer;

    if (peer != nullptr)
        peer->addVBlankListener (this);
}

void VBlankRepaintFallback::stopListening()
{
    if (juce::ComponentPeer::isValidPeer (listenedPeer))
        listenedPeer->removeVBlankListener (this);

    listenedPeer = nullptr;

    if (window != nullptr)
        window->removeComponentListener (this);
}

#else

VBlankRepaintFallback::VBlankRepaintFallback (juce::Component&) {}

VBlankRepaintFallback::~VBlankRepaintFallback() {}

void VBlankRepaintFallback::onVBlank() {}

void VBlankRepaintFallback::componentParentHierarchyChanged (juce::Component&) {}

void VBlankRepaintFallback::timerCallback() {}

void VBlankRepaintFallback::listenToCurrentPeer() {}

void VBlankRepaintFallback::stopListening() {}

#endif
