#pragma once

#include "link/AmplifierVoice.h"
#include "link/LinkEngine.h"
#include "link/PortChangeFollower.h"
#include "midi/JuceMidiPortService.h"
#include "panel/CaptionLabel.h"
#include "panel/InformationText.h"
#include "panel/LinkStatusLine.h"
#include "panel/ModeButton.h"
#include "panel/PanelLogo.h"
#include "panel/PortListBox.h"
#include "panel/SensitivitySlider.h"
#include "platform/WireLock.h"

#include <juce_data_structures/juce_data_structures.h>
#include <juce_gui_basics/juce_gui_basics.h>

//==============================================================================
/**
    The program's one panel: the device row, the routing-mode buttons, the
    sensitivity sliders and the information text. It owns the open MIDI output and
    sends every routing and sensitivity change to the amplifier as NRPN messages.

    Construction, layout and painting are in ConfigPanel.cpp, what the controls do
    in ConfigPanelBehaviour.cpp, the amplifier link (ports and messages) in
    ConfigPanelAmpLink.cpp, and keyboard use and accessible names in
    ConfigPanelAccess.cpp.
*/
class ConfigPanel : public juce::Component,
                    public juce::Button::Listener,
                    public juce::Slider::Listener,
                    public juce::ComboBox::Listener,
                    private juce::KeyListener
{
public:
    /** The amplifier's parameters: NRPN LSBs under NRPN MSB 1. */
    using AmpParameter = ::AmpParameter;

    /** Reads the remembered values from the store's user settings, builds the
        controls and lists the ports; the amplifier's port, if present, is opened
        from the message loop. Every unit sent waits its turn on `wire`, which
        every sender on the machine shares.
    */
    explicit ConfigPanel (juce::ApplicationProperties& appProperties,
                          MidiPortService& midiPorts = JuceMidiPortService::getInstance(),
                          WireArbiter& wire = WireLock::machineWide());

    /** Commits an edit left open in a slider's text box, closes the port, then
        writes the four values into the user settings (each change has been
        written there as it happened, too).
    */
    ~ConfigPanel() override;

    //==============================================================================
    void paint (juce::Graphics&) override;
    void resized() override;

    void buttonClicked (juce::Button* button) override;
    void sliderValueChanged (juce::Slider* slider) override;
    void comboBoxChanged (juce::ComboBox* box) override;

    //==============================================================================
    /** Tab and Shift+Tab move through the visible controls; Space presses a button
        and opens the device list, as Alt+Down does.
    */
    bool keyPressed (const juce::KeyPress& key) override;
    void paintOverChildren (juce::Graphics&) override;
    void focusGained (FocusChangeType) override;
    void focusLost (FocusChangeType) override;
    void focusOfChildComponentChanged (FocusChangeType) override;
    void mouseDown (const juce::MouseEvent&) override;

    //==============================================================================
    /** Shows the controls that fit the chosen port and mode, and sends the whole
        state when a port is chosen.
    */
    void applyMode();

    /** Re-reads the ports, closes the open one and selects the amplifier's port. */
    void refreshDeviceList();

    /** Brings the port list up to date after the machine's ports changed, without
        Refresh (`reasons` as PortChangeFollower gives them): a port that has
        gone is closed, and the amplifier's port, or the chosen one coming back
        or let go by another program, is opened and sent the whole state.
        Anything else changes only the list.
    */
    void followPortChanges (int reasons);

    /** Told what the panel sets each time that changes, so that the window-less
        modes can leave it to the panel: the port it has open, or with none
        chosen (`takesAmplifier`), whatever amplifier port comes, which it opens
        by itself. Both empty: none of these.
    */
    std::function<void (const juce::MidiDeviceInfo* openPort, bool takesAmplifier)> onOpenPortChange;

    /** Tells onOpenPortChange what the panel sets now, and from then on each change. */
    void reportOpenPort();

    /** Sets one amplifier parameter on the open output; does nothing when none is open. */
    void sendParameter (juce::uint8 parameter, juce::uint8 value);

    /** Says on the status line what is wrong with the settings file, where and
        (for a failed save) why, until the problem is none again.
    */
    void
    showSettingsProblem (LinkStatusLine::SettingsProblem problem, const juce::File& file, const juce::String& why = {});

    /** Takes a value typed into a slider's text box but not yet confirmed, as
        Return would: it is sent and stored. Every way the run ends calls this
        before the values are saved. It reads the box without changing any
        component, so it may run where the window system must not be touched.
    */
    void commitPendingEdit();

    /** Puts the four values into the settings store, which adds those that a
        first run's file lacks; the store keeps every change already.
    */
    void storeValues();

private:
    //==============================================================================
    juce::ApplicationProperties& appProperties;
    /** The mode and the three sensitivities: what is shown, sent and stored. */
    AmplifierState values;

    std::unique_ptr<ModeButton> btnStereo;
    std::unique_ptr<ModeButton> btnSplit;
    std::unique_ptr<SensitivitySlider> Slider1;
    std::unique_ptr<CaptionLabel> sensitivityLabel1;
    std::unique_ptr<SensitivitySlider> Slider2;
    std::unique_ptr<CaptionLabel> sensitivityLabel2;
    std::unique_ptr<PortListBox> deviceSelect;
    std::unique_ptr<CaptionLabel> AmpSelect;
    std::unique_ptr<InformationText> Infobox;
    std::unique_ptr<CaptionLabel> Version;
    std::unique_ptr<juce::TextButton> Refresh;
    std::unique_ptr<PanelLogo> logo;
    std::unique_ptr<LinkStatusLine> statusLine;
    // Set by a key press in the panel, cleared by a click: only in between does
    // the focused control show its ring.
    bool showsFocusRing = false;

    MidiPortService& midiPorts;
    // The chosen port, what became of it, and the one open output; the box's
    // item ids are the positions in its listing + 1.
    LinkEngine link;
    AmplifierVoice voice;
    std::unique_ptr<PortChangeFollower> portChanges;
    const MidiOutputPort* reportedOutput = nullptr;
    bool reportedTakesAmplifier = false, reported = false;

    //==============================================================================
    /** Shows what an event of the link did: the list, the chosen port, the status
        line and, for a port chosen anew, the controls and the whole state.
    */
    void takeOutcome (LinkEngine::Outcome outcome);
    /** Fills the port list from the link's listing without announcing anything. */
    void listPorts();
    /** Shows the chosen port in the box: its item, or its name while it is gone. */
    void showChosenPort();
    /** Decides what the status line says of the link, from the chosen port and
        what became of it.
    */
    void updateLinkStatus();
    /** True while the user is in the middle of something a port change must not
        interrupt.
    */
    bool isUserBusy() const;
    /** Remembers, sends and stores a sensitivity from one of the sliders. */
    void takeSensitivity (juce::Slider* slider, int value);

    void setUpKeyboardAndAccessibility();
    /** The controls that take focus, in the order Tab visits them. */
    std::vector<juce::Component*> getFocusOrder();
    void setShowsFocusRing (bool shouldShow);
    bool keyPressed (const juce::KeyPress& key, juce::Component* originatingComponent) override;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ConfigPanel)
};
