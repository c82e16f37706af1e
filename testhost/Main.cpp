// The program over simulated MIDI ports, for trying and testing it without an
// amplifier. Options:
//   --ports-file FILE   one port name per line, reread at start and on Refresh
//                       (the first 64 KiB of it)
//   --busy NAME         opening a port of that name fails (repeatable)
// Port events and every message sent are printed on standard output.

#include "app/Dunmorvel_TavrinApplication.h"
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

    void initialise (const juce::String& commandLine) override
    {
        const auto args = getCommandLineParameterArray();

        for (int i = 0; i + 1 < args.size(); ++i)
        {
            if (args[i] == "--ports-file")
                simulatedPorts().setPortsFile (juce::File::getCurrentWorkingDirectory().getChildFile (args[++i]));
            else if (args[i] == "--busy")
                simulatedPorts().addBusyPort (args[++i]);
        }

        Dunmorvel_TavrinApplication::initialise (commandLine);
    }
};

START_JUCE_APPLICATION (TestHostApplication)
