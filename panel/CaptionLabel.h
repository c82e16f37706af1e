#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

//==============================================================================
/**
    A caption or the version number: a label that screen readers read as text
    but that takes no focus (the framework's own label says it can).
*/
class CaptionLabel : public juce::Label
{
public:
    using juce::Label::Label;

private:
    std::unique_ptr<juce::AccessibilityHandler> createAccessibilityHandler() override;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CaptionLabel)
};
