#include "app/ProgramModes.h"

#include "app/AmplifierKeeper.h"
#include "app/AmplifierSetter.h"
#include "app/CommandLine.h"
#include "app/Dunmorvel_TavrinApplication.h"
#include "app/StandardError.h"
#include "link/AmplifierVoice.h"
#include "link/LinkEngine.h"
#include "midi/AlsaPortWatch.h"
#include "platform/DirectoryWatch.h"
#include "platform/EndRequest.h"
#include "platform/InstanceLock.h"
#include "platform/ParentConsole.h"
#include "platform/TerminationSignals.h"
#include "platform/UserLock.h"
#include "platform/WireLock.h"

#include <iostream>

namespace
{
// The panel's lock is only looked at, never taken, so that a panel starting
// meanwhile always starts.
bool isPortOpenInPanel (MidiPortService& ports, const juce::MidiDeviceInfo& port)
{
    return InstanceLock (Dunmorvel_TavrinApplication::instanceLockName).holdsPort (ports.getMachineKey (port));
}

int apply (MidiPortService& ports)
{
    LinkEngine link (ports);
    AmplifierSetter::Decision decision;
    link.mayOpen = [&] (const juce::MidiDeviceInfo& port) {
        decision = AmplifierSetter::decide (port, isPortOpenInPanel (ports, port));
        return decision.result == AmplifierSetter::Result::toSend;
    };

    link.refresh();

    if (link.getState() != LinkEngine::State::pending)
    {
        StandardError::sayLine ("no amplifier port: no MIDI output port's name contains \"TAVRIN\"; nothing sent");
        return CommandLine::noAmplifier;
    }

    const auto port = link.getChosenPort();
    const auto outcome = link.choose (port);

    switch (decision.result)
    {
        case AmplifierSetter::Result::setByPanel:
            StandardError::sayLine (decision.line);
            return CommandLine::success;
        case AmplifierSetter::Result::settingsUntrusted:
            StandardError::sayLine (decision.line);
            return CommandLine::settingsUnreadable;
        case AmplifierSetter::Result::toSend:
            break;
    }

    if (auto* output = link.getOutput(); outcome.opened && output != nullptr)
    {
        AmplifierVoice (WireLock::machineWide()).sendState (*output, decision.values);
        return CommandLine::success;
    }

    StandardError::sayLine (AmplifierSetter::describeOpenFailed (port));
    return CommandLine::amplifierNotOpened;
}

//==============================================================================
/**
    The background mode's run: one per machine sets the amplifier, and another
    user's copy waits to take over; and the MIDI ports are followed once the
    sequencer can be opened, which at log-in may be a moment after the session
    starts (the seat's access to the sound devices comes when it comes).
*/
class BackgroundRun
{
public:
    explicit BackgroundRun (MidiPortService& portsToUse)
        : ports (portsToUse)
    {}

    /** The status to end with once the message loop has stopped. */
    int exitStatus = CommandLine::success;

    /** Returns an exit status, or -1 to go on in the message loop. */
    int start()
    {
        switch (machineLock.take())
        {
            case InstanceLock::Result::taken:
                startKeeper();
                return -1;
            case InstanceLock::Result::heldElsewhere:
                StandardError::sayLine (
                    "another user's --background keeps the amplifier set; this one waits to take over");
                // The holder's descriptor closes with it, however it ends.
                lockWatch = DirectoryWatch::watch (machineLock.getFile(), [this] { tryToTakeOver(); });
                return lockWatch != nullptr ? -1 : CommandLine::cannotRun;
            case InstanceLock::Result::unavailable:
                StandardError::sayLine (machineLock.getProblem());
                return CommandLine::cannotRun;
        }

        return CommandLine::cannotRun;
    }

private:
    void tryToTakeOver()
    {
        if (machineLock.take() != InstanceLock::Result::taken)
            return;

        StandardError::sayLine ("taking over from another user's --background");
        juce::MessageManager::callAsync ([this] { lockWatch.reset(); });
        startKeeper();
    }

    void startKeeper()
    {
        keeper = std::make_unique<AmplifierKeeper> (
            ports,
            [this] (const juce::MidiDeviceInfo& port) { return isPortOpenInPanel (ports, port); },
            StandardError::sayLine,
            WireLock::machineWide());

        if (keeper->isWatching())
        {
            if (waitingForSequencer)
                StandardError::sayLine ("the ALSA sequencer can be opened now; following the MIDI ports");

            waitingForSequencer = false;
            juce::MessageManager::callAsync ([this] { deviceWatch.reset(); });
            return;
        }

        keeper.reset();

        if (! waitingForSequencer)
        {
            waitingForSequencer = true;
            StandardError::sayLine (describeMissingSequencer());
        }

        watchDevices();
    }

