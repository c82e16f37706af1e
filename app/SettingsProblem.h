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

/** Why a save failed, as far as the system said. */
enum class SaveFailure
{
    unknown,       ///< the system's own words say it
    noSpace,       ///< the disk or the user's quota is full
    noPermission,  ///< the folder may not be written by the user
    readOnlyDisk,  ///< the file system is mounted read-only
    folderInPlace, ///< a folder stands where the file should be
    fileInPlace    ///< a file stands where its folder should be
};

/** What a failed system call's errno means for a save. */
SaveFailure saveFailureOfErrno (int error);

/** Why a save failed, in the user's words: the reason's own phrase, or failing
    one, the system's words.
*/
juce::String describeSaveFailure (SaveFailure failure, const juce::String& systemWords = {});

/** The one wording of a settings problem, with the file's path (for setAside,
    where it was kept) and for cannotSave why (describeSaveFailure), as the
    status line's tooltip and standard error say it.
*/
juce::String describeSettingsProblem (SettingsProblem problem, const juce::String& path, const juce::String& why = {});

/** A few words for the problem, without the path, where a line has room for
    little more: "settings not saved".
*/
juce::String summariseSettingsProblem (SettingsProblem problem);
