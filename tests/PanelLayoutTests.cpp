/*
 * Pins down how the panel is built: the order, places, texts and tooltips of its children, then
 * the settings and colours of the controls. A table holds one row per child in child order, and
 * two helpers read text and tooltip from whichever component type they are given. The panel is
 * made without setting any ports, so the expected visibility is that of a panel with nothing
 * connected. Texts are compared through TRANS, so that the expectation follows the same
 * translation as the panel, except for the long information text, which is compared byte by byte.
 */
#include "support/PanelFixture.h"

namespace
{
// What one child must look like right after construction.
struct ChildCase
{
    // The component's name, which the tests also use to find a child; it need not equal the text
    // shown.
    const char* name;
    juce::Rectangle<int> bounds;
    // False for the mode and sensitivity controls, which stay hidden until a port is chosen.
    bool visibleWithoutPort;
    // A null pointer means that the text is not compared here, while "" demands that it is empty.
    const char* text;
    const char* tooltip;
};

// Row i is compared with child i, and child order is also drawing order. Version comes after
// Infobox because the two overlap from x 512 to 544 and y 376 to 392, and the later child is drawn
// on top.
const ChildCase childCases[] = {
    { "btnStereo",
      { 72, 200, 120, 24 },
      false,
      "Stereo Mix",
      "Default Mode: Audio stream contains mix of inputs and effects." },
    { "btnSplit",
      { 72, 224, 120, 24 },
      false,
      "Split",
      "Split mode to record both input channels dry without effects." },
    { "Slider1", { 232, 200, 288, 24 }, false, "", "Adjust USB recording sensitivity 0..+10dB." },
    { "Sensitivity Ch1 (dB)", { 232, 176, 150, 24 }, false, "Sensitivity Ch1 (dB)", "" },
    { "Slider2", { 232, 256, 288, 24 }, false, "", "Adjust USB recording sensitivity 0..+10dB." },
    { "Sensitivity Ch2 (dB)", { 232, 232, 150, 24 }, false, "Sensitivity Ch2 (dB)", "" },
    { "Device Select",
      { 232, 144, 216, 24 },
      true,
      "",
      "List of available MIDI Output devices. If you connect your device after starting this application, "
      "please press Refresh." },
    { "AmpSelect", { 72, 144, 150, 24 }, true, "Device Connection:", "" },
    { "Infobox", { 24, 312, 520, 80 }, true, nullptr, "" },
    { "Version", { 512, 376, 47, 24 }, true, "V1.2", "" },
    { "Refresh", { 448, 144, 71, 24 }, true, "Refresh", "Refresh list of available MIDI Output ports." },
    { "Logo", { 44, 12, 524, 132 }, true, nullptr, "" },
    { "Link Status", { 23, 280, 530, 20 }, true, nullptr, "" },
};

// Gives the visible text of a button, label or combo box. Anything else, such as a slider, gives
// an empty string, which is why the rows for the text editor, the logo and the status line hold a
// null text instead of an expectation.
juce::String shownText (juce::Component& c)
{
    if (auto* button = dynamic_cast<juce::Button*> (&c))
        return button->getButtonText();

    if (auto* label = dynamic_cast<juce::Label*> (&c))
        return label->getText();

    if (auto* box = dynamic_cast<juce::ComboBox*> (&c))
        return box->getText();

    return {};
}

// A component that cannot hold a tooltip gives the same empty result as one whose tooltip is not
// set.
juce::String tooltipOf (juce::Component& c)
{
    if (auto* client = dynamic_cast<juce::SettableTooltipClient*> (&c))
        return client->getTooltip();

    return {};
}

using PanelLayoutTest = PanelFixture;
} // namespace

TEST_F (PanelLayoutTest, ChildrenAreBuiltInOrderWithTheirPlacesTextsAndTooltips)
{
    makePanel();
    // Must stop the test on a mismatch: with fewer children than rows, the loop below would
    // dereference a null child.
    ASSERT_EQ (panel->getNumChildComponents(), (int) std::size (childCases));
    EXPECT_EQ (panel->getBounds(), juce::Rectangle<int> (0, 0, 600, 400));

    for (int i = 0; i < (int) std::size (childCases); ++i)
    {
        const auto& c = childCases[i];
        SCOPED_TRACE (c.name);
        auto& component = *panel->getChildComponent (i);

        EXPECT_EQ (component.getName(), c.name);
        EXPECT_EQ (component.getBounds(), c.bounds);
        EXPECT_EQ (component.isVisible(), c.visibleWithoutPort);
        EXPECT_EQ (tooltipOf (component), TRANS (c.tooltip));

        // Without this check a null text would reach TRANS.
        if (c.text != nullptr)
        {
            EXPECT_EQ (shownText (component), TRANS (c.text));
        }
    }
}

