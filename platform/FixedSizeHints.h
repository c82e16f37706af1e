#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** Tells the X11 window manager that a window cannot be resized: its minimum and
    maximum size are its current size.

    JUCE 7.0.5 sets these hints for a window that is not resizable, then replaces
    them at once with its position hints whenever it places the window: on every
    move, and once more when it first paints a new window. So this is called again
    after each of those. Elsewhere it does nothing.

    It can go once e2e.shell's size-hint check passes without it on a newer JUCE.
*/
void setFixedSizeHints (juce::ComponentPeer* peer);
