/*
 * Turns key presses, typed text and screen-reader requests into values for one slider. Text goes
 * through readPlainDecimal both when the slider converts it and when an edit still open is
 * inspected, so both accept the same input. The accessibility handler stores no value of its own:
 * it asks the slider for title, text, range and value on each call, and its writes go through
 * setValue like those of the keys.
 */
#include "panel/SensitivitySlider.h"

namespace
{
constexpr double pageStep = 3.0;

// A plain decimal number: an optional sign, then ASCII digits with at most one
// point, and the unit after it if the user writes one.
std::optional<double> readPlainDecimal (const juce::String& typed)
{
    // " +3.5 dB " becomes "+3.5" here; the check below then sees "35", and the sign and point are
    // still there for the conversion.
    auto text = typed.trim();

    if (text.endsWithIgnoreCase ("dB"))
        text = text.dropLastCharacters (2).trimEnd();

    auto digits = text.startsWithChar ('+') || text.startsWithChar ('-') ? text.substring (1) : text;
    // Only the first point goes, so "1.2.3" leaves "12.3" and is refused.
    digits = digits.replaceFirstOccurrenceOf (".", {});

    // containsOnly is true for an empty string, so "", "-", "." and "dB" need the separate test.
    if (digits.isEmpty() || ! digits.containsOnly ("0123456789"))
        return std::nullopt;

    return text.getDoubleValue();
}

class SensitivityAccessibilityHandler : public juce::AccessibilityHandler
{
public:
    explicit SensitivityAccessibilityHandler (SensitivitySlider& sliderToWrap)
        : juce::AccessibilityHandler (
            sliderToWrap,
            juce::AccessibilityRole::slider,
            juce::AccessibilityActions {},
            juce::AccessibilityHandler::Interfaces { std::make_unique<ValueInterface> (sliderToWrap) }),
          slider (sliderToWrap)
    {}

    // The caption changes with the routing mode, so it is read each time.
    juce::String getTitle() const override
    {
        if (auto* caption = slider.getCaption())
            return caption->getText();

        return juce::AccessibilityHandler::getTitle();
    }

    juce::String getHelp() const override { return slider.getTooltip(); }

private:
    class ValueInterface : public juce::AccessibilityValueInterface
    {
    public:
        explicit ValueInterface (SensitivitySlider& sliderToWrap)
            : slider (sliderToWrap)
        {}

        bool isReadOnly() const override { return false; }
        double getCurrentValue() const override { return slider.getValue(); }

        void setValue (double newValue) override
        {
            // Brackets the change with drag-start and drag-end notifications, so listeners see a
            // complete gesture.
            const juce::Slider::ScopedDragNotification drag (slider);
            slider.setValue (newValue, juce::sendNotificationSync);
        }

        juce::String getCurrentValueAsString() const override { return slider.getAccessibleValueText(); }

        // Refused text comes back as the current value, so the slider stays where it is.
        void setValueAsString (const juce::String& newValue) override { setValue (slider.getValueFromText (newValue)); }

        juce::AccessibilityValueInterface::AccessibleValueRange getRange() const override
        {
            return { { slider.getMinimum(), slider.getMaximum() }, slider.getInterval() };
        }

    private:
        SensitivitySlider& slider;

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ValueInterface)
    };

    SensitivitySlider& slider;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SensitivityAccessibilityHandler)
};
} // namespace

SensitivitySlider::SensitivitySlider (const juce::String& name)
    : juce::Slider (name)
{
    setWantsKeyboardFocus (true);
}

// Held through a SafePointer: once the label is deleted getCaption gives null, and the handler
// falls back to its default title.
void SensitivitySlider::setCaption (juce::Label* captionToUse) { caption = captionToUse; }

juce::String SensitivitySlider::getAccessibleValueText() { return getTextFromValue (getValue()) + " dB"; }

bool SensitivitySlider::keyPressed (const juce::KeyPress& key)
{
    auto target = getValue();

    if (key == juce::KeyPress::pageUpKey)
        target += pageStep;
    else if (key == juce::KeyPress::pageDownKey)
        target -= pageStep;
    else if (key == juce::KeyPress::homeKey)
        target = getMinimum();
    else if (key == juce::KeyPress::endKey)
        target = getMaximum();
    else
        return juce::Slider::keyPressed (key);

    // setValue limits the target to the range: with a maximum of 10, Page Up at 9 asks for 12 and
    // gets 10. The key counts as used even at the end of the range.
    setValue (target, juce::sendNotificationSync);
    return true;
}

double SensitivitySlider::getValueFromText (const juce::String& text)
{
    if (const auto typed = readPlainDecimal (text))
        return juce::jlimit (getMinimum(), getMaximum(), *typed);

    return getValue();
}

// The text box is a child label, and its editor exists only during an edit. With whole steps from
// 0 to 10, "6.6" gives 7 and "42" gives 10. An edit that lands on the current value gives nothing,
// as it would change nothing.
std::optional<int> SensitivitySlider::getPendingEditValue() const
{
    for (auto* child : getChildren())
    {
        if (auto* box = dynamic_cast<juce::Label*> (child))
        {
            if (auto* editor = box->getCurrentTextEditor())
            {
                const auto typed = readPlainDecimal (editor->getText());

                if (! typed.has_value())
                    return std::nullopt;

                // Limited and rounded as the box does when the edit is confirmed.
                const auto value = juce::NormalisableRange<double> (getMinimum(), getMaximum(), getInterval())
                                       .snapToLegalValue (*typed);

                if (value != getValue())
                    return (int) value;
            }
        }
    }

    return std::nullopt;
}

// Unlike getPendingEditValue, this is true even when the open text would be refused or equals the
// current value.
bool SensitivitySlider::isBeingEdited() const
{
    for (auto* child : getChildren())
        if (auto* box = dynamic_cast<juce::Label*> (child); box != nullptr && box->isBeingEdited())
            return true;

    return false;
}

std::unique_ptr<juce::AccessibilityHandler> SensitivitySlider::createAccessibilityHandler()
{
    return std::make_unique<SensitivityAccessibilityHandler> (*this);
}
