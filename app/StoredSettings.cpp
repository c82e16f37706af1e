#include "app/StoredSettings.h"

#include "app/SettingsFile.h"
#include "app/SettingsStore.h"

StoredSettings StoredSettings::read()
{
    StoredSettings stored;
    stored.file = SettingsStore::getUserSettingsFile();

    juce::PropertySet allUsers (true), user (true);
    const auto allUsersFiles = SettingsStore::getAllUsersSettingsFiles();

    // The first folder that holds a key wins, as in the store.
    for (int i = allUsersFiles.size(); --i >= 0;)
        SettingsFile::load (allUsersFiles[i], allUsers.getAllProperties(), AmplifierState::keys());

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

    user.setFallbackPropertySet (&allUsers);
    stored.values = AmplifierState::read (user);
    return stored;
}
