#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

//==============================================================================
/**
    The program's look-and-feel: the framework's V3 look, whose colours the panel
    was drawn against, with every text in the panel's own typeface.
*/
class PanelLookAndFeel : public juce::LookAndFeel_V3
{
public:
    PanelLookAndFeel();

    juce::Typeface::Ptr getTypefaceForFont (const juce::Font&) override;

private:
    juce::Typeface::Ptr typeface;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PanelLookAndFeel)
};
