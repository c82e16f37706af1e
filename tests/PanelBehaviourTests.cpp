/*
 * Drives the panel as a user would and checks three results side by side: the parameters sent to
 * the ports, the text and values on the controls, and the settings left in the store. A test
 * writes settings and sets the ports first, then builds the panel and runs the message loop,
 * because the connection is made there and not during construction. Later actions build on the
 * state that earlier ones left, so their order matters. Stored values are read last, after the
 * store has been closed and opened again.
 */
#include "support/PanelFixture.h"

#include <functional>

namespace
{
class PanelBehaviourTest : public PanelFixture
{
protected:
    /** What a user sees of the mode and sensitivity controls, e.g.
        "Split | Sensitivity Ch1 (dB) 4 | Sensitivity Ch2 (dB) 7", or "hidden".
    */
    juce::String shownState()
    {
        // The port decides whether the mode buttons are visible, so one hidden button stands for
        // the whole group and the values behind it are not reported.
        if (! child<juce::TextButton> ("btnStereo").isVisible())
            return "hidden";

        juce::StringArray parts;
        // The caption is looked up by its component name, which stays the same while its text
        // changes from "Sensitivity (dB)" in Stereo Mix to "Sensitivity Ch1 (dB)" in Split.
        parts.add (child<juce::TextButton> ("btnStereo").getToggleState() ? "Stereo Mix" : "Split");
        parts.add (child<juce::Label> ("Sensitivity Ch1 (dB)").getText() + " "
                   + juce::String (child<juce::Slider> ("Slider1").getValue()));

        // Slider2 belongs to Split alone; leaving it out when hidden gives Stereo Mix a two-part
        // string.
        if (child<juce::Slider> ("Slider2").isVisible())
            parts.add (child<juce::Label> ("Sensitivity Ch2 (dB)").getText() + " "
                       + juce::String (child<juce::Slider> ("Slider2").getValue()));

        return parts.joinIntoString (" | ");
    }

    /** Ends the run and reads what it stored. */
    juce::String storedValues()
    {
        // The settings pointer is fetched after the reopening, so the values come from the new
        // store and not from the one the panel wrote to.
        closeStore();
        openStore();
        auto* settings = store->getUserSettings();
        juce::StringArray values;

        // The fixed key order lets a test compare one string. A key that was never written shows
        // as "VolumeMix=", which differs from a stored 0.
        for (auto* key : { "VolumeMix", "VolumeCh1", "VolumeCh2", "StereoMode" })
            values.add (juce::String (key) + "=" + settings->getValue (key));

        return values.joinIntoString (" ");
    }
};

// One row of a scripted session: an action and what it must cause.
struct Step
{
    const char* event;
    // The fixture is passed in, so the table can be built from lambdas that capture nothing.
    std::function<void (PanelFixture&)> act;
    // Parameters sent during this step alone, as number=value in sending order; empty means that
    // nothing may be sent.
    const char* sent;
    const char* shown;
};
} // namespace

