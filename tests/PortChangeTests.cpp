/*
 * Runs the panel against a scripted list of MIDI ports and checks how it follows ports that come,
 * go, fail to open or return. Each panel test starts from remembered settings, alters the ports,
 * and then compares the recorded port events, the device box, the status line or the stored values
 * with what is expected. setPorts alone changes the ports silently; the panel hears of it through
 * announceChange, and acts once the message loop has run through the follower's settle time. The
 * event record is shared and keeps growing, so tests clear it after the start where the start
 * leaves events behind. With ALSA, a last test checks how sequencer events are sorted into kinds
 * of change.
 */
#include "link/AmplifierState.h"
#include "midi/AlsaPortWatch.h"
#include "support/ExpectedState.h"
#include "support/IgnoredXErrors.h"
#include "support/PanelFixture.h"
#include "support/StatusTexts.h"

#if JUCE_LINUX && JUCE_ALSA
#    include <alsa/asoundlib.h>
#endif

namespace
{
using NamedCases::operator<<;

using State = LinkStatusLine::LinkState;

// The helpers read the panel through its named child components, so the tests judge what a user
// would see and not the panel's inner state.
class PortChangeTest : public PanelFixture
{
public:
    /** A panel whose remembered state is Split, 3 and 6 dB. */
    void startWith (const juce::StringArray& portNames, const char* busy = nullptr)
    {
        // The settings and the ports must be in place before makePanel, because the panel takes up
        // its remembered state and opens a matching port as it starts.
        writeSettings (userFile, { { "StereoMode", "0" }, { "VolumeCh1", "3" }, { "VolumeCh2", "6" } });

        ports.setPorts (portNames);

        // Marked before the panel exists, so that the opening at the start already fails. A later
        // "open-failed" event is then a second try.
        if (busy != nullptr)
            ports.setBusy (busy);

        makePanel();
        pump();
    }

    juce::ComboBox& deviceList() { return child<juce::ComboBox> ("Device Select"); }

    // Goes from the text to the item's id, since chooseDevice takes an id. With two items of the
    // same text the first one is chosen. A missing text fails the test but does not stop it.
    void pick (const juce::String& itemText)
    {
        for (int i = 0; i < deviceList().getNumItems(); ++i)
            if (deviceList().getItemText (i) == itemText)
                return chooseDevice (deviceList().getItemId (i));

        ADD_FAILURE() << "no item " << itemText;
    }

    // Gives id and text together, so a test also notices wrong numbering or order: ports Synth and
    // TAVRIN read "1:Synth, 2:TAVRIN", and an empty list reads "".
    juce::String listedItems()
    {
        juce::StringArray items;

        for (int i = 0; i < deviceList().getNumItems(); ++i)
            items.add (juce::String (deviceList().getItemId (i)) + ":" + deviceList().getItemText (i));

        return items.joinIntoString (", ");
    }

    // A hidden line reads "(hidden)" whatever text it still holds, so a leftover message cannot
    // pass for one on show.
    juce::String statusShown()
    {
        auto& line = child<LinkStatusLine> ("Link Status");
        return line.isVisible() ? line.getText() : "(hidden)";
    }

