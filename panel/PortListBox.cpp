#include "panel/PortListBox.h"

#include "panel/PortNames.h"

namespace
{
class PortMenuItem final : public juce::PopupMenu::CustomComponent, public juce::TooltipClient
{
public:
    PortMenuItem (const juce::String& portName, juce::ComboBox& boxToUse)
        : name (portName),
          box (&boxToUse)
    {}

    // A tooltip over a name shown whole would only hide the item below it.
    juce::String getTooltip() override { return getShownText() != name ? name : juce::String(); }

    void getIdealSize (int& idealWidth, int& idealHeight) override
    {
        auto& lf = getLookAndFeel();
        // The height of the box's text, as the framework gives its own items.
        const auto standardHeight = box != nullptr ? box->getHeight() - 2 : 0;
        // Measured with the whole name, then capped below so that the menu is no wider than the
        // window: with a window of 400 and a border of 2, an item gets at most 400 - 4 * 2 = 392.
        lf.getIdealPopupMenuItemSize (name, false, standardHeight, idealWidth, idealHeight);

        // The list's border is added on both sides of its items, and again
        // around each custom item.
        if (auto* window = box != nullptr ? box->getTopLevelComponent() : nullptr)
            idealWidth = juce::jmin (idealWidth, window->getWidth() - 4 * lf.getPopupMenuBorderSize());
    }

    void paint (juce::Graphics& g) override
    {
        auto& lf = getLookAndFeel();
        const auto* heldBy = getItem();
        lf.drawPopupMenuItem (g,
                              getLocalBounds(),
                              false,
                              true,
                              isItemHighlighted(),
                              heldBy != nullptr && heldBy->isTicked,
                              false,
                              getShownText(),
                              {},
                              nullptr,
                              nullptr);
    }

    /** The name as the item draws it, shortened to the room it has. */
    juce::String getShownText()
    {
        // The room the framework's item drawing leaves for the text: a tick's
        // width on the left, a margin on the right.
        auto font = getLookAndFeel().getPopupMenuFont();
        // Uses the height the item is drawn with, as a larger font would cut names that fit: an
        // item 26 high limits the font to 20.
        font.setHeight (juce::jmin (font.getHeight(), (float) getHeight() / 1.3f));
        const auto inner = getLocalBounds().reduced (1);
        // For an item of 200 by 22, inner is 198 by 20, so the room is 198 - 25 - 3 = 170.
        const auto room = inner.getWidth() - inner.getHeight() * 5 / 4 - 3;
        return PortNames::shortenInMiddle (name, font, (float) room);
    }

private:
    juce::String name;
    // Becomes null if the box is deleted while its menu is still open, hence the checks in
    // getIdealSize().
    juce::Component::SafePointer<juce::ComboBox> box;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PortMenuItem)
};

// Reads text, tooltip and popup state from the box whenever it is asked, so there is no copy to
// keep up to date. The box owns its handler, which keeps the references valid.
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
        // Does nothing, in keeping with isReadOnly(): a port is chosen through the popup.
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
{
    // Setting the look makes the box ask it for a new text label, which is how the NameLabel gets
    // in.
    setLookAndFeel (&look);
    // The wheel would step through the ports as the arrow keys do.
    setScrollWheelEnabled (false);
}

// Detaches the look while it still exists, as it is a member and is destroyed before the ComboBox
// base.
PortListBox::~PortListBox() { setLookAndFeel (nullptr); }

juce::Label* PortListBox::Look::createComboBoxTextBox (juce::ComboBox&) { return new NameLabel(); }

juce::PopupMenu::Options PortListBox::Look::getOptionsForComboBoxPopupMenu (juce::ComboBox& box, juce::Label& label)
{
    const auto options = juce::LookAndFeel_V3::getOptionsForComboBoxPopupMenu (box, label);

    // The framework highlights the chosen port only; with none chosen (or the
    // chosen one gone) the list would open with nothing for Return to pick.
    if (box.getSelectedId() == 0 && box.getNumItems() > 0)
        return options.withInitiallySelectedItem (box.getItemId (0));

    return options;
}

bool PortListBox::keyPressed (const juce::KeyPress& key)
{
    for (auto arrow :
         { juce::KeyPress::upKey, juce::KeyPress::downKey, juce::KeyPress::leftKey, juce::KeyPress::rightKey })
    {
        // Only bare arrows are taken; one with a modifier goes on to the base class.
        if (key.getKeyCode() == arrow && ! key.getModifiers().isAnyModifierKeyDown())
        {
            showPopup();
            return true;
        }
    }

    return juce::ComboBox::keyPressed (key);
}

void PortListBox::addPortItem (const juce::String& portName, int itemId)
{
    juce::PopupMenu::Item item (portName);
    item.itemID = itemId;
    item.customComponent = new PortMenuItem (portName, *this);
    // Goes to the menu directly, since the item carries a custom component, which it then keeps
    // alive. The id must not be 0, which ComboBox uses for no selection.
    getRootMenu()->addItem (std::move (item));
}

//==============================================================================
void PortListBox::NameLabel::paint (juce::Graphics& g)
{
    // The framework's label drawing, with the text shortened instead of squeezed.
    auto& lf = getLookAndFeel();
    const auto alpha = isEnabled() ? 1.0f : 0.5f;
    g.fillAll (findColour (backgroundColourId));
    g.setColour (findColour (textColourId).withMultipliedAlpha (alpha));
    g.setFont (lf.getLabelFont (*this));
    // The last argument turns the ellipsis off, as the text has already been shortened to this
    // room.
    g.drawText (
        getShownText(), lf.getLabelBorderSize (*this).subtractedFrom (getLocalBounds()), getJustificationType(), false);
    g.setColour (findColour (outlineColourId).withMultipliedAlpha (alpha));
    g.drawRect (getLocalBounds());
}

juce::String PortListBox::NameLabel::getShownText()
{
    auto& lf = getLookAndFeel();
    // The same border and font as in paint(), so the text is cut for exactly the area it is drawn
    // in.
    const auto room = lf.getLabelBorderSize (*this).subtractedFrom (getLocalBounds()).getWidth();
    return PortNames::shortenInMiddle (getText(), lf.getLabelFont (*this), (float) room);
}

juce::String PortListBox::NameLabel::getTooltip()
{
    const auto help = juce::Label::getTooltip();

    if (getShownText() == getText())
        return help;

    // A cut name comes first, then a blank line and the usual help; a name shown whole gives the
    // help alone.
    return getText() + "\n\n" + help;
}

std::unique_ptr<juce::AccessibilityHandler> PortListBox::createAccessibilityHandler()
{
    return std::make_unique<PortListAccessibilityHandler> (*this);
}
