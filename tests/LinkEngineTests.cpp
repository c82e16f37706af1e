/*
 * Checks how setting changes become MIDI bytes, how senders sharing one wire take turns, and how
 * the link follows ports that come and go. The voice tests drive AmplifierVoice through a scripted
 * arbiter and compare the bytes that the recording service kept. The WireLock tests put two locks
 * on one file and watch what their turns are told. The link tests bring a LinkEngine to a starting
 * state with refresh and choose, then feed it port changes through follow and compare the
 * service's event log, the chosen port and the status.
 */
#include "link/AmplifierVoice.h"
#include "link/LinkEngine.h"
#include "link/PortChangeFollower.h"
#include "platform/WireLock.h"
#include "support/ExpectedState.h"
#include "support/PanelFixture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace
{
using NamedCases::operator<<;

//==============================================================================
// An arbiter that says, turn by turn, whether another sender spoke meanwhile.
struct ScriptedWire final : WireArbiter
{
    // One answer per turn, in order. Turns beyond the end count as "nobody spoke", so an empty
    // list scripts a wire with a single sender.
    std::vector<bool> othersSpokeBefore;
    size_t turn = 0;

    void speak (const std::function<void (bool)>& speakInTurn) override
    {
        // The size is tested first because a case may script fewer turns than it has changes.
        speakInTurn (turn < othersSpokeBefore.size() && othersSpokeBefore[turn]);
        ++turn;
    }
};

struct VoiceCase
{
    const char* name;
    std::vector<std::pair<juce::uint8, juce::uint8>> changes; // parameter, value
    std::vector<bool> othersSpokeBefore;
    // The messages in hex, in sending order. Change { 9, 5 } gives three control changes on the
    // first channel: controllers 63 and 62 select parameter 09, then controller 06 carries the
    // value 05.
    const char* expected;
};

// A selection holds until another parameter or another sender replaces it. In the 10, 11, 10 case
// the second change to 10 must select again, because 11 took its place; with { 9, 5 }, { 9, 6 }
// the second change is the single message B0 06 06.
const VoiceCase voiceCases[] = {
    { "a first change selects its parameter", { { 9, 5 } }, {}, "B0 63 01, B0 62 09, B0 06 05" },
    { "the same parameter again sends only its value",
      { { 9, 5 }, { 9, 6 } },
      {},
      "B0 63 01, B0 62 09, B0 06 05, B0 06 06" },
    { "parameters in turn are each selected",
      { { 10, 1 }, { 11, 2 }, { 10, 3 } },
      {},
      "B0 63 01, B0 62 0A, B0 06 01, B0 63 01, B0 62 0B, B0 06 02, B0 63 01, B0 62 0A, B0 06 03" },
    { "value 0 is sent", { { 11, 0 } }, {}, "B0 63 01, B0 62 0B, B0 06 00" },
    // Another sender's select pair may be in the amplifier's register now.
    { "after another sender spoke, the same parameter is selected again",
      { { 9, 5 }, { 9, 6 } },
      { false, true },
      "B0 63 01, B0 62 09, B0 06 05, B0 63 01, B0 62 09, B0 06 06" },
};

class VoiceTest : public ::testing::TestWithParam<VoiceCase>
{};
} // namespace

TEST_P (VoiceTest, SendsEachUnitWithTheSelectionItNeeds)
{
    const auto& c = GetParam();
    const juce::ScopedJuceInitialiser_GUI juce;
    RecordingPortService service;
    service.setPorts ({ "TAVRIN" });
    const auto output = service.openOutput ("id:TAVRIN");
    ScriptedWire wire;
    // The script must be in place before the voice sends anything, since the arbiter reads it
    // during the turn itself.
    wire.othersSpokeBefore = c.othersSpokeBefore;
    AmplifierVoice voice (wire);

    for (const auto& [parameter, value] : c.changes)
        voice.sendChange (*output, parameter, value);

    EXPECT_EQ (sentBytes (service).joinIntoString (", "), c.expected);
    // The selection and its value must share a turn. If they were split, another sender could
    // select its own parameter in between and receive this value.
    EXPECT_EQ (wire.turn, c.changes.size()) << "one turn a change";
}