    // The Split button stands for the whole group of mode controls here.
    bool modeControlsShown() { return child<juce::TextButton> ("btnSplit").isVisible(); }
};

// What a newly opened port is sent: the remembered Split, 3 dB and 6 dB.
juce::StringArray wholeState() { return sentEvents (splitState (3, 6)); }

// One story: the ports at the start, an optional pick, the announced changes, and the end result.
// A nullptr in busy or picked leaves that step out. boxText can name a port that items lacks,
// because a chosen port that has gone keeps its name in the box. It also decides whether the mode
// controls are expected: they show exactly when it is not empty.
struct PortChangeCase
{
    const char* name;
    std::vector<const char*> atStart;
    const char* busy;                              // a port that will not open
    const char* picked;                            // an item the user picks after the start
    bool pickedPortGone;                           // unplugged just before the pick, with no announcement
    std::vector<std::vector<const char*>> changes; // the ports after each announced change
    // Everything that reaches the ports from the first change on, or from the pick
    // on when the picked port is gone; "STATE" stands for the whole state.
    std::vector<const char*> events;
    const char* items;
    const char* boxText;
    State status;
};

// Example: "TAVRIN 1" is open, then no port is left, then "Synth" and "TAVRIN 2" appear. The first
// change gives "close TAVRIN 1"; the second gives "open TAVRIN 2" and the whole state, and the box
// ends on item 2. A port picked by hand is treated differently: once it is gone, an amplifier in
// the list does not take its place.
const PortChangeCase portChangeCases[] = {
    { "the amplifier plugged in while no port is chosen",
      { "Synth" },
      nullptr,
      nullptr,
      false,
      { { "Synth", "TAVRIN USB" } },
      { "open TAVRIN USB", "STATE" },
      "1:Synth, 2:TAVRIN USB",
      "TAVRIN USB",
      State::working },
    { "the first port there is, the amplifier's",
      {},
      nullptr,
      nullptr,
      false,
      { { "TAVRIN" } },
      { "open TAVRIN", "STATE" },
      "1:TAVRIN",
      "TAVRIN",
      State::working },
    { "another port plugged in while no port is chosen",
      { "Synth" },
      nullptr,
      nullptr,
      false,
      { { "Synth", "Keys" } },
      {},
      "1:Synth, 2:Keys",
      "",
      State::noAmplifier },
    { "the last port unplugged while none is chosen",
      { "Synth" },
      nullptr,
      nullptr,
      false,
      { {} },
      {},
      "",
      "",
      State::noPorts },
    { "the open amplifier switched off",
      { "Synth", "TAVRIN" },
      nullptr,
      nullptr,
      false,
      { { "Synth" } },
      { "close TAVRIN" },
      "1:Synth",
      "TAVRIN",
      State::disconnected },
    { "the amplifier switched off and on",
      { "Synth", "TAVRIN" },
      nullptr,
      nullptr,
      false,
      { { "Synth" }, { "Synth", "TAVRIN" } },
      { "close TAVRIN", "open TAVRIN", "STATE" },
      "1:Synth, 2:TAVRIN",
      "TAVRIN",
      State::working },
    { "the amplifier back under another name",
      { "TAVRIN 1" },
      nullptr,
      nullptr,
      false,
      { {}, { "Synth", "TAVRIN 2" } },
      { "close TAVRIN 1", "open TAVRIN 2", "STATE" },
      "1:Synth, 2:TAVRIN 2",
      "TAVRIN 2",
      State::working },
    { "other ports come and go while the amplifier is open",
      { "Synth", "TAVRIN" },
      nullptr,
      nullptr,
      false,
      { { "Keys", "TAVRIN", "Drums" }, { "TAVRIN" } },
      {},
      "1:TAVRIN",
      "TAVRIN",
      State::working },
    { "the amplifier plugged in beside a port chosen by hand",
      { "Synth" },
      nullptr,
      "Synth",
      false,
      { { "TAVRIN", "Synth" } },
      {},
      "1:TAVRIN, 2:Synth",
      "Synth",
      State::working },
    { "a port chosen by hand unplugged, with the amplifier there",
      { "Synth", "TAVRIN" },
      nullptr,
      "Synth",
      false,
      { { "TAVRIN" } },
      { "close Synth" },
      "1:TAVRIN",
      "Synth",
      State::disconnected },
    { "a port chosen by hand back by its name",
      { "Synth", "TAVRIN" },
      nullptr,
      "Synth",
      false,
      { { "TAVRIN" }, { "TAVRIN", "Synth" } },
      { "close Synth", "open Synth", "STATE" },
      "1:TAVRIN, 2:Synth",
      "Synth",
      State::working },
    { "an amplifier port that would not open is tried again while it is listed",
      { "TAVRIN" },
      "TAVRIN",
      nullptr,
      false,
      { { "TAVRIN", "Synth" } },
      { "open-failed TAVRIN" },
      "1:TAVRIN, 2:Synth",
      "TAVRIN",
      State::openFailed },
    { "a port gone between the listing and the pick",
      { "Synth", "TAVRIN" },
      nullptr,
      "Synth",
      true,
      {},
      { "close TAVRIN", "open-failed Synth" },
      "1:TAVRIN",
      "Synth",
      State::disconnected },
};

class PortChangeRules : public PortChangeTest, public ::testing::WithParamInterface<PortChangeCase>
{};
} // namespace

