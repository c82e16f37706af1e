#include "panel/ModeButton.h"

namespace
{
class ModeButtonHandler : public juce::AccessibilityHandler
{
public:
    explicit ModeButtonHandler (juce::Button& buttonToWrap)
        : juce::AccessibilityHandler (
            buttonToWrap,
            juce::AccessibilityRole::radioButton,
            // A press of the selected button leaves it selected (a radio group's
            // click never turns its button off).
            juce::AccessibilityActions().addAction (juce::AccessibilityActionType::press,
                                                    [&buttonToWrap] { buttonToWrap.triggerClick(); })),
          button (buttonToWrap)
    {}

    // Checked but not checkable: UI Automation offers its Toggle pattern only
    // for a checkable element, and reads a radio button's selection from
    // "checked".
    juce::AccessibleState getCurrentState() const override
    {
        const auto state = juce::AccessibilityHandler::getCurrentState();
        return button.getToggleState() ? state.withChecked() : state;
    }

    juce::String getTitle() const override
    {
        const auto title = juce::AccessibilityHandler::getTitle();
        return title.isNotEmpty() ? title : button.getButtonText();
    }

    juce::String getHelp() const override { return button.getTooltip(); }

private:
    juce::Button& button;
};
} // namespace

std::unique_ptr<juce::AccessibilityHandler> ModeButton::createAccessibilityHandler()
{
    return std::make_unique<ModeButtonHandler> (*this);
}
