#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

//==============================================================================
/**
    A sensitivity slider in whole dB. Beyond the arrow keys a slider already
    knows, Page Up and Page Down move three steps and Home and End go to the ends
    of the range; every change goes out through the slider's own value-change
    notification, as a drag's does. For screen readers it is titled by the caption
    shown above it and reads its value with the unit ("3 dB"); the text box keeps
    showing the bare number.
*/
class SensitivitySlider : public juce::Slider
{
public:
    explicit SensitivitySlider (const juce::String& name);

    /** The label whose text is read out as the slider's title. */
    void setCaption (juce::Label* captionToUse);
    juce::Label* getCaption() const noexcept { return caption.getComponent(); }

    /** What a screen reader says for the slider's value, e.g. "3 dB". */
    juce::String getAccessibleValueText();

    bool keyPressed (const juce::KeyPress& key) override;

private:
    std::unique_ptr<juce::AccessibilityHandler> createAccessibilityHandler() override;

    juce::Component::SafePointer<juce::Label> caption;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SensitivitySlider)
};