TEST_P (PortChangeRules, FollowsThePortsWithoutRefresh)
{
    const auto& c = GetParam();
    startWith (juce::StringArray (c.atStart.data(), (int) c.atStart.size()), c.busy);

    // An ordinary pick belongs to the starting position, so it comes before the events are cleared
    // and its own opening is not counted.
    if (c.picked != nullptr && ! c.pickedPortGone)
        pick (c.picked);

    ports.events.clear();

    // The port goes without an announcement, so the box still offers it and the pick can be made.
    // The opening then fails, and the list must come out without the port although no change was
    // announced.
    if (c.pickedPortGone)
    {
        auto remaining = juce::StringArray (c.atStart.data(), (int) c.atStart.size());
        remaining.removeString (c.picked);
        ports.setPorts (remaining);
        pick (c.picked);
    }

    for (const auto& change : c.changes)
        changePorts (juce::StringArray (change.data(), (int) change.size()));

    // "STATE" is spelled out into the single messages, so the comparison below covers their
    // content and order too.
    juce::StringArray expected;

    for (const auto* event : c.events)
    {
        if (juce::String (event) == "STATE")
            expected.addArray (wholeState());
        else
            expected.add (event);
    }

    EXPECT_EQ (ports.events, expected);
    // Covers the run from the start on: the old port has to be closed before the next is opened.
    EXPECT_LE (ports.mostOpenAtOnce, 1);
    EXPECT_EQ (listedItems(), c.items);
    EXPECT_EQ (deviceList().getText(), c.boxText);
    EXPECT_EQ (statusShown(), linkStatusText (c.status, c.boxText));
    // The controls stay while a chosen port is gone, so that the user can go on.
    EXPECT_EQ (modeControlsShown(), juce::String (c.boxText).isNotEmpty());
}

INSTANTIATE_TEST_SUITE_P (Rules, PortChangeRules, ::testing::ValuesIn (portChangeCases), testNameOf<PortChangeCase>);

TEST_F (PortChangeTest, ChangesMadeWhileTheAmplifierIsOffAreStoredAndSentWhenItIsBack)
{
    startWith ({ "TAVRIN" });
    changePorts ({});
    ports.events.clear();

    // The second channel is set while Split is still on. After the click, Slider1 sets the mix
    // value and no longer channel 1.
    moveSlider ("Slider2", 9);
    click ("btnStereo");
    moveSlider ("Slider1", 4);
    EXPECT_TRUE (ports.events.isEmpty());

    changePorts ({ "TAVRIN" });
    EXPECT_EQ (ports.events[0], "open TAVRIN");
    // A parameter sent in full takes three messages, two to select it and one for the value. The
    // last six are therefore the mode and the mix: 8=0 for Stereo Mix, then 9=4.
    EXPECT_EQ (sentParameters (ports, ports.sent.size() - 6), "8=0 9=4");

    // Reopening the store shows what the next run would start from. The 9 for channel 2 must be
    // there although Stereo Mix does not use it.
    closeStore();
    openStore();
    const auto stored = AmplifierState::read (*store->getUserSettings());
    EXPECT_TRUE (stored.stereoMode);
    EXPECT_EQ (stored.volumeMix, 4);
    EXPECT_EQ (stored.volumeCh2, 9);
}

TEST_F (PortChangeTest, ABurstOfChangesGivesOneUpdate)
{
    startWith ({ "Synth" });
    // Taken after the start, so that the panel's first reading of the ports is not counted.
    const auto listed = ports.listings;

    // One device bringing its ports one after another.
    for (const auto& step :
         { juce::StringArray { "Synth", "TAVRIN 1" }, juce::StringArray { "Synth", "TAVRIN 1", "TAVRIN 2" } })
    {
        ports.setPorts (step);
        // The message loop does not run between these announcements, so they are still waiting
        // when the third one comes and all three are settled together.
        ports.announceChange();
    }

    changePorts ({ "Synth", "TAVRIN 1", "TAVRIN 2", "TAVRIN 3" });

    EXPECT_EQ (ports.listings, listed + 1);
    // The record needs no clearing here, as Synth alone is never opened unasked. Of the three
    // matching ports the first listed is taken.
    EXPECT_EQ (ports.events[0], "open TAVRIN 1");
    // One opening plus one whole state; a second update that sent or opened anything would make
    // the record longer.
    EXPECT_EQ (ports.events.size(), 1 + wholeState().size());
}

// (The open list and a held slider are tried end to end: without a window
// manager no window here has the focus, and the list closes itself at once.)
TEST_F (PortChangeTest, AChangeWaitsWhileAValueIsBeingTyped)
{
    const IgnoredXErrors ignoredXErrors;
    startWith ({ "TAVRIN" });
    panel->addToDesktop (0);
    panel->setVisible (true);
    ports.events.clear();
    const auto listed = ports.listings;
    auto& slider = child<juce::Slider> ("Slider1");

    slider.showTextBox();
    ports.setPorts ({});
    ports.announceChange();
    // Three settle times are long enough for a change that was not held back to show up.
    juce::MessageManager::getInstance()->runDispatchLoopUntil (PortChangeFollower::settleMilliseconds * 3);
    EXPECT_EQ (ports.listings, listed);
    EXPECT_TRUE (ports.events.isEmpty());

    // True discards the typed text, so no value is sent and closing the port stays the only event.
    slider.hideTextBox (true);
    changePorts ({});
    EXPECT_EQ (ports.events, juce::StringArray ({ "close TAVRIN" }));
    // The panel belongs to the fixture and outlives this function's locals, so its window is taken
    // down while ignoredXErrors still exists.
    panel->removeFromDesktop();
}