TEST_F (PanelBehaviourTest, EveryTransitionSendsWhatItShould)
{
    // Three different levels show at once if one is sent or displayed in place of another.
    // StereoMode is left out, and the panel then starts in Stereo Mix.
    writeSettings (userFile, { { "VolumeMix", "5" }, { "VolumeCh1", "3" }, { "VolumeCh2", "6" } });
    ports.setPorts ({ "Synth A", "Synth B" });

    // The rows form one session, so a row inserted or moved changes what the later ones must
    // expect. Changing the mode sends two sets of parameters, while clicking the mode that is
    // already on sends one: from Split at 4 and 7, Stereo Mix gives 8=1 10=4 11=7 and then 8=0
    // 9=5. A slider move sends its own parameter only, and Slider1 means 9 in Stereo Mix but 10 in
    // Split.
    const Step steps[] = {
        { "start without the amplifier", [] (PanelFixture&) {}, "", "hidden" },
        { "a port is chosen in Stereo Mix",
          [] (PanelFixture& t) { t.chooseDevice (1); },
          "8=0 9=5",
          "Stereo Mix | Sensitivity (dB) 5" },
        { "Split clicked in Stereo Mix",
          [] (PanelFixture& t) { t.click ("btnSplit"); },
          "8=1 10=3 11=6 8=1 10=3 11=6",
          "Split | Sensitivity Ch1 (dB) 3 | Sensitivity Ch2 (dB) 6" },
        { "Split clicked in Split",
          [] (PanelFixture& t) { t.click ("btnSplit"); },
          "8=1 10=3 11=6",
          "Split | Sensitivity Ch1 (dB) 3 | Sensitivity Ch2 (dB) 6" },
        { "Slider1 moved in Split",
          [] (PanelFixture& t) { t.moveSlider ("Slider1", 4); },
          "10=4",
          "Split | Sensitivity Ch1 (dB) 4 | Sensitivity Ch2 (dB) 6" },
        { "Slider2 moved",
          [] (PanelFixture& t) { t.moveSlider ("Slider2", 7); },
          "11=7",
          "Split | Sensitivity Ch1 (dB) 4 | Sensitivity Ch2 (dB) 7" },
        { "Stereo Mix clicked in Split",
          [] (PanelFixture& t) { t.click ("btnStereo"); },
          "8=1 10=4 11=7 8=0 9=5",
          "Stereo Mix | Sensitivity (dB) 5" },
        { "Stereo Mix clicked in Stereo Mix",
          [] (PanelFixture& t) { t.click ("btnStereo"); },
          "8=0 9=5",
          "Stereo Mix | Sensitivity (dB) 5" },
        { "Slider1 moved in Stereo Mix",
          [] (PanelFixture& t) { t.moveSlider ("Slider1", 2); },
          "9=2",
          "Stereo Mix | Sensitivity (dB) 2" },
        { "a value typed beyond the range",
          [] (PanelFixture& t) { typeIntoTextBox (t.child<juce::Slider> ("Slider1"), "25"); },
          "9=10",
          "Stereo Mix | Sensitivity (dB) 10" },
        { "another port chosen",
          [] (PanelFixture& t) { t.chooseDevice (2); },
          "8=0 9=10",
          "Stereo Mix | Sensitivity (dB) 10" },
        { "Refresh finds no amplifier", [] (PanelFixture& t) { t.click ("Refresh"); }, "", "hidden" },
        { "Refresh finds the amplifier",
          [] (PanelFixture& t) {
              // Refresh picks the amplifier by itself here, with no call to chooseDevice, and
              // sends the level of 10 that was kept while the controls were hidden.
              t.ports.setPorts ({ "Synth A", "TAVRIN" });
              t.click ("Refresh");
          },
          "8=0 9=10",
          "Stereo Mix | Sensitivity (dB) 10" },
        { "Split clicked, then the amplifier is lost",
          [] (PanelFixture& t) {
              // The expected parameters all come from the click; losing the port adds none.
              t.click ("btnSplit");
              t.ports.setPorts ({ "Synth A" });
              t.click ("Refresh");
          },
          "8=1 10=4 11=7 8=1 10=4 11=7",
          "hidden" },
        { "the amplifier is back in the same mode with the same values",
          [] (PanelFixture& t) {
              // Split and its levels outlive the loss, so the set is sent once, as for a new
              // connection and unlike a change of mode.
              t.ports.setPorts ({ "TAVRIN" });
              t.click ("Refresh");
          },
          "8=1 10=4 11=7",
          "Split | Sensitivity Ch1 (dB) 4 | Sensitivity Ch2 (dB) 7" },
    };

    makePanel();
    pump();

    for (const auto& step : steps)
    {
        SCOPED_TRACE (step.event);
        // Taken before the action, so messages of earlier steps stay out of the comparison.
        const auto from = ports.sent.size();
        step.act (*this);
        EXPECT_EQ (sentParameters (ports, from), juce::String (step.sent));
        EXPECT_EQ (shownState(), juce::String (step.shown));
    }

    // The mix level is 10 from the typed 25, and the channels keep 4 and 7. StereoMode=0 means
    // Split, the reverse of parameter 8, which is sent as 1 for Split.
    EXPECT_EQ (storedValues(), "VolumeMix=10 VolumeCh1=4 VolumeCh2=7 StereoMode=0");
}

TEST_F (PanelBehaviourTest, ARememberedSplitIsSwitchedOnSilentlyAndSentOnConnection)
{
    writeSettings (userFile, { { "StereoMode", "0" }, { "VolumeCh1", "4" }, { "VolumeCh2", "7" } });
    ports.setPorts ({ "TAVRIN" });
    makePanel();

    // Checked before the message loop runs: the constructor alone must set both buttons, and
    // without sending.
    EXPECT_TRUE (child<juce::TextButton> ("btnSplit").getToggleState());
    EXPECT_FALSE (child<juce::TextButton> ("btnStereo").getToggleState());
    EXPECT_TRUE (ports.sent.empty());

    pump();

    // Once only: a button callback left pending by construction would send it again.
    EXPECT_EQ (sentParameters (ports), "8=1 10=4 11=7");
    EXPECT_EQ (shownState(), "Split | Sensitivity Ch1 (dB) 4 | Sensitivity Ch2 (dB) 7");
}

