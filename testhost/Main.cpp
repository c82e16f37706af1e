// The program over simulated MIDI ports, for trying and testing it without an
// amplifier. It takes the program's own options (--apply, --background, ...) and:
//   --ports-file FILE   one port name per line, reread at every listing and watched
//                       for edits (the first 64 KiB of it)
//   --busy NAME         opening a port of that name fails (repeatable)
// Port events and every message sent are printed on standard output.

#include "app/Dunmorvel_TavrinApplication.h"
#include "app/ProgramStart.h"
#include "testhost/SimulatedPortService.h"

#include <iostream>

namespace
{
SimulatedPortService& simulatedPorts()
{
    static SimulatedPortService ports (std::cout);
    return ports;
}

// Either option without its value is left to the program, which names it.
int takeHostOption (const juce::StringArray& arguments, int index)
{
    if (index + 1 >= arguments.size())
        return 0;

    if (arguments[index] == "--ports-file")
        simulatedPorts().setPortsFile (juce::File::getCurrentWorkingDirectory().getChildFile (arguments[index + 1]));
    else if (arguments[index] == "--busy")
        simulatedPorts().addBusyPort (arguments[index + 1]);
    else
        return 0;

    return 2;
}
} // namespace

int main (int argc, char* argv[])
{
    return ProgramStart::run (
        argc,
        argv,
        { simulatedPorts(),
          []() -> juce::JUCEApplicationBase* { return new Dunmorvel_TavrinApplication (simulatedPorts()); },
          takeHostOption });
}
