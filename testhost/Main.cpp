// The program over simulated MIDI ports, for trying and testing it without an
// amplifier. It takes the program's own options (--apply, --background, ...) and:
//   --ports-file FILE   one port name per line, reread at every listing and watched
//                       for edits (the first 64 KiB of it)
//   --busy NAME         opening a port of that name fails (repeatable)
// Port events and every message sent are printed on standard output.

#include "app/Dunmorvel_TavrinApplication.h"
#include "app/ProgramModes.h"
#include "testhost/SimulatedPortService.h"

#include <iostream>

namespace
{
SimulatedPortService& simulatedPorts()
{
    static SimulatedPortService ports (std::cout);
    return ports;
}
} // namespace

class TestHostApplication final : public Dunmorvel_TavrinApplication
{
public:
    TestHostApplication()
        : Dunmorvel_TavrinApplication (simulatedPorts())
    {}
};

JUCE_CREATE_APPLICATION_DEFINE (TestHostApplication)

int main (int argc, char* argv[])
{
    // The host's own options set up the ports; the rest are the program's.
    juce::StringArray arguments;

    for (int i = 1; i < argc; ++i)
    {
        const auto argument = juce::String::fromUTF8 (argv[i]);

        if (argument == "--ports-file" && i + 1 < argc)
            simulatedPorts().setPortsFile (
                juce::File::getCurrentWorkingDirectory().getChildFile (juce::String::fromUTF8 (argv[++i])));
        else if (argument == "--busy" && i + 1 < argc)
            simulatedPorts().addBusyPort (juce::String::fromUTF8 (argv[++i]));
        else
            arguments.add (argument);
    }

    return ProgramModes::run (arguments, simulatedPorts(), [argc, argv] {
        juce::JUCEApplicationBase::createInstance = &juce_CreateApplication;
#if JUCE_WINDOWS
        // The framework's Windows entry reads the command line from the system.
        return juce::JUCEApplicationBase::main();
#else
        return juce::JUCEApplicationBase::main (argc, (const char**) argv);
#endif
    });
}
