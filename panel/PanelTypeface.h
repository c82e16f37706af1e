#pragma once

#include <juce_graphics/juce_graphics.h>

//==============================================================================
/**
    The one typeface every text of the window is drawn in: a subset of DejaVu Sans
    Condensed compiled into the program, so the panel looks the same whatever fonts
    the machine has, and its fixed layout meets the metrics it was drawn for.

    A character the subset lacks (a port name in another script) is taken from
    the system's fonts where the platform allows (platform/FreeTypeTypeface.h),
    so no name is less readable than the machine's own fonts allow.
*/
juce::Typeface::Ptr createPanelTypeface();
