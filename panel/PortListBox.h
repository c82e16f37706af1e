#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

//==============================================================================
/**
    The list of MIDI output ports. JUCE's own box gives screen readers the chosen
    item as the box's title; this one reads its own title ("MIDI output port")
    and gives the chosen port as its value, as people expect of a labelled list.
*/
class PortListBox : public juce::ComboBox
{
public:
    explicit PortListBox (const juce::String& name);

private:
    std::unique_ptr<juce::AccessibilityHandler> createAccessibilityHandler() override;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PortListBox)
};
