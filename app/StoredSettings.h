#pragma once

#include "app/SettingsProblem.h"
#include "link/AmplifierState.h"

//==============================================================================
/**
    The stored settings as the window-less modes read them: the user's file
    with the all-users files as its fallback, read afresh each time, without
    writing, moving or locking anything.

    Settings that cannot be trusted are never sent: a user file that cannot
    be read, or not whole (not a settings file, malformed, caught half written
    by an editor that saves in place), gives a problem instead, since the
    defaults are not the user's settings.
*/
struct StoredSettings
{
    AmplifierState values;
    SettingsProblem problem = SettingsProblem::none; ///< none, cannotRead or damaged
    juce::File file;                                 ///< the user's settings file

    bool canBeSent() const noexcept { return problem == SettingsProblem::none; }

    /** The problem in the store's wording; empty when there is none. */
    juce::String describeProblem() const { return describeSettingsProblem (problem, file.getFullPathName()); }

    static StoredSettings read();
};
