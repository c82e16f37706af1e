#pragma once

#include "midi/MidiPortService.h"

#include <juce_events/juce_events.h>

#include <functional>

//==============================================================================
/**
    main() of the program and of the test host: collects the arguments, runs the
    mode they ask for (ProgramModes), and opens the panel through the framework's
    application where they ask for none.

    The two differ only in what a Host holds.
*/
struct ProgramStart
{
    struct Host
    {
        MidiPortService& ports;

        /** Makes the application object; called only once the panel is to open. */
        juce::JUCEApplicationBase::CreateInstanceFunction createApplication;

        /** Offered each argument in turn, with all of them: returns how many from
            `index` on are the host's own, which the program then does not see.
            Left empty, every argument is the program's.
        */
        std::function<int (const juce::StringArray& arguments, int index)> takeOwnArguments;
    };

    /** Returns the exit status. */
    static int run (int argc, char* argv[], const Host& host);
};