INSTANTIATE_TEST_SUITE_P (Changes, VoiceTest, ::testing::ValuesIn (voiceCases), testNameOf<VoiceCase>);

// The change before forgetSelection leaves parameter 0B selected, so the state that follows is
// sent by a voice that has already spoken on this port and must not rely on that selection.
TEST (Voice, AWholeStateIsOneTurnAndANewPortHasNothingSelected)
{
    const juce::ScopedJuceInitialiser_GUI juce;
    RecordingPortService service;
    service.setPorts ({ "TAVRIN" });
    const auto output = service.openOutput ("id:TAVRIN");
    ScriptedWire wire;
    AmplifierVoice voice (wire);
    AmplifierState split;
    // The two volumes differ so that swapped channels would show in the bytes.
    split.stereoMode = false;
    split.volumeCh1 = 3;
    split.volumeCh2 = 6;

    voice.sendChange (*output, Ch2Sensitivity, 6);
    voice.forgetSelection();
    voice.sendState (*output, split);

    auto expected = juce::StringArray ({ "B0 63 01", "B0 62 0B", "B0 06 06" });
    expected.addArray (splitState (3, 6));
    EXPECT_EQ (sentBytes (service).joinIntoString (", "), expected.joinIntoString (", "));
    // One turn for the single change and one for the whole state, however many messages the state
    // takes.
    EXPECT_EQ (wire.turn, 2u);
}

//==============================================================================
TEST (WireLock, TellsASenderWhenAnotherSpokeSinceItsLastTurn)
{
    const juce::TemporaryFile file;
    // Both locks are built on the same file, which is how one learns of the other's turns.
    WireLock first (file.getFile()), second (file.getFile());
    std::vector<bool> heard;
    const auto turn = [&heard] (WireLock& lock) { lock.speak ([&heard] (bool others) { heard.push_back (others); }); };

    turn (first);  // nobody known to have spoken before
    turn (first);  // its own turn was the last
    turn (second); // the first spoke last
    turn (first);  // the second spoke last
    // The very first turn hears true although nobody else has spoken: with no record of an earlier
    // turn, the lock gives the answer that makes a voice select its parameter again.
    EXPECT_EQ (heard, (std::vector<bool> { true, false, true, true }));
}

TEST (WireLock, NoTwoTurnsOverlapAcrossSenders)
{
    const juce::TemporaryFile file;
    // The count of turns in progress and the highest count seen. They are atomic because both
    // threads touch them, and must not themselves cause a data race if the lock lets two turns
    // overlap.
    std::atomic<int> speaking { 0 }, mostAtOnce { 0 };

    // Two senders' locks (two open files, as two processes have) from two threads.
    const auto sender = [&] {
        // Each thread builds its own lock, so exclusion has to come from the shared file and not
        // from a shared object.
        WireLock lock (file.getFile());

        for (int i = 0; i < 200; ++i)
            lock.speak ([&] (bool) {
                // Gives 1 when this turn is alone and 2 when the other sender is inside its turn
                // as well.
                const auto now = ++speaking;
                mostAtOnce = std::max (mostAtOnce.load(), now);
                // Gives the other thread a chance to run in the middle of the turn, which makes an
                // overlap more likely to be caught.
                std::this_thread::yield();
                --speaking;
            });
    };

    std::thread a (sender), b (sender);
    a.join();
    b.join();
    EXPECT_EQ (mostAtOnce.load(), 1);
}

