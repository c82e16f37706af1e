#pragma once

#include "midi/MidiPortService.h"

#include <functional>

//==============================================================================
/**
    The program's arguments, as ProgramStart collects them, read and run as the
    mode they ask for. --help, --version, --apply and --background run here,
    without a window or a display; everything else opens the panel through
    `startPanel`, after naming on standard error each argument not understood.
*/
struct ProgramModes
{
    /** `arguments` leave out the program's name; returns the exit status. */
    static int run (const juce::StringArray& arguments, MidiPortService& ports, const std::function<int()>& startPanel);
};
