#pragma once

#include <juce_core/juce_core.h>

//==============================================================================
/** What is wrong with the user's settings file, if anything. */
enum class SettingsProblem
{
    none,
    cannotSave, ///< saving fails; tried again at the next change
    readOnly,   ///< its owner made it read-only, so it is not replaced
    cannotRead, ///< it cannot be read, so the defaults are used and it is never replaced
    setAside,   ///< it was not read whole and has been kept under another name
    damaged     ///< it was not read whole (the window-less modes leave it where it is)
};

/** The one wording of a settings problem, with the file's path (for setAside,
    where it was kept), as the status line and standard error say it.
*/
juce::String describeSettingsProblem (SettingsProblem problem, const juce::String& path);
