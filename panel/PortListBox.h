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

    /** Adds a port's item. The pop-up list grows with the names up to the
        window's width, no further; a name too long for it is shortened in the
        middle, and only then does the item have a tooltip: the whole name. The
        item's text, which screen readers read, is the whole name too.
    */
    void addPortItem (const juce::String& portName, int itemId);

    /** The arrow keys open the list rather than step through the ports: stepping
        would connect to each port passed over and send it the amplifier's
        messages. The list opens with the chosen port highlighted, or the first
        one while none is chosen, so that Return picks it at once; in the open
        list the arrows move the highlight, and only Return or a click picks a port.
    */
    bool keyPressed (const juce::KeyPress& key) override;

    //==============================================================================
    /**
        The box's text: a port name too long for the box is shortened in the
        middle, where the start and the end that tell ports apart stay readable,
        and the tooltip then begins with the whole name. Its text stays whole.
    */
    class NameLabel : public juce::Label
    {
    public:
        NameLabel() = default;

        void paint (juce::Graphics&) override;
        juce::String getTooltip() override;

    private:
        juce::String getShownText();

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (NameLabel)
    };

    ~PortListBox() override;

private:
    std::unique_ptr<juce::AccessibilityHandler> createAccessibilityHandler() override;

    // The window's look (fonts come from the default look in any case), but the
    // box's text is a NameLabel, and the list always opens with a port highlighted.
    struct Look : public juce::LookAndFeel_V3
    {
        juce::Label* createComboBoxTextBox (juce::ComboBox&) override;
        juce::PopupMenu::Options getOptionsForComboBoxPopupMenu (juce::ComboBox&, juce::Label&) override;
    };

    Look look;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PortListBox)
};
