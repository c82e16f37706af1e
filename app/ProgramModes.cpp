#include "app/ProgramModes.h"

#include "app/AmplifierKeeper.h"
#include "app/AmplifierSetter.h"
#include "app/CommandLine.h"
#include "app/Dunmorvel_TavrinApplication.h"
#include "panel/AmplifierPort.h"
#include "platform/InstanceLock.h"
#include "platform/TerminationSignals.h"
#include "platform/UserLock.h"

#include <iostream>

namespace
{
juce::String programName()
{
    return juce::File::getSpecialLocation (juce::File::currentExecutableFile).getFileNameWithoutExtension();
}

void sayLine (const juce::String& line) { std::cerr << programName() << ": " << line << std::endl; }

// The panel's lock is only looked at, never taken, so that a panel starting
// meanwhile always starts.
bool isPanelOpen()
{
    return InstanceLock (Dunmorvel_TavrinApplication::instanceLockName)
        .isHeldElsewhere (Dunmorvel_TavrinApplication::applicationName);
}

int apply (MidiPortService& ports)
{
    if (isPanelOpen())
    {
        sayLine ("the panel is open and sets the amplifier; nothing sent");
        return CommandLine::success;
    }

    const auto amplifier = AmplifierPort::findFirst (ports.getOutputPorts());

    if (amplifier.identifier.isEmpty())
    {
        sayLine ("no amplifier port: no MIDI output port's name contains \"TAVRIN\"; nothing sent");
        return CommandLine::noAmplifier;
    }

    switch (const auto result = AmplifierSetter::setFromStoredSettings (ports, amplifier))
    {
        case AmplifierSetter::Result::sent:
            return CommandLine::success;
        case AmplifierSetter::Result::settingsUnreadable:
            sayLine (AmplifierSetter::describe (result, amplifier));
            return CommandLine::settingsUnreadable;
        case AmplifierSetter::Result::openFailed:
            sayLine (AmplifierSetter::describe (result, amplifier));
            return CommandLine::amplifierNotOpened;
    }

    return CommandLine::success;
}

int keepInBackground (MidiPortService& ports)
{
    UserLock lock ("tavrin-lumbrook-background");

    switch (lock.take())
    {
        case UserLock::Result::heldElsewhere:
            sayLine ("--background already runs for this user");
            return CommandLine::success;
        case UserLock::Result::unavailable:
            sayLine (lock.getProblem());
            return CommandLine::cannotRun;
        case UserLock::Result::taken:
            break;
    }

    AmplifierKeeper keeper (ports, isPanelOpen, sayLine);

    if (! keeper.isWatching())
    {
        sayLine ("cannot follow the MIDI ports (on Linux, the ALSA sequencer is missing: sudo modprobe snd-seq)");
        return CommandLine::cannotRun;
    }

    // Log-off and shut-down end the run with SIGTERM or SIGHUP; nothing is left to save.
    auto* messageManager = juce::MessageManager::getInstance();
    TerminationSignals signals ([messageManager] { messageManager->stopDispatchLoop(); });
    messageManager->runDispatchLoop();
    return CommandLine::success;
}
} // namespace

int ProgramModes::run (const juce::StringArray& arguments,
                       MidiPortService& ports,
                       const std::function<int()>& startPanel)
{
    const auto commandLine = CommandLine::parse (arguments);

    if (commandLine.problem.isNotEmpty())
    {
        sayLine (commandLine.problem);
        return CommandLine::wrongUse;
    }

    switch (commandLine.mode)
    {
        case CommandLine::Mode::help:
            std::cout << CommandLine::usage (programName()) << std::flush;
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
        sayLine ("unknown option " + unknown.quoted() + " ignored");

    if (commandLine.mode == CommandLine::Mode::panel)
        return startPanel();

    // The message loop the port watch and the signals are heard on; no display is
    // opened, since nothing here reaches the window system.
    const juce::ScopedJuceInitialiser_GUI juce;

    return commandLine.mode == CommandLine::Mode::apply ? apply (ports) : keepInBackground (ports);
}
