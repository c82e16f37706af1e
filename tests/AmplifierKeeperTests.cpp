#include "app/AmplifierKeeper.h"
#include "support/ExpectedState.h"
#include "support/PanelFixture.h"

#if ! JUCE_WINDOWS
#    include <sys/stat.h>
#endif

namespace
{
// A port opened, sent a whole state and closed.
juce::StringArray sentState (const juce::String& port, const juce::StringArray& state)
{
    juce::StringArray lines { "open " + port };
    lines.addArray (sentEvents (state));
    lines.add ("close " + port);
    return lines;
}

const juce::MidiDeviceInfo synth { "Synth A", "20:0" }, keys { "Keys", "21:0" };

struct Step
{
    const char* what;
    juce::Array<juce::MidiDeviceInfo> ports;
    bool panelOpen;
    std::vector<PanelFixture::Setting> settings; // written before the step, when given
    juce::StringArray expected;
};

// The ports are listed with identifiers of their own, so that a device back
// under the same name is a new port (a new identifier), as the system reports
// one switched off and on again, however quickly.
class AmplifierKeeperTest : public PanelFixture
{
public:
    void listPorts (const juce::Array<juce::MidiDeviceInfo>& listed)
    {
        ports.setListing (listed);
        ports.announceChange();
    }
};

// One run through a session's worth of changes: each step's ports, then what
// went to the wire.
TEST_F (AmplifierKeeperTest, SetsEachAmplifierThatAppearsAndNothingElse)
{
    const juce::MidiDeviceInfo amp { "TAVRIN USB MIDI", "24:0" }, ampAgain { "TAVRIN USB MIDI", "24:0#2" },
        ampBackWhileOpen { "TAVRIN USB MIDI", "24:0#3" }, second { "tavrin two", "25:0" };

    const std::vector<Step> steps {
        { "an amplifier there at the start",
          { synth, amp },
          false,
          { { "StereoMode", "0" }, { "VolumeCh1", "3" }, { "VolumeCh2", "6" } },
          sentState (amp.name, splitState (3, 6)) },
        { "a change that lists the same ports", { synth, amp }, false, {}, {} },
        { "another port coming", { synth, keys, amp }, false, {}, {} },
        { "a quick power cycle: the same name, a new port; the settings changed meanwhile",
          { synth, keys, ampAgain },
          false,
          { { "StereoMode", "1" }, { "VolumeMix", "8" } },
          sentState (amp.name, stereoState (8)) },
        { "the amplifier gone", { synth, keys }, false, {}, {} },
        { "back while the panel is open", { synth, ampBackWhileOpen }, true, {}, {} },
        { "the panel closed, the amplifier still there", { synth, ampBackWhileOpen, keys }, false, {}, {} },
        { "a second amplifier port after the first", { synth, ampBackWhileOpen, second }, false, {}, {} },
        { "the first gone: the second is now the amplifier",
          { synth, second },
          false,
          {},
          sentState (second.name, stereoState (8)) },
    };

    bool panelOpen = false;
    juce::StringArray reports;
    std::unique_ptr<AmplifierKeeper> keeper;

    for (const auto& step : steps)
    {
        SCOPED_TRACE (step.what);
        panelOpen = step.panelOpen;
        ports.events.clear();

        if (! step.settings.empty())
            writeSettings (userFile, step.settings);

        const auto listingsBefore = ports.listings;

        if (keeper == nullptr)
        {
            listPorts (step.ports);
            keeper = std::make_unique<AmplifierKeeper> (
                ports,
                [&panelOpen] (const juce::MidiDeviceInfo&) { return panelOpen; },
                [&reports] (const juce::String& line) { reports.add (line); },
                wire);
            ASSERT_TRUE (keeper->isWatching());
        }
        else
        {
            listPorts (step.ports);
        }

        // Until the keeper has listed the ports after the follower's wait for
        // them to settle, and its message loop has handled what that set off.
        const auto deadline = juce::Time::getMillisecondCounter() + 2000;

        while (ports.listings == listingsBefore && juce::Time::getMillisecondCounter() < deadline)
            juce::MessageManager::getInstance()->runDispatchLoopUntil (5);

        ASSERT_GT (ports.listings, listingsBefore) << "the ports were never listed";
        juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
        EXPECT_EQ (ports.events.joinIntoString ("\n"), step.expected.joinIntoString ("\n"));
    }

    EXPECT_EQ (reports.size(), 4) << reports.joinIntoString ("\n").toStdString();
}

#if ! JUCE_WINDOWS
// Nothing goes out that is not the user's, and a port that would not open is
// tried again while it stays listed: the system does not say when another
// program lets go of it.
TEST_F (AmplifierKeeperTest, SendsNothingFromUnreadableSettingsAndRetriesABusyPort)
{
    const juce::MidiDeviceInfo amp { "TAVRIN USB MIDI", "24:0" }, ampAgain { "TAVRIN USB MIDI", "24:0#2" };
    juce::StringArray reports;

    // A pipe at the path is never opened: it stands for any settings file that
    // cannot be read.
    userFile.getParentDirectory().createDirectory();
    ASSERT_EQ (::mkfifo (userFile.getFullPathName().toRawUTF8(), 0600), 0);

    listPorts ({ synth, amp });
    AmplifierKeeper keeper (
        ports,
        [] (const juce::MidiDeviceInfo&) { return false; },
        [&reports] (const juce::String& line) { reports.add (line); },
        wire);
    juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
    EXPECT_EQ (ports.events.joinIntoString ("\n"), "");
    ASSERT_EQ (reports.size(), 1);
    EXPECT_EQ (reports[0],
               "Settings file cannot be read, so nothing is saved over it: " + userFile.getFullPathName()
                   + "; nothing sent to TAVRIN USB MIDI");

    userFile.deleteFile();
    ports.setBusy (amp.name);
    listPorts ({ synth, ampAgain });
    juce::MessageManager::getInstance()->runDispatchLoopUntil (PortChangeFollower::settleMilliseconds + 250);
    EXPECT_EQ (ports.events.joinIntoString ("\n"), "open-failed " + amp.name);
    EXPECT_EQ (ports.askedToOpen, juce::StringArray ({ ampAgain.identifier })) << "the new port is the one tried";

    // Let go without a word from the system: the next retry sets it.
    ports.events.clear();
    ports.setBusy (amp.name, false);
    juce::MessageManager::getInstance()->runDispatchLoopUntil (PortChangeFollower::retryMilliseconds + 300);
    EXPECT_EQ (ports.events.joinIntoString ("\n"), sentState (ampAgain.name, stereoState (0)).joinIntoString ("\n"));

    // Set, it is not tried again: nothing runs while nothing is wrong.
    ports.events.clear();
    juce::MessageManager::getInstance()->runDispatchLoopUntil (PortChangeFollower::retryMilliseconds + 300);
    EXPECT_EQ (ports.events.joinIntoString ("\n"), "");
}
#endif
} // namespace