//==============================================================================
namespace
{
using Status = LinkEngine::Status;

struct RuleCase
{
    const char* name;
    std::vector<const char*> atStart;
    const char* busy;   // a port that will not open at the start
    const char* picked; // a port the user picks after the start
    // Each step: the ports after it (nullptr: unchanged), what the system said,
    // and whether the busy port is let go first.
    struct Step
    {
        std::vector<const char*> ports;
        int reasons;
        bool release;
    };
    // An empty port list empties the system's list only when the reason is exactly "changed". With
    // any other reason it means that the ports stay as they were.
    std::vector<Step> steps;
    // The service's own log, with "open", "close" and "open-failed" followed by the port's name.
    // The test itself adds STATE after the events of a step that opened a port.
    const char* events; // from the first step on; STATE marks where the whole state is due
    // This can name a port that is no longer there, since a lost port may stay chosen while the
    // status says disconnected.
    const char* chosen;
    Status status;
};

// The reasons are flags and can be joined, as in "changed | retry".
constexpr int changed = PortChangeFollower::portsChanged;
constexpr int released = PortChangeFollower::subscriptionReleased;
constexpr int retry = PortChangeFollower::retry;

// A port found by the engine and one picked by hand follow different rules. The amplifier may
// return under another name: "TAVRIN 1" closes and "TAVRIN 2" is opened in its place. A
// hand-picked "Synth" stays chosen when unplugged, even with TAVRIN present, and is opened again
// only when "Synth" is back.
const RuleCase ruleCases[] = {
    { "the amplifier plugged in while no port is chosen",
      { "Synth" },
      nullptr,
      nullptr,
      { { { "Synth", "TAVRIN USB" }, changed, false } },
      "open TAVRIN USB, STATE",
      "TAVRIN USB",
      Status::working },
    { "another port plugged in while no port is chosen",
      { "Synth" },
      nullptr,
      nullptr,
      { { { "Synth", "Keys" }, changed, false } },
      "",
      "",
      Status::noAmplifier },
    { "the last port unplugged while none is chosen",
      { "Synth" },
      nullptr,
      nullptr,
      { { {}, changed, false } },
      "",
      "",
      Status::noPorts },
    { "the open amplifier switched off and on",
      { "Synth", "TAVRIN" },
      nullptr,
      nullptr,
      { { { "Synth" }, changed, false }, { { "Synth", "TAVRIN" }, changed, false } },
      "close TAVRIN, open TAVRIN, STATE",
      "TAVRIN",
      Status::working },
    { "the amplifier back under another name",
      { "TAVRIN 1" },
      nullptr,
      nullptr,
      { { {}, changed, false }, { { "Synth", "TAVRIN 2" }, changed, false } },
      "close TAVRIN 1, open TAVRIN 2, STATE",
      "TAVRIN 2",
      Status::working },
    { "other ports come and go while the amplifier is open",
      { "Synth", "TAVRIN" },
      nullptr,
      nullptr,
      { { { "Keys", "TAVRIN", "Drums" }, changed, false }, { { "TAVRIN" }, changed, false } },
      "",
      "TAVRIN",
      Status::working },
    { "the amplifier plugged in beside a port chosen by hand",
      { "Synth" },
      nullptr,
      "Synth",
      { { { "TAVRIN", "Synth" }, changed, false } },
      "",
      "Synth",
      Status::working },
    { "a port chosen by hand unplugged, with the amplifier there",
      { "Synth", "TAVRIN" },
      nullptr,
      "Synth",
      { { { "TAVRIN" }, changed, false } },
      "close Synth",
      "Synth",
      Status::disconnected },
    { "a port chosen by hand back by its name",
      { "Synth", "TAVRIN" },
      nullptr,
      "Synth",
      { { { "TAVRIN" }, changed, false }, { { "TAVRIN", "Synth" }, changed, false } },
      "close Synth, open Synth, STATE",
      "Synth",
      Status::working },
    { "a port that would not open, while other ports come and go, and nothing lets it go",
      { "TAVRIN" },
      "TAVRIN",
      nullptr,
      { { { "TAVRIN", "Synth" }, changed, false } },
      "",
      "TAVRIN",
      Status::openFailed },
    { "a port that would not open, released with the system's word",
      { "TAVRIN" },
      "TAVRIN",
      nullptr,
      { { {}, released, true } },
      "open TAVRIN, STATE",
      "TAVRIN",
      Status::working },
    { "a port that would not open, released without a word: the next retry opens it",
      { "TAVRIN" },
      "TAVRIN",
      nullptr,
      { { {}, retry, false }, { {}, retry, true } },
      "open-failed TAVRIN, open TAVRIN, STATE",
      "TAVRIN",
      Status::working },
    { "a port that would not open is not retried once it is gone",
      { "TAVRIN" },
      "TAVRIN",
      nullptr,
      { { { "Synth" }, changed | retry, false } },
      "",
      "TAVRIN",
      Status::disconnected },
};

class LinkRules : public ::testing::TestWithParam<RuleCase>
{};
} // namespace