    // The folder of the sound devices, or where it will appear.
    void watchDevices()
    {
        const juce::File sound ("/dev/snd");
        const auto folder = sound.isDirectory() ? sound : sound.getParentDirectory();

        if (deviceWatch == nullptr || folder != watchedFolder)
        {
            watchedFolder = folder;
            deviceWatch = DirectoryWatch::watch (folder, [this] {
                if (keeper == nullptr)
                    juce::MessageManager::callAsync ([this] {
                        if (keeper == nullptr)
                            startKeeper();
                    });
            });
        }

        if (deviceWatch == nullptr)
        {
            StandardError::sayLine ("cannot watch " + folder.getFullPathName() + " for the sequencer; ending");
            exitStatus = CommandLine::cannotRun;
            juce::MessageManager::getInstance()->stopDispatchLoop();
        }
    }

    static juce::String describeMissingSequencer()
    {
#if JUCE_LINUX
        const juce::File sequencer ("/dev/snd/seq");
        const auto problem = AlsaPortWatch::getLastProblem();

        if (! sequencer.exists())
            return "no ALSA sequencer (" + sequencer.getFullPathName()
                   + " is missing: sudo modprobe snd-seq); waiting for it";

        return "cannot open the ALSA sequencer " + sequencer.getFullPathName() + ": "
               + (problem.isNotEmpty() ? problem : juce::String ("unknown error")) + "; waiting until it can be opened";
#else
        return "cannot follow the MIDI ports; waiting until they can be followed";
#endif
    }

    MidiPortService& ports;
    // One background mode per machine sets the amplifier: two would send each
    // whole state twice, each user's own.
    InstanceLock machineLock { "tavrin-lumbrook-background.lock" };
    std::unique_ptr<DirectoryWatch> lockWatch, deviceWatch;
    juce::File watchedFolder;
    std::unique_ptr<AmplifierKeeper> keeper;
    bool waitingForSequencer = false;
};

// The setup program (resources/windows/NSIS.template.in) names both.
constexpr const char* backgroundLockName = "tavrin-lumbrook-background";
constexpr const char* backgroundEndEventName = "tavrin-lumbrook-background-end";

int keepInBackground (MidiPortService& ports)
{
    UserLock lock (backgroundLockName);

    switch (lock.take())
    {
        case UserLock::Result::heldElsewhere:
            StandardError::sayLine ("--background already runs for this user");
            return CommandLine::success;
        case UserLock::Result::unavailable:
            StandardError::sayLine (lock.getProblem());
            return CommandLine::cannotRun;
        case UserLock::Result::taken:
            break;
    }

    BackgroundRun run (ports);

    if (const auto status = run.start(); status >= 0)
        return status;

    // Log-off and shut-down end the run with SIGTERM or SIGHUP; nothing is left to
    // save. On Windows the setup program ends it through the event.
    auto* messageManager = juce::MessageManager::getInstance();
    const auto end = [messageManager] { messageManager->stopDispatchLoop(); };
    TerminationSignals signals (end);
    EndRequest endRequest (backgroundEndEventName, end);
    messageManager->runDispatchLoop();
    return run.exitStatus;
}
} // namespace

int ProgramModes::run (const juce::StringArray& arguments,
                       MidiPortService& ports,
                       const std::function<int()>& startPanel)
{
    const auto commandLine = CommandLine::parse (arguments);

    if (commandLine.writesToConsole())
        ParentConsole::attach();

    if (commandLine.problem.isNotEmpty())
    {
        StandardError::sayLine (commandLine.problem);
        return CommandLine::wrongUse;
    }

    switch (commandLine.mode)
    {
        case CommandLine::Mode::help:
            std::cout << CommandLine::usage (StandardError::programName()) << std::flush;
            return CommandLine::success;
        case CommandLine::Mode::version:
            std::cout << Dunmorvel_TavrinApplication::applicationName << " " << TAVRIN_VERSION_STRING << std::endl;
            return CommandLine::success;
        case CommandLine::Mode::panel:
        case CommandLine::Mode::apply:
        case CommandLine::Mode::background:
            break;
    }

    for (const auto& unknown : commandLine.unknownArguments)
        StandardError::sayLine ("unknown option " + unknown.quoted() + " ignored");

    if (commandLine.mode == CommandLine::Mode::panel)
        return startPanel();

    // The message loop the port watch and the signals are heard on; no display is
    // opened, since nothing here reaches the window system.
    const juce::ScopedJuceInitialiser_GUI juce;

    return commandLine.mode == CommandLine::Mode::apply ? apply (ports) : keepInBackground (ports);
}
