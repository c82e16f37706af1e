#include "app/Dunmorvel_TavrinApplication.h"
#include "app/ProgramModes.h"

JUCE_CREATE_APPLICATION_DEFINE (Dunmorvel_TavrinApplication)

// The modes without a window are chosen before the framework's application
// starts, which would need a display.
int main (int argc, char* argv[])
{
    juce::StringArray arguments;

    for (int i = 1; i < argc; ++i)
        arguments.add (juce::String::fromUTF8 (argv[i]));

    return ProgramModes::run (arguments, JuceMidiPortService::getInstance(), [argc, argv] {
        juce::JUCEApplicationBase::createInstance = &juce_CreateApplication;
#if JUCE_WINDOWS
        // The framework's Windows entry reads the command line from the system.
        return juce::JUCEApplicationBase::main();
#else
        return juce::JUCEApplicationBase::main (argc, (const char**) argv);
#endif
    });
}
