/*
 * Builds the panel's controls, lays them out at fixed positions in 600 by 400 px, paints the
 * background and separator, and takes everything down again. The constructor starts from the
 * stored values, creates the controls, sizes the panel, and then follows port changes and fills
 * the device list. User actions come back through the listeners registered here. The destructor
 * first stops the port callbacks, then takes a pending edit while the output can still send it,
 * closes the output, stores the values and destroys the controls.
 */
#include "panel/ConfigPanel.h"

#include "panel/CaptionStyle.h"

namespace
{
const juce::Colour backgroundColour { 0xff2a2a2a };
const juce::Colour modeButtonOffColour { 0xffe1e1e1 };
const juce::Colour modeButtonOnColour { 0xff7cda8f };
const juce::Colour modeTextOffColour { 0xff7c7c7c };

// Ends at y = 12 + 132 = 144, exactly where the device row begins in resized().
const juce::Rectangle<int> logoArea { 44, 12, 524, 132 };

// Characters outside ASCII are written as UTF-8 bytes, so this must be converted with
// String::fromUTF8(), as the constructor does.
const char* const informationText =
    "This application allows the user to set the routing of the USB recorded signal between: \n"
    "\xc2\xb7 Stereo Mix - A mix of Channel 1 and Channel 2 with Stereo Reverb.\n"
    "\xc2\xb7 Split - Independent Channel 1 (Left) and Channel 2 (Right) with no reverb.\n"
    "Using this software, the sensitivity level of each option can be adjusted by up to 10dB "
    "to suit your connected recording device/software.";

// The connected edges make the two buttons look like one control: Stereo Mix covers y 200 to 224
// and Split 224 to 248, so they meet without a gap.
void configureModeButton (juce::TextButton& button, const juce::String& tooltip, int connectedEdges)
{
    button.setTooltip (tooltip);
    button.setConnectedEdges (connectedEdges);
    // Both buttons share group 1 and the same parent, so turning one on turns the other off.
    button.setRadioGroupId (1);
    button.setColour (juce::TextButton::buttonColourId, modeButtonOffColour);
    button.setColour (juce::TextButton::buttonOnColourId, modeButtonOnColour);
    button.setColour (juce::TextButton::textColourOffId, modeTextOffColour);
    button.setColour (juce::TextButton::textColourOnId, juce::Colours::black);
}

void configureSlider (juce::Slider& slider)
{
    slider.setTooltip (TRANS ("Adjust USB recording sensitivity 0..+10dB."));
    // A step of 1 keeps to the whole decibels that the amplifier's sensitivity parameters take.
    slider.setRange (0.0, 10.0, 1.0);
    slider.setSliderStyle (juce::Slider::LinearHorizontal);
    // The false leaves the text box editable, which is why an edit can still be open when the
    // panel closes; see commitPendingEdit().
    slider.setTextBoxStyle (juce::Slider::TextBoxLeft, false, 80, 20);
    slider.setColour (juce::Slider::thumbColourId, juce::Colour (0xff808080));
    slider.setColour (juce::Slider::textBoxHighlightColourId, juce::Colour (0xafdadada));
}

} // namespace

