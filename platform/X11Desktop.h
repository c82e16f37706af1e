#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <optional>
#include <vector>

//==============================================================================
/**
    What a window manager reads from the window and tells about the desktop,
    which JUCE 7.0.5 leaves out on X11:

    - its window icon is one image from `ComponentPeer::setIcon`, which
      `DocumentWindow::setIcon` never calls (it sets the title bar's picture
      only), and its title is only in WM_NAME, not in the UTF-8 _NET_WM_NAME
      that task bars read;
    - a display's user area is its whole area (`Displays` says so in a comment),
      so a window is centred across panels and docks;
    - a window manager's fullscreen or maximised state is taken as the window's
      new size, with nothing to undo it for a window of one size;
    - nothing asks the window manager to bring another process's window to the
      front, as a launcher does for a program that is open already.

    Each function talks to the framework's own X connection under its lock, on
    the message thread; on other systems each does nothing (or says none). It
    can go in parts, as JUCE versions take each up; e2e.desktops tells for each.
*/
struct X11Desktop
{
    /** An image file in memory (PNG), as juce_add_binary_data holds one. */
    struct IconFile
    {
        const void* data;
        size_t size;
    };

    /** Sets _NET_WM_ICON from all `icons` (one image per size), and _NET_WM_NAME
        and _NET_WM_ICON_NAME to `title` in UTF-8.
    */
    static void setIdentity (juce::ComponentPeer& peer, const juce::String& title, const std::vector<IconFile>& icons);

    /** The main display's usable area in logical pixels, from the window
        manager's _NET_WORKAREA for the current desktop; none where it publishes
        none.
    */
    static std::optional<juce::Rectangle<int>> getMainDisplayWorkArea();

    /** Whether the window manager holds the window fullscreen or maximised
        (_NET_WM_STATE).
    */
    static bool isInSizeImposingState (juce::ComponentPeer& peer);

    /** Asks the window manager to take the window out of its fullscreen and
        maximised states.
    */
    static void leaveSizeImposingStates (juce::ComponentPeer& peer);

    /** Whether the window manager names `hint` (an atom's name) in _NET_SUPPORTED. */
    static bool windowManagerOffers (const char* hint);

    /** Where the window manager offers it (_NET_WM_MOVERESIZE in _NET_SUPPORTED),
        hands the pointer to it to move the window as the left button drags, from
        `screenPosition` (where the button went down, logical), as a window manager's
        own title bar does: it snaps and resists at edges, and under XWayland it
        is the only move of a mapped window that takes. Returns false where it
        does not offer it; the caller then moves the window itself.
    */
    static bool startWindowManagerMove (juce::ComponentPeer& peer, juce::Point<int> screenPosition);

    /** Asks the window manager to bring a window of another process whose
        WM_CLASS class is `windowClass` to the front (restored, raised and
        focused), as a launcher does: _NET_ACTIVE_WINDOW with the source of a
        pager and the start's own time. Returns false when no such window is on
        this display.
    */
    static bool bringToFront (const juce::String& windowClass);
};
