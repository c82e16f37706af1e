/*
 * Hands the command line, MIDI port service and application factory to ProgramStart.
 */
#include "app/Dunmorvel_TavrinApplication.h"
#include "app/ProgramStart.h"

int main (int argc, char* argv[])
{
    // Under --apply or --background the lambda is never called.
    return ProgramStart::run (argc,
                              argv,
                              { JuceMidiPortService::getInstance(),
                                []() -> juce::JUCEApplicationBase* { return new Dunmorvel_TavrinApplication(); },
                                {} });
}
