#include "panel/PanelLookAndFeel.h"

#include "panel/PanelTypeface.h"

PanelLookAndFeel::PanelLookAndFeel()
    : typeface (createPanelTypeface())
{}

// Every font, whatever family or style it asks for: one typeface for the window.
juce::Typeface::Ptr PanelLookAndFeel::getTypefaceForFont (const juce::Font&) { return typeface; }
