#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

//==============================================================================
/**
    The accessibility handler of a text that is only read: a caption, the
    information text, the status line. Screen readers read its title, its text
    and its help (the tooltip), but it says that it cannot take the focus, so
    neither they nor Tab stop there as at a control, and it offers no action.
*/
class StaticTextHandler : public juce::AccessibilityHandler
{
public:
    struct Texts
    {
        std::function<juce::String()> title, text, help;
        /** Where a range of the text is on the screen; empty: the component's bounds. */
        std::function<juce::RectangleList<int> (juce::Range<int>)> bounds;
    };

    StaticTextHandler (juce::Component& component, juce::AccessibilityRole role, Texts texts);

    juce::String getTitle() const override { return texts.title(); }
    juce::String getHelp() const override { return texts.help != nullptr ? texts.help() : juce::String(); }
    juce::AccessibleState getCurrentState() const override { return {}; }

private:
    Texts texts;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (StaticTextHandler)
};
