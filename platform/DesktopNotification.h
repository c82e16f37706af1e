#pragma once

#include <juce_core/juce_core.h>

//==============================================================================
/**
    A desktop notification through the freedesktop notification service
    (org.freedesktop.Notifications on the session bus), which GNOME, KDE, Xfce
    and the notification daemons of other desktops answer. JUCE has no such
    call on Linux. On other systems, and where no session bus or no service
    answers within a second, nothing is shown.
*/
struct DesktopNotification
{
    /** Returns whether a notification service took it. */
    static bool show (const juce::String& summary, const juce::String& body);
};
