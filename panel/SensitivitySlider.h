#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <optional>

//==============================================================================
/**
    A sensitivity slider in whole dB. Beyond the arrow keys a slider already
    knows, Page Up and Page Down move three steps and Home and End go to the ends
    of the range; every change goes out through the slider's own value-change
    notification, as a drag's does. For screen readers it is titled by the caption
    shown above it and reads its value with the unit ("3 dB"); the text box keeps
    showing the bare number.

    Text typed into the box counts only as a plain decimal number, with or
    without the unit: anything else ("abc", "1e9", "6,5", other scripts' digits)
    is refused and the box returns to the current value, where JUCE would read
    whatever digits it finds, or 0.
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

    /** The typed number limited to the range, or the current value when the text
        is refused.
    */
    double getValueFromText (const juce::String& text) override;

    /** The whole-number value that an edit still open in the text box would set,
        if it were confirmed now; nothing when no edit is open, or its text is
        refused. Only reads, so it is safe where the window system must not be
        touched.
    */
    std::optional<int> getPendingEditValue() const;

    /** True while a value is being typed into the text box. */
    bool isBeingEdited() const;

private:
    std::unique_ptr<juce::AccessibilityHandler> createAccessibilityHandler() override;

    juce::Component::SafePointer<juce::Label> caption;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SensitivitySlider)
};
