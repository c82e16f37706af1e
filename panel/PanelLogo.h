#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

//==============================================================================
/**
    The panel's logo: drawn reduced and centred in its bounds, from whichever of
    its sources has at least as many pixels as the area it covers on the display,
    and decoded only once a paint at that scale needs it. Screen readers see an
    image titled with the product's name; it takes no focus and no clicks.
*/
class PanelLogo : public juce::Component
{
public:
    PanelLogo();

    void paint (juce::Graphics&) override;

private:
    std::unique_ptr<juce::AccessibilityHandler> createAccessibilityHandler() override;

    juce::Image image;
    int decodedSource = -1;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PanelLogo)
};
