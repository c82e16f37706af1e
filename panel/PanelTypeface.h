#pragma once

#include <juce_graphics/juce_graphics.h>

//==============================================================================
/**
    The one typeface every text of the window is drawn in: a subset of DejaVu Sans
    Condensed compiled into the program, so the panel looks the same whatever fonts
    the machine has, and its fixed layout meets the metrics it was drawn for.

    On Linux the typeface reads the embedded font with FreeType itself, so the
    framework never scans the machine's font folders. A character the subset lacks
    (a port name in another script) is taken from the system font that fontconfig
    names for it, so no name is less readable than the machine's own fonts allow;
    one that no font has shows as a box. Elsewhere the framework loads the
    embedded font.
*/
juce::Typeface::Ptr createPanelTypeface();
