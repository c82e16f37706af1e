/*
 * Turns a failed save's errno, or a problem with the settings file, into translated words. An
 * errno becomes a SaveFailure, that becomes a short phrase, and the phrase can be passed on as the
 * bracketed reason in the full sentence. No state is kept between calls.
 */
#include "app/SettingsProblem.h"

#include <cerrno>

// An errno without a case of its own, such as EIO, gives unknown, which makes describeSaveFailure
// fall back on the system's words.
SaveFailure saveFailureOfErrno (int error)
{
    switch (error)
    {
        case ENOSPC:
#ifdef EDQUOT
        case EDQUOT:
#endif
            return SaveFailure::noSpace;
        case EACCES:
        case EPERM:
            return SaveFailure::noPermission;
        case EROFS:
            return SaveFailure::readOnlyDisk;
        case EISDIR:
            return SaveFailure::folderInPlace;
        case ENOTDIR:
            return SaveFailure::fileInPlace;
        default:
            break;
    }

    return SaveFailure::unknown;
}

juce::String describeSaveFailure (SaveFailure failure, const juce::String& systemWords)
{
    switch (failure)
    {
        case SaveFailure::noSpace:
            return TRANS ("no space left on the disk");
        case SaveFailure::noPermission:
            return TRANS ("no permission to write there");
        case SaveFailure::readOnlyDisk:
            return TRANS ("the disk is read-only");
        case SaveFailure::folderInPlace:
            return TRANS ("a folder is in the file's place");
        case SaveFailure::fileInPlace:
            return TRANS ("a file is in its folder's place");
        case SaveFailure::unknown:
            break;
    }

    return systemWords;
}

juce::String describeSettingsProblem (SettingsProblem problem, const juce::String& path, const juce::String& why)
{
    switch (problem)
    {
        case SettingsProblem::cannotSave:
            // The opening bracket belongs to the translated text and the closing one is added
            // here, so a translation must keep it. With why "disk full" and path "/a/b" the result
            // is "Settings cannot be saved (disk full): /a/b"; an empty why drops the brackets.
            return (why.isNotEmpty() ? TRANS ("Settings cannot be saved (") + why + "): "
                                     : TRANS ("Settings cannot be saved: "))
                   + path;
        case SettingsProblem::readOnly:
            return TRANS ("Settings not saved: the file is read-only. ") + path;
        case SettingsProblem::cannotRead:
            return TRANS ("Settings file cannot be read, so nothing is saved over it: ") + path;
        case SettingsProblem::setAside:
            return TRANS ("Settings file damaged; what could be read is used. It was kept as ") + path;
        case SettingsProblem::damaged:
            return TRANS ("Settings file damaged: it could not be read whole: ") + path;
        case SettingsProblem::none:
            break;
    }

    // Empty text stands for no problem, which StoredSettings::describeProblem relies on.
    return {};
}

juce::String summariseSettingsProblem (SettingsProblem problem)
{
    switch (problem)
    {
        // Both leave the changes unsaved, so they share a phrase; only describeSettingsProblem
        // tells them apart.
        case SettingsProblem::cannotSave:
        case SettingsProblem::readOnly:
            return TRANS ("settings not saved");
        case SettingsProblem::cannotRead:
            return TRANS ("settings file unreadable");
        case SettingsProblem::setAside:
            return TRANS ("settings file set aside");
        case SettingsProblem::damaged:
            return TRANS ("settings file damaged");
        case SettingsProblem::none:
            break;
    }

    return {};
}
