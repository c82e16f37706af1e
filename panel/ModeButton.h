#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

//==============================================================================
/**
    One of the two routing-mode buttons. Screen readers see a radio button that
    is selected by pressing it and is never turned off by itself: the
    framework's handler offers a toggle too, and a toggle of the selected
    button switched it off with the mode still in force, so that neither button
    read as selected.
*/
class ModeButton : public juce::TextButton
{
public:
    using juce::TextButton::TextButton;

private:
    std::unique_ptr<juce::AccessibilityHandler> createAccessibilityHandler() override;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ModeButton)
};
