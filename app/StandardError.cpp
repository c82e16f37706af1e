#include "app/StandardError.h"

#include <iostream>

juce::String StandardError::programName()
{
    return juce::File::getSpecialLocation (juce::File::currentExecutableFile).getFileNameWithoutExtension();
}

void StandardError::sayLine (const juce::String& line)
{
    // One write of the whole line, so that a line from another thread cannot cut into it.
    std::cerr << (programName() + ": " + line + "\n") << std::flush;
}
