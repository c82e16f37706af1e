#include "app/ProgramStart.h"

#include "app/ProgramModes.h"

int ProgramStart::run (int argc, char* argv[], const Host& host)
{
    juce::StringArray given, arguments;

    for (int i = 1; i < argc; ++i)
        given.add (juce::String::fromUTF8 (argv[i]));

    for (int i = 0; i < given.size();)
    {
        const auto taken = host.takeOwnArguments != nullptr ? host.takeOwnArguments (given, i) : 0;

        if (taken > 0)
            i += taken;
        else
            arguments.add (given[i++]);
    }

    // The modes without a window are chosen before the framework's application
    // starts, which would need a display.
    return ProgramModes::run (arguments, host.ports, [argc, argv, &host] {
        juce::JUCEApplicationBase::createInstance = host.createApplication;
#if JUCE_WINDOWS
        // The framework's Windows entry reads the command line from the system.
        return juce::JUCEApplicationBase::main();
#else
        return juce::JUCEApplicationBase::main (argc, (const char**) argv);
#endif
    });
}