//==============================================================================
ConfigPanel::ConfigPanel (juce::ApplicationProperties& appPropertiesToUse,
                          MidiPortService& midiPortsToUse,
                          WireArbiter& wire)
    : appProperties (appPropertiesToUse),
      values (AmplifierState::read (*appProperties.getUserSettings())),
      midiPorts (midiPortsToUse),
      link (midiPorts),
      voice (wire)
{
    btnStereo = std::make_unique<ModeButton> ("btnStereo");
    addAndMakeVisible (*btnStereo);
    btnStereo->setButtonText (TRANS ("Stereo Mix"));
    configureModeButton (*btnStereo,
                         TRANS ("Default Mode: Audio stream contains mix of inputs and effects."),
                         juce::Button::ConnectedOnBottom);
    btnStereo->addListener (this);

    btnSplit = std::make_unique<ModeButton> ("btnSplit");
    addAndMakeVisible (*btnSplit);
    btnSplit->setButtonText (TRANS ("Split"));
    configureModeButton (*btnSplit,
                         TRANS ("Split mode to record both input channels dry without effects."),
                         juce::Button::ConnectedOnTop);
    btnSplit->addListener (this);

    Slider1 = std::make_unique<SensitivitySlider> ("Slider1");
    addAndMakeVisible (*Slider1);
    configureSlider (*Slider1);
    Slider1->addListener (this);

    sensitivityLabel1 = std::make_unique<CaptionLabel> ("Sensitivity Ch1 (dB)", TRANS ("Sensitivity Ch1 (dB)"));
    addAndMakeVisible (*sensitivityLabel1);
    applyCaptionStyle (*sensitivityLabel1);

    Slider2 = std::make_unique<SensitivitySlider> ("Slider2");
    addAndMakeVisible (*Slider2);
    configureSlider (*Slider2);
    Slider2->addListener (this);

    sensitivityLabel2 = std::make_unique<CaptionLabel> ("Sensitivity Ch2 (dB)", TRANS ("Sensitivity Ch2 (dB)"));
    addAndMakeVisible (*sensitivityLabel2);
    applyCaptionStyle (*sensitivityLabel2);

    deviceSelect = std::make_unique<PortListBox> ("Device Select");
    addAndMakeVisible (*deviceSelect);
    deviceSelect->setTooltip (TRANS ("List of available MIDI Output devices. If you connect your device "
                                     "after starting this application, please press Refresh."));
    deviceSelect->setEditableText (false);
    deviceSelect->setJustificationType (juce::Justification::centredLeft);
    deviceSelect->setTextWhenNothingSelected (TRANS ("Please select..."));
    deviceSelect->setTextWhenNoChoicesAvailable (TRANS ("(no choices)"));
    deviceSelect->addListener (this);

    AmpSelect = std::make_unique<CaptionLabel> ("AmpSelect", TRANS ("Device Connection:"));
    addAndMakeVisible (*AmpSelect);
    applyCaptionStyle (*AmpSelect);

    Infobox = std::make_unique<InformationText> ("Infobox");
    addAndMakeVisible (*Infobox);
    Infobox->setMultiLine (true, true);
    Infobox->setReturnKeyStartsNewLine (false);
    Infobox->setReadOnly (true);
    // Without scrollbars, the whole text has to fit the 520 by 80 px that resized() gives it.
    Infobox->setScrollbarsShown (false);
    Infobox->setCaretVisible (false);
    Infobox->setPopupMenuEnabled (false);
    Infobox->setColour (juce::TextEditor::textColourId, juce::Colour (0xff979797));
    // The alpha byte is 0, so the panel's own background shows through.
    Infobox->setColour (juce::TextEditor::backgroundColourId, juce::Colour (0x00ffffff));
    Infobox->setText (juce::String::fromUTF8 (informationText), false);

    Version = std::make_unique<CaptionLabel> ("Version", juce::String());
    addAndMakeVisible (*Version);
    applyCaptionStyle (*Version);
    Version->setJustificationType (juce::Justification::centredRight);
    Version->setColour (juce::Label::textColourId, juce::Colour (0xff838383));

    Refresh = std::make_unique<juce::TextButton> ("Refresh");
    addAndMakeVisible (*Refresh);
    Refresh->setButtonText ("Refresh");
    Refresh->setTooltip (TRANS ("Refresh list of available MIDI Output ports."));
    Refresh->setConnectedEdges (juce::Button::ConnectedOnLeft);
    Refresh->setColour (juce::TextButton::buttonColourId, modeButtonOffColour);
    Refresh->addListener (this);

    logo = std::make_unique<PanelLogo>();
    addAndMakeVisible (*logo);

    statusLine = std::make_unique<LinkStatusLine>();
    // Unlike the other controls, the status line is added without being made visible.
    addChildComponent (*statusLine);

    // This calls resized() at once, which dereferences every control, so all of them must exist by
    // now.
    setSize (600, 400);

    // Clicks change the toggle state only from here on. The stored mode is then switched on
    // without a notification, so restoring it is not taken for a click by the user.
    btnStereo->setClickingTogglesState (true);
    btnSplit->setClickingTogglesState (true);
    (values.stereoMode ? btnStereo : btnSplit)->setToggleState (true, juce::dontSendNotification);

    // The two literals are joined at compile time, so the macro has to expand to a string literal.
    Version->setText ("V" TAVRIN_VERSION_STRING, juce::dontSendNotification);

    setUpKeyboardAndAccessibility();

    // Watching before the first listing: a port that comes between the two is
    // still heard of.
    portChanges = std::make_unique<PortChangeFollower> (
        midiPorts, [this] { return isUserBusy(); }, [this] (int reasons) { followPortChanges (reasons); });
    statusLine->setPortsFollowed (portChanges->isWatching());

    applyMode();
    refreshDeviceList();
}

