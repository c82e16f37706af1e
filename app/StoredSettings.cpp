/*
 * Reads the all-users files and the user's file into two property sets and takes the amplifier's
 * values from the pair, noting a fault in the user's file.
 */
#include "app/StoredSettings.h"

#include "app/SettingsFile.h"
#include "app/SettingsStore.h"

StoredSettings StoredSettings::read()
{
    StoredSettings stored;
    stored.file = SettingsStore::getUserSettingsFile();

    juce::PropertySet allUsers (true), user (true);
    SettingsStore::loadAllUsersSettings (allUsers.getAllProperties());

    switch (SettingsFile::load (stored.file, user.getAllProperties(), AmplifierState::keys()))
    {
        case SettingsFile::Reading::whole:
            break;
        case SettingsFile::Reading::partly:
            stored.problem = SettingsProblem::damaged;
            break;
        case SettingsFile::Reading::impossible:
            stored.problem = SettingsProblem::cannotRead;
            break;
    }

    // Only a pointer is kept, so allUsers must outlive the lookups on the next line.
    user.setFallbackPropertySet (&allUsers);
    stored.values = AmplifierState::read (user);
    return stored;
}