TEST_F (PanelLayoutTest, PlacesAreFixedWhateverThePanelsSize)
{
    makePanel();
    // One place is compared with itself before the resize and the other with fixed numbers, so
    // neither moving nor stretching with the panel goes unnoticed.
    const auto before = child<juce::Slider> ("Slider2").getBounds();

    panel->setSize (900, 700);
    EXPECT_EQ (child<juce::Slider> ("Slider2").getBounds(), before);
    EXPECT_EQ (child<juce::TextButton> ("Refresh").getBounds(), juce::Rectangle<int> (448, 144, 71, 24));
}

TEST_F (PanelLayoutTest, ControlsAreConfiguredAsTheUserExpects)
{
    makePanel();

    for (auto* name : { "btnStereo", "btnSplit" })
    {
        SCOPED_TRACE (name);
        auto& button = child<juce::TextButton> (name);
        // Sharing a non-zero group id makes the two buttons exclude each other: switching one on
        // switches the other off.
        EXPECT_EQ (button.getRadioGroupId(), 1);
        EXPECT_TRUE (button.getClickingTogglesState());
        EXPECT_EQ (button.findColour (juce::TextButton::buttonColourId), juce::Colour (0xffe1e1e1));
        EXPECT_EQ (button.findColour (juce::TextButton::buttonOnColourId), juce::Colour (0xff7cda8f));
        EXPECT_EQ (button.findColour (juce::TextButton::textColourOffId), juce::Colour (0xff7c7c7c));
        EXPECT_EQ (button.findColour (juce::TextButton::textColourOnId), juce::Colour (0xff000000));
    }

    // The buttons touch at y 224, where btnStereo (200 + 24) ends and btnSplit begins. The joined
    // edges are drawn flat, so the pair looks like one control.
    EXPECT_TRUE (child<juce::TextButton> ("btnStereo").isConnectedOnBottom());
    EXPECT_FALSE (child<juce::TextButton> ("btnStereo").isConnectedOnTop());
    EXPECT_TRUE (child<juce::TextButton> ("btnSplit").isConnectedOnTop());
    EXPECT_FALSE (child<juce::TextButton> ("btnSplit").isConnectedOnBottom());

    // Refresh joins the device list on its left, which ends at 232 + 216 = 448, the x of the
    // button. Group 0 means no group, and the button keeps no on state.
    auto& refresh = child<juce::TextButton> ("Refresh");
    EXPECT_TRUE (refresh.isConnectedOnLeft());
    EXPECT_FALSE (refresh.isConnectedOnRight());
    EXPECT_EQ (refresh.getRadioGroupId(), 0);
    EXPECT_FALSE (refresh.getClickingTogglesState());
    EXPECT_EQ (refresh.findColour (juce::TextButton::buttonColourId), juce::Colour (0xffe1e1e1));

    for (auto* name : { "Slider1", "Slider2" })
    {
        SCOPED_TRACE (name);
        auto& slider = child<juce::Slider> (name);
        EXPECT_EQ (slider.getSliderStyle(), juce::Slider::LinearHorizontal);
        // The range and the interval of 1 decide what typed text becomes further down.
        EXPECT_EQ (slider.getRange(), juce::Range<double> (0.0, 10.0));
        EXPECT_EQ (slider.getInterval(), 1.0);
        EXPECT_EQ (slider.getTextBoxPosition(), juce::Slider::TextBoxLeft);
        EXPECT_TRUE (slider.isTextBoxEditable());
        EXPECT_EQ (slider.getTextBoxWidth(), 80);
        EXPECT_EQ (slider.getTextBoxHeight(), 20);
        EXPECT_EQ (slider.findColour (juce::Slider::thumbColourId), juce::Colour (0xff808080));
        EXPECT_EQ (slider.findColour (juce::Slider::textBoxHighlightColourId), juce::Colour (0xafdadada));

        // A value typed into the text box is limited to the range and to whole numbers.
        typeIntoTextBox (slider, "25");
        // 25 is cut to the upper end, and below 6.7 goes to the nearest whole step, 7. Both work
        // while the sliders are hidden.
        EXPECT_EQ (slider.getValue(), 10.0);
        typeIntoTextBox (slider, "6.7");
        EXPECT_EQ (slider.getValue(), 7.0);
        // The text must carry no decimals, although the slider holds a double.
        EXPECT_EQ (slider.getTextFromValue (slider.getValue()), "7");
    }

    for (auto* name : { "Sensitivity Ch1 (dB)", "Sensitivity Ch2 (dB)", "AmpSelect", "Version" })
    {
        SCOPED_TRACE (name);
        auto& label = child<juce::Label> (name);
        // The same plain font is expected of the captions and of the version number, and neither a
        // single nor a double click may open them for editing.
        EXPECT_EQ (label.getFont().getHeight(), 15.0f);
        EXPECT_EQ (label.getFont().getStyleFlags(), juce::Font::plain);
        EXPECT_FALSE (label.isEditableOnSingleClick());
        EXPECT_FALSE (label.isEditableOnDoubleClick());
    }

    EXPECT_EQ (child<juce::Label> ("AmpSelect").findColour (juce::Label::textColourId), juce::Colour (0xffffffff));
    EXPECT_EQ (child<juce::Label> ("Version").findColour (juce::Label::textColourId), juce::Colour (0xff838383));
    EXPECT_EQ (child<juce::Label> ("Version").getJustificationType(), juce::Justification::centredRight);
    EXPECT_EQ (child<juce::Label> ("AmpSelect").getJustificationType(), juce::Justification::centredLeft);

    // With no ports the list is empty. The two placeholder texts are separate settings: one is for
    // a list with nothing chosen, the other for a list with nothing in it.
    auto& box = child<juce::ComboBox> ("Device Select");
    EXPECT_FALSE (box.isTextEditable());
    EXPECT_EQ (box.getTextWhenNothingSelected(), TRANS ("Please select..."));
    EXPECT_EQ (box.getTextWhenNoChoicesAvailable(), TRANS ("(no choices)"));
    EXPECT_EQ (box.getNumItems(), 0);
}