ConfigPanel::~ConfigPanel()
{
    // The follower's callbacks capture this and call isUserBusy() and followPortChanges(), so it
    // goes before the link and the controls they work with.
    portChanges.reset();
    // Needs the sliders alive, since it reads their text boxes, and the output open, since it
    // sends the value. It also has to precede storeValues(), or the typed value would be missing
    // from what is stored.
    commitPendingEdit();
    link.closeOutput();
    storeValues();

    // A component takes itself out of its parent when destroyed, so no explicit removal is needed.
    btnStereo.reset();
    btnSplit.reset();
    Slider1.reset();
    sensitivityLabel1.reset();
    Slider2.reset();
    sensitivityLabel2.reset();
    deviceSelect.reset();
    AmpSelect.reset();
    Infobox.reset();
    Version.reset();
    Refresh.reset();
    logo.reset();
    statusLine.reset();
}

//==============================================================================
void ConfigPanel::paint (juce::Graphics& g)
{
    g.fillAll (backgroundColour);

    // An engraved separator: a dark line over a light one.
    g.setColour (juce::Colours::black);
    // The dark line fills y 300 to 301 and the light one 302 to 303, both from x = 20 up to 552.
    // The status line ends at y = 300, just above them.
    g.fillRect (20, 300, 532, 2);
    g.setColour (juce::Colour (0xffa7a7a7));
    g.fillRect (20, 302, 532, 2);
}

// The positions are constants for the 600 by 400 size set in the constructor; nothing here scales
// with the panel. Neighbours depend on each other's numbers, so moving one control usually means
// moving the next.
void ConfigPanel::resized()
{
    btnStereo->setBounds (72, 200, 120, 24);
    btnSplit->setBounds (72, 224, 120, 24);
    Slider1->setBounds (232, 200, 288, 24);
    sensitivityLabel1->setBounds (232, 176, 150, 24);
    Slider2->setBounds (232, 256, 288, 24);
    sensitivityLabel2->setBounds (232, 232, 150, 24);
    deviceSelect->setBounds (232, 144, 216, 24);
    AmpSelect->setBounds (72, 144, 150, 24);
    Infobox->setBounds (24, 312, 520, 80);
    // Overlaps the right end of the information text, which reaches x = 24 + 520 = 544. The
    // version label was added later, so it lies in front.
    Version->setBounds (512, 376, 47, 24);
    // Starts where the device list ends, 232 + 216 = 448, to match its connected left edge.
    Refresh->setBounds (448, 144, 71, 24);
    logo->setBounds (logoArea);
    // The free band between the lowest slider and the separator; the text starts
    // where the information text below does.
    statusLine->setBounds (23, 280, 530, 20);
}