TEST_F (PanelBehaviourTest, EachSensitivityKeepsItsOwnValue)
{
    // Slider1 serves both the mix and channel 1. Moving it to 4 in Stereo Mix must change the mix
    // level, and Split must then load the remembered 8 instead of carrying the 4 over. Channel 2
    // has no setting and starts at 0.
    writeSettings (userFile, { { "VolumeMix", "3" }, { "VolumeCh1", "8" } });
    ports.setPorts ({ "TAVRIN" });
    makePanel();
    pump();

    moveSlider ("Slider1", 4);
    click ("btnSplit");

    EXPECT_EQ (shownState(), "Split | Sensitivity Ch1 (dB) 8 | Sensitivity Ch2 (dB) 0");
    EXPECT_EQ (storedValues(), "VolumeMix=4 VolumeCh1=8 VolumeCh2=0 StereoMode=0");
}

TEST_F (PanelBehaviourTest, ChangesWithoutAnOpenPortAreStillRemembered)
{
    ports.setPorts ({ "TAVRIN" });
    // The port is listed but will not open, so the controls can be used while nothing can be sent.
    ports.setBusy ("TAVRIN");
    makePanel();
    pump();

    click ("btnSplit");
    moveSlider ("Slider2", 9);

    EXPECT_TRUE (ports.sent.empty());
    EXPECT_EQ (storedValues(), "VolumeMix=0 VolumeCh1=0 VolumeCh2=9 StereoMode=0");
}

TEST_F (PanelBehaviourTest, ExitingWithoutEverChoosingAPortStoresWhatWasRead)
{
    // The 12 is above the range and comes back as 10, and the missing channel 2 is stored as 0, so
    // the values are limited on the way even when the user touches nothing.
    writeSettings (userFile, { { "VolumeMix", "2" }, { "VolumeCh1", "12" }, { "StereoMode", "0" } });
    makePanel();
    pump();

    EXPECT_EQ (storedValues(), "VolumeMix=2 VolumeCh1=10 VolumeCh2=0 StereoMode=0");
}

namespace
{
struct TypedCase
{
    const char* typed;
    const char* sent; // wire bytes
    // Compared with the text box, the slider's whole-number value and the stored mix level, which
    // must agree.
    const char* shown;
};

} // namespace

TEST_F (PanelBehaviourTest, TypedTextCountsOnlyAsAPlainDecimalNumber)
{
    writeSettings (userFile, { { "VolumeMix", "5" } });
    ports.setPorts ({ "TAVRIN" });
    makePanel();
    pump();
    auto& slider = child<juce::Slider> ("Slider1");

    // In turn, each from the value the one before left; parameter 9 stays
    // selected from the connection, so a change sends only its value.
    const TypedCase cases[] = {
        { "abc", "", "5" },          { "", "", "5" },           { "-", "", "5" },
        { "0x9", "", "5" },          { "\xd9\xa3", "", "5" }, // Arabic-Indic three
        { "1e9", "", "5" },          { "6,5", "", "5" },        { "3.7", "B0 06 04", "4" },
        { "7 dB", "B0 06 07", "7" }, { "-5", "B0 06 00", "0" }, { "10.4", "B0 06 0A", "10" },
        { "+2", "B0 06 02", "2" },   { " 2 ", "", "2" },        { "99999999999999999999999999", "B0 06 0A", "10" },
    };

    // Rejected text such as "0x9" or "6,5" restores the 5 and sends nothing. Accepted numbers are
    // rounded and then limited: 3.7 gives 4, -5 gives 0 and 10.4 gives 10. The " 2 " is accepted
    // too, but it follows "+2", so the value does not change and no message goes out.
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String ("typed \"") + c.typed + "\"");
        const auto from = ports.sent.size();

        // The Arabic-Indic digit is two UTF-8 bytes, which the plain string constructor does not
        // decode.
        typeIntoTextBox (slider, juce::String::fromUTF8 (c.typed));

        EXPECT_EQ (sentBytes (ports, from).joinIntoString (" "), juce::String (c.sent));
        // Stops the test before the next line would use a null pointer.
        ASSERT_NE (textBoxOf (slider), nullptr);
        EXPECT_EQ (textBoxOf (slider)->getText(), juce::String (c.shown));
        EXPECT_EQ (juce::String ((int) slider.getValue()), juce::String (c.shown));
        // Read from the open store, so the value must be set there at once and not just when the
        // run ends.
        EXPECT_EQ (store->getUserSettings()->getValue ("VolumeMix"), juce::String (c.shown));
    }
}