// The amplifier switched off and on again quickly comes back under the same name
// and in the same place: a new device, which has forgotten its settings and which
// the old opening never reaches. It is opened afresh and sent the whole state,
// with every select pair, once the user is done.
TEST_F (PortChangeTest, AnAmplifierGoneAndBackUnseenIsOpenedAfreshAndSetWhole)
{
    const IgnoredXErrors ignoredXErrors;

    for (const auto typing : { false, true })
    {
        SCOPED_TRACE (typing ? "while a value is being typed" : "within the settle time");
        startWith ({ "TAVRIN" });
        panel->addToDesktop (0);
        panel->setVisible (true);
        auto& slider = child<juce::Slider> ("Slider1");

        if (typing)
            slider.showTextBox();

        ports.events.clear();
        // Both changes are made before the loop runs. When the panel looks, the list reads the
        // same as before, so comparing names would show no difference.
        ports.setPorts ({});
        ports.announceChange();
        ports.setPorts ({ "TAVRIN" });
        ports.announceChange();
        juce::MessageManager::getInstance()->runDispatchLoopUntil (PortChangeFollower::settleMilliseconds * 3);

        juce::StringArray expected ({ "close TAVRIN", "open TAVRIN" });
        expected.addArray (wholeState());

        if (typing)
        {
            EXPECT_TRUE (ports.events.isEmpty()) << ports.events.joinIntoString ("; ");
            slider.hideTextBox (true);
            // No new announcement is made here: the change held back during typing has to be taken
            // up by itself once the text box closes.
            juce::MessageManager::getInstance()->runDispatchLoopUntil (PortChangeFollower::settleMilliseconds * 3);
        }

        EXPECT_EQ (ports.events, expected);
        EXPECT_EQ (child<LinkStatusLine> ("Link Status").isVisible(), false);
        panel->removeFromDesktop();
        // The next round writes the settings file and builds a panel again, so this round's store
        // is closed first.
        closeStore();
    }
}

TEST_F (PortChangeTest, RefreshStillReadsThePortsAgainAndClearsAGonePort)
{
    startWith ({ "TAVRIN" });
    changePorts ({ "Synth" });
    // Sets the ground for the rest: before Refresh the box still holds on to the port that is
    // gone.
    ASSERT_EQ (statusShown(), linkStatusText (State::disconnected, "TAVRIN"));
    ports.events.clear();

    click ("Refresh");

    // Refresh lets go of the gone port without opening Synth in its place.
    EXPECT_TRUE (ports.events.isEmpty());
    EXPECT_EQ (deviceList().getText(), "");
    EXPECT_FALSE (modeControlsShown());
    EXPECT_EQ (statusShown(), linkStatusText (State::noAmplifier));
}

//==============================================================================
#if JUCE_LINUX && JUCE_ALSA
TEST (AlsaPortWatch, PortAnnouncementsChangeThePortsAndEndedConnectionsMayFreeOne)
{
    using Change = MidiPortService::Change;
    // An empty optional means the event calls for no action, as with client events, new
    // subscriptions and ordinary MIDI data such as a controller.
    const std::pair<int, std::optional<Change>> events[] = {
        { SND_SEQ_EVENT_PORT_START, Change::portsChanged },
        { SND_SEQ_EVENT_PORT_EXIT, Change::portsChanged },
        { SND_SEQ_EVENT_PORT_CHANGE, Change::portsChanged },
        { SND_SEQ_EVENT_CLIENT_START, std::nullopt },
        { SND_SEQ_EVENT_CLIENT_EXIT, std::nullopt },
        { SND_SEQ_EVENT_CLIENT_CHANGE, std::nullopt },
        { SND_SEQ_EVENT_PORT_SUBSCRIBED, std::nullopt },
        // A port held exclusively may be free again.
        { SND_SEQ_EVENT_PORT_UNSUBSCRIBED, Change::subscriptionReleased },
        { SND_SEQ_EVENT_CONTROLLER, std::nullopt },
    };

    for (const auto& [type, change] : events)
        EXPECT_EQ (AlsaPortWatch::changeOf (type), change) << "event type " << type;
}
#endif
