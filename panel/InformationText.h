#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

//==============================================================================
/**
    The read-only information text under the separator. The framework's text
    editor is read by screen readers with an empty name, as a text field that
    takes the focus; this one is named, and read as text that takes none.
*/
class InformationText : public juce::TextEditor
{
public:
    using juce::TextEditor::TextEditor;

private:
    std::unique_ptr<juce::AccessibilityHandler> createAccessibilityHandler() override;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (InformationText)
};