TEST_F (PanelLayoutTest, InformationTextIsReadOnlyAndExact)
{
    makePanel();
    auto& info = child<juce::TextEditor> ("Infobox");

    // Three line breaks make four paragraphs; the last one is a single paragraph split over two
    // literals. The space before the first break is part of the text, and \xc2\xb7 is the UTF-8
    // form of the middle dot.
    const char* expected =
        "This application allows the user to set the routing of the USB recorded signal between: \n"
        "\xc2\xb7 Stereo Mix - A mix of Channel 1 and Channel 2 with Stereo Reverb.\n"
        "\xc2\xb7 Split - Independent Channel 1 (Left) and Channel 2 (Right) with no reverb.\n"
        "Using this software, the sensitivity level of each option can be adjusted by up to 10dB to suit your "
        "connected recording device/software.";

    // Compared as UTF-8 bytes, so a dot decoded with the wrong encoding fails as well.
    EXPECT_EQ (info.getText().toStdString(), std::string (expected));
    EXPECT_TRUE (info.isMultiLine());
    EXPECT_TRUE (info.isReadOnly());
    EXPECT_FALSE (info.getReturnKeyStartsNewLine());
    EXPECT_FALSE (info.isCaretVisible());
    EXPECT_FALSE (info.isPopupMenuEnabled());
    EXPECT_FALSE (info.areScrollbarsShown());
    EXPECT_EQ (info.findColour (juce::TextEditor::textColourId), juce::Colour (0xff979797));
    // The alpha is zero, so the panel's own background shows through the box.
    EXPECT_EQ (info.findColour (juce::TextEditor::backgroundColourId), juce::Colour (0x00ffffff));
    EXPECT_EQ (info.getFont().getHeight(), 14.0f);

    // The wrapped text fits the box's height inside its border, at the same place.
    EXPECT_EQ (info.getBounds(), juce::Rectangle<int> (24, 312, 520, 80));
    // No scrollbar is shown, so text higher than 80 pixels less the border would be cut off with
    // no sign of it.
    EXPECT_LE (info.getTextHeight(), info.getHeight() - info.getBorder().getTopAndBottom());
}
