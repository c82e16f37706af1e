#pragma once

#include <juce_core/juce_core.h>

//==============================================================================
/**
    The program's lines on standard error, for whoever started it from a
    terminal, a script or a service manager that keeps its journal: each one
    line that begins with the program's name, the same on every system.
*/
struct StandardError
{
    /** The executable's name without its extension: "tavrin-lumbrook" on Linux
        and on Windows alike.
    */
    static juce::String programName();

    /** Writes "name: line" whole and at once, since the process may end right after. */
    static void sayLine (const juce::String& line);
};