TEST_P (LinkRules, FollowThePorts)
{
    const auto& c = GetParam();
    const juce::ScopedJuceInitialiser_GUI juce;
    RecordingPortService service;
    LinkEngine link (service);
    const auto names = [] (const std::vector<const char*>& list) {
        return juce::StringArray (list.data(), (int) list.size());
    };

    service.setPorts (names (c.atStart));

    // The port has to be busy before the first attempt to open it, or the case would start with a
    // working link.
    if (c.busy != nullptr)
        service.setBusy (c.busy);

    link.refresh();

    // Refresh can choose a port without opening it and leave the link pending. Choosing that same
    // port again is what opens it.
    if (link.getState() == LinkEngine::State::pending)
        link.choose (link.getChosenPort());

    if (c.picked != nullptr)
        for (const auto& port : link.getListedPorts())
            if (port.name == c.picked)
                link.choose (port);

    // Opening the first port is setup, so the expected events begin with the first step.
    service.events.clear();
    juce::StringArray events;

    for (const auto& step : c.steps)
    {
        // The port is let go before follow runs, so that this very step can succeed in opening it.
        if (step.release)
            service.setBusy (c.busy, false);

        if (! (step.ports.empty() && step.reasons != changed))
            service.setPorts (names (step.ports));

        const auto outcome = link.follow (step.reasons);
        // Collected step by step, so that STATE lands right after the open it belongs to and
        // before the events of the next step.
        events.addArray (service.events);
        service.events.clear();

        if (outcome.opened)
            events.add ("STATE");

        // A step that leaves an open port alone has an output but made no choice, so it must not
        // report an opening; otherwise the whole state would be sent again for nothing.
        EXPECT_EQ (outcome.opened, link.getOutput() != nullptr && outcome.chosen);
    }

    EXPECT_EQ (events.joinIntoString (", "), c.events);
    EXPECT_EQ (link.getChosenPort().name, c.chosen);
    EXPECT_EQ (link.getStatus(), c.status);
    // The old port must be closed before a new one is opened, even when the amplifier changes its
    // name.
    EXPECT_LE (service.mostOpenAtOnce, 1);
}

INSTANTIATE_TEST_SUITE_P (Rules, LinkRules, ::testing::ValuesIn (ruleCases), testNameOf<RuleCase>);

// What the window-less modes leave unopened: a port the panel has open, or one
// whose stored settings cannot be trusted. It counts as set: nothing is tried
// again until the amplifier comes anew.
TEST (LinkRules, APortLeftToAnotherSenderIsNotOpenedUntilItComesAnew)
{
    const juce::ScopedJuceInitialiser_GUI juce;
    RecordingPortService service;
    LinkEngine link (service);
    juce::StringArray asked;
    // Captured by reference, so changing it later changes the answer mayOpen gives.
    bool leaveIt = true;
    link.mayOpen = [&] (const juce::MidiDeviceInfo& port) {
        asked.add (port.name);
        return ! leaveIt;
    };

    service.setPorts ({ "Synth", "TAVRIN" });
    link.refresh();
    EXPECT_FALSE (link.choose (link.getChosenPort()).opened);
    EXPECT_EQ (link.getStatus(), Status::working);
    EXPECT_FALSE (link.wantsRetry());

    leaveIt = false;
    service.setPorts ({ "Synth", "TAVRIN", "Keys" });
    // The permission is there now and all three reasons arrive together, yet the amplifier never
    // left the list, so mayOpen is not even asked.
    EXPECT_FALSE (link.follow (changed | released | retry).opened);

    // Switched off and on: a new device, which is asked about again.
    service.setPorts ({ "Synth" });
    // The engine has to see the list without the amplifier. Without this step the port would look
    // as if it had been there all along.
    link.follow (changed);
    service.setPorts ({ "Synth", "TAVRIN" });
    EXPECT_TRUE (link.follow (changed).opened);
    // Asked once for the first choice and once after the return; neither the new "Keys" port nor
    // the joined reasons caused another question.
    EXPECT_EQ (asked, juce::StringArray ({ "TAVRIN", "TAVRIN" }));
    EXPECT_TRUE (service.events.contains ("open TAVRIN"));
}
