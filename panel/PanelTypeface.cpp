/*
 * Passes the font data compiled into the program, with its size, to createFreeTypeTypeface().
 */
#include "panel/PanelTypeface.h"

#include "platform/FreeTypeTypeface.h"

#include "TavrinResources.h"

juce::Typeface::Ptr createPanelTypeface()
{
    return createFreeTypeTypeface (TavrinResources::DejaVuSansCondensedPanel_ttf,
                                   (size_t) TavrinResources::DejaVuSansCondensedPanel_ttfSize);
}
