#include "panel/PortListBox.h"

namespace
{
class PortListAccessibilityHandler : public juce::AccessibilityHandler
{
public:
    explicit PortListAccessibilityHandler (juce::ComboBox& boxToWrap)
        : juce::AccessibilityHandler (
            boxToWrap,
            juce::AccessibilityRole::comboBox,
            juce::AccessibilityActions()
                .addAction (juce::AccessibilityActionType::press, [&boxToWrap] { boxToWrap.showPopup(); })
                .addAction (juce::AccessibilityActionType::showMenu, [&boxToWrap] { boxToWrap.showPopup(); }),
            { std::make_unique<ValueInterface> (boxToWrap) }),
          box (boxToWrap)
    {}

    juce::AccessibleState getCurrentState() const override
    {
        auto state = juce::AccessibilityHandler::getCurrentState().withExpandable();
        return box.isPopupActive() ? state.withExpanded() : state.withCollapsed();
    }

    juce::String getHelp() const override { return box.getTooltip(); }

private:
    class ValueInterface : public juce::AccessibilityTextValueInterface
    {
    public:
        explicit ValueInterface (juce::ComboBox& boxToWrap)
            : box (boxToWrap)
        {}

        bool isReadOnly() const override { return true; }
        juce::String getCurrentValueAsString() const override { return box.getText(); }
        void setValueAsString (const juce::String&) override {}

    private:
        juce::ComboBox& box;

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ValueInterface)
    };

    juce::ComboBox& box;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PortListAccessibilityHandler)
};
} // namespace

PortListBox::PortListBox (const juce::String& name)
    : juce::ComboBox (name)
{}

std::unique_ptr<juce::AccessibilityHandler> PortListBox::createAccessibilityHandler()
{
    return std::make_unique<PortListAccessibilityHandler> (*this);
}
