/*
 * Runs the panel against simulated ports and checks the exact bytes sent and the order in which
 * ports are opened and closed. A test lists the ports, makes the panel and pumps the message loop,
 * because the port is opened only from there. The bytes are MIDI control changes: 63 and 62 select
 * a parameter, 06 carries its value, and a parameter already selected on the open port is not
 * selected again. What is sent and what happens pile up in the fixture's ports, so a check on
 * later traffic first clears them or notes the size.
 */
#include "support/ExpectedState.h"
#include "support/PanelFixture.h"

namespace
{
using NamedCases::operator<<;

class AmpLinkTest : public PanelFixture
{
protected:
    /** A panel connected to the amplifier, with the state it sends on connection
        already sent and forgotten.
    */
    void connectToAmplifier (const std::vector<Setting>& remembered = {})
    {
        // Written before the panel is made, so that it starts from these values; with none given,
        // the settings file is left alone.
        if (! remembered.empty())
            writeSettings (userFile, remembered);

        ports.setPorts ({ "TAVRIN" });
        makePanel();
        pump();
    }

    juce::ComboBox& deviceList() { return child<juce::ComboBox> ("Device Select"); }

    // Gives "id:text" for each item in order, such as "2:Synth, 3:TAVRIN". The id is shown because
    // it can differ from the item's position in the box.
    juce::String listedItems()
    {
        juce::StringArray items;

        for (int i = 0; i < deviceList().getNumItems(); ++i)
            items.add (juce::String (deviceList().getItemId (i)) + ":" + deviceList().getItemText (i));

        return items.joinIntoString (", ");
    }

    // One button stands for the group. It shows once a device is selected, even if opening that
    // device failed.
    bool modeControlsShown() { return child<juce::TextButton> ("btnStereo").isVisible(); }
};

// The calls are pairs of parameter and value. The expected messages are those of the calls alone,
// with parameter 9 selected beforehand: { 10, 3 }, { 10, 4 } selects 10 (0A) once, then sends 03
// and 04.
struct CallCase
{
    const char* name;
    std::vector<std::pair<juce::uint8, juce::uint8>> calls;
    std::vector<const char*> expected;
};

// After connecting in Stereo Mix the last parameter selected is 9.
const CallCase callCases[] = {
    { "the same parameter again sends only its value", { { 9, 5 }, { 9, 6 } }, { "B0 06 05", "B0 06 06" } },
    { "another parameter is selected first",
      { { 10, 3 }, { 10, 4 } },
      { "B0 63 01", "B0 62 0A", "B0 06 03", "B0 06 04" } },
    { "alternating parameters are each selected",
      { { 10, 1 }, { 11, 2 }, { 10, 3 } },
      { "B0 63 01", "B0 62 0A", "B0 06 01", "B0 63 01", "B0 62 0B", "B0 06 02", "B0 63 01", "B0 62 0A", "B0 06 03" } },
    { "value 0 is sent", { { 11, 0 } }, { "B0 63 01", "B0 62 0B", "B0 06 00" } },
    { "routing mode", { { 8, 1 }, { 8, 0 } }, { "B0 63 01", "B0 62 08", "B0 06 01", "B0 06 00" } },
};
} // namespace

TEST_F (AmpLinkTest, CallSequencesSendTheExactBytes)
{
    connectToAmplifier();

    for (const auto& c : callCases)
    {
        SCOPED_TRACE (c.name);
        // Each case starts from the memory that a connection leaves.
        panel->sendParameter (MixSensitivity, 0);
        // Noted after the resetting call, so that its bytes, which depend on what the case before
        // left selected, stay out of the comparison.
        const auto from = ports.sent.size();

        for (const auto& [parameter, value] : c.calls)
            panel->sendParameter (parameter, value);

        EXPECT_EQ (sentBytes (ports, from), juce::StringArray (c.expected.data(), (int) c.expected.size()));
    }

    // B0 is a control change on channel 1. This covers the connection's messages and the resetting
    // calls as well as the cases.
    for (const auto& message : ports.sent)
        EXPECT_EQ (message.bytes.front(), 0xb0);
}

TEST_F (AmpLinkTest, WorkedExampleInSplitAndStereoMix)
{
    connectToAmplifier ({ { "StereoMode", "0" }, { "VolumeCh1", "3" }, { "VolumeCh2", "6" } });

    moveSlider ("Slider2", 7);
    moveSlider ("Slider2", 8);
    moveSlider ("Slider1", 4);

    // The split state ends with Slider2's parameter selected, so 7 and 8 go out as values only.
    // Slider1 is parameter 10 (0A) in this mode and has to be selected before its 4.
    auto expected = splitState (3, 6);
    expected.addArray ({ "B0 06 07", "B0 06 08", "B0 63 01", "B0 62 0A", "B0 06 04" });
    EXPECT_EQ (sentBytes (ports), expected);
    closeStore();

    // The first half is already compared; from here only the second connection's bytes count.
    ports.sent.clear();
    connectToAmplifier ({ { "StereoMode", "1" }, { "VolumeMix", "5" } });
    EXPECT_EQ (sentBytes (ports), stereoState (5));
}

TEST_F (AmpLinkTest, NothingIsSentWithoutAnOpenOutputAndTheMemoryOutlivesThePort)
{
    ports.setPorts ({ "Synth", "TAVRIN" });
    // Set before the panel is made, so that its very first opening fails.
    ports.setBusy ("TAVRIN");
    makePanel();
    pump();

    // Open failed: the controls are there, but nothing reaches any port.
    EXPECT_TRUE (modeControlsShown());
    // Both ways to send are tried, a direct call and a control.
    panel->sendParameter (Ch1Sensitivity, 4);
    moveSlider ("Slider1", 6);
    EXPECT_TRUE (ports.sent.empty());

    // A new port gets the full selection first, and the value the user set meanwhile.
    ports.setBusy ("TAVRIN", false);
    click ("Refresh");
    EXPECT_EQ (sentParameters (ports), "8=0 9=6");

    // Item 1, "Synth", is another port, so parameter 8 is selected in full again instead of
    // relying on what was selected on the port before.
    const auto from = ports.sent.size();
    chooseDevice (1);
    EXPECT_EQ (sentBytes (ports, from)[0], "B0 63 01");
    EXPECT_EQ (sentBytes (ports, from)[1], "B0 62 08");
}

//==============================================================================
namespace
{
// An id is the port's place in `ports`, from 1, and an empty name uses up its number: { "",
// "Synth", "TAVRIN" } lists ids 2 and 3. A selectedId of 0 means nothing is selected.
struct PortListCase
{
    const char* name;
    std::vector<const char*> ports;
    const char* items;
    int selectedId;
};

const PortListCase portListCases[] = {
    { "the lowest of several marked ports wins",
      { "Synth A", "AMP TAVRIN 1", "my Tavrin" },
      "1:Synth A, 2:AMP TAVRIN 1, 3:my Tavrin",
      2 },
    { "the mark in lower case between words", { "usb tavrin midi" }, "1:usb tavrin midi", 1 },
    { "five letters of the mark are not enough", { "TAVRI port" }, "1:TAVRI port", 0 },
    { "an empty name gets no item", { "", "Synth", "TAVRIN" }, "2:Synth, 3:TAVRIN", 3 },
    { "no ports at all", {}, "", 0 },
};

// The fixture is already a test class, so only the parameter interface is added; TestWithParam
// would bring in a second ::testing::Test base.
class PortListTest : public AmpLinkTest, public ::testing::WithParamInterface<PortListCase>
{};
} // namespace

TEST_P (PortListTest, ListsPortsAndConnectsToTheAmplifier)
{
    const auto& c = GetParam();
    ports.setPorts (juce::StringArray (c.ports.data(), (int) c.ports.size()));
    makePanel();

    // Selected at once; opened only from the message loop.
    EXPECT_EQ (listedItems(), c.items);
    EXPECT_EQ (deviceList().getSelectedId(), c.selectedId);
    EXPECT_TRUE (ports.events.isEmpty());

    pump();

    if (c.selectedId == 0)
    {
        EXPECT_TRUE (ports.events.isEmpty());
        EXPECT_FALSE (modeControlsShown());
    }
    else
    {
        // Ids start at 1 and count empty names too: id 3 is c.ports[2].
        EXPECT_EQ (ports.events[0], "open " + juce::String (c.ports[(size_t) c.selectedId - 1]));
        EXPECT_EQ (sentParameters (ports), "8=0 9=0");
        EXPECT_TRUE (modeControlsShown());
    }
}

INSTANTIATE_TEST_SUITE_P (Cases, PortListTest, ::testing::ValuesIn (portListCases), testNameOf<PortListCase>);

TEST_F (AmpLinkTest, RefreshWhileConnectedReconnectsOnce)
{
    connectToAmplifier();
    ports.events.clear();

    click ("Refresh");

    // The old port closes before the new one opens, and the whole state is sent again although no
    // setting changed.
    auto expected = juce::StringArray ({ "close TAVRIN", "open TAVRIN" });
    expected.addArray (sentEvents (stereoState (0)));
    EXPECT_EQ (ports.events, expected);
    EXPECT_EQ (ports.mostOpenAtOnce, 1);
}

TEST_F (AmpLinkTest, RefreshWithoutTheAmplifierLeavesNothingOpen)
{
    ports.setPorts ({ "Synth" });
    makePanel();
    // Chosen by hand, since a name without the mark is not selected by itself. The refresh does
    // not keep such a choice.
    chooseDevice (1);
    EXPECT_TRUE (modeControlsShown());
    ports.events.clear();

    click ("Refresh");

    EXPECT_EQ (ports.events, juce::StringArray ({ "close Synth" }));
    EXPECT_EQ (ports.openCount, 0);
    EXPECT_EQ (deviceList().getSelectedId(), 0);
    EXPECT_FALSE (modeControlsShown());
}

TEST_F (AmpLinkTest, APortThatVanishedSinceTheLastRefreshIsNotOpenedInItsPlace)
{
    ports.setPorts ({ "Synth", "TAVRIN" });
    makePanel();
    pump();
    ports.events.clear();

    // "Synth" is unplugged; without a refresh the list still shows it as item 1.
    ports.setPorts ({ "TAVRIN" });
    // Item 1 still means "Synth", although "TAVRIN" is now first among the ports. The open port is
    // closed before the attempt, so its failure leaves none open.
    chooseDevice (1);

    EXPECT_EQ (ports.events, juce::StringArray ({ "close TAVRIN", "open-failed Synth" }));
    EXPECT_EQ (ports.openCount, 0);
    EXPECT_TRUE (modeControlsShown());
}

TEST_F (AmpLinkTest, ChangingPortsNeverHoldsTwoOpen)
{
    ports.setPorts ({ "TAVRIN A", "Synth", "TAVRIN B" });
    makePanel();
    pump();

    // The panel starts on item 1, the lowest marked port, so each of these choices is a change of
    // port.
    for (int id : { 2, 3, 1, 3 })
        chooseDevice (id);

    click ("Refresh");

    // The peak over the whole test; opening a port before closing the last would make it 2.
    EXPECT_EQ (ports.mostOpenAtOnce, 1);
    EXPECT_EQ (ports.openCount, 1);
}
