#include "app/SettingsStore.h"

#include <cstdlib>

namespace
{
const char* const settingsFolderName = "Dunmorvel";

#if JUCE_LINUX || JUCE_BSD
// An XDG base directory variable names an absolute path; anything else is ignored.
juce::File xdgFolder (const char* variable, const juce::File& fallback)
{
    const auto* value = std::getenv (variable);
    const auto path = juce::String::fromUTF8 (value != nullptr ? value : "").upToFirstOccurrenceOf (":", false, false);

    return juce::File::isAbsolutePath (path) ? juce::File (path) : fallback;
}
#endif
} // namespace

SettingsStore::~SettingsStore()
{
    // The user file still points at the fallback while it saves.
    closeFiles();
}

juce::PropertiesFile::Options SettingsStore::createOptions()
{
    juce::PropertiesFile::Options options;
    options.applicationName = "DunmorvelTavrin";
    options.filenameSuffix = ".settings";
    options.folderName = settingsFolderName;
    options.osxLibrarySubFolder = "Application Support";
    options.commonToAllUsers = false;
    options.ignoreCaseOfKeyNames = true;
    options.doNotSave = false;
    options.millisecondsBeforeSaving = 3000;
    options.storageFormat = juce::PropertiesFile::storeAsXML;
    options.processLock = nullptr;

#if JUCE_LINUX || JUCE_BSD
    // An absolute folder replaces the framework's home-relative one.
    options.folderName = getUserSettingsFile().getParentDirectory().getFullPathName();
#endif

    return options;
}

juce::File SettingsStore::getUserSettingsFile()
{
#if JUCE_LINUX || JUCE_BSD
    return xdgFolder ("XDG_CONFIG_HOME", juce::File ("~/.config"))
        .getChildFile (settingsFolderName)
        .getChildFile ("DunmorvelTavrin.settings");
#else
    auto options = createOptions();
    return options.getDefaultFile();
#endif
}

juce::File SettingsStore::getAllUsersSettingsFile()
{
#if JUCE_LINUX || JUCE_BSD
    return xdgFolder ("XDG_CONFIG_DIRS", juce::File ("/etc/xdg"))
        .getChildFile (settingsFolderName)
        .getChildFile ("DunmorvelTavrin.settings");
#else
    auto options = createOptions();
    options.commonToAllUsers = true;
    return options.getDefaultFile();
#endif
}

void SettingsStore::configure()
{
    const auto storageOptions = createOptions();
    setStorageParameters (storageOptions);

#if JUCE_LINUX || JUCE_BSD
    // The framework would look for the all-users file in /var; the fallback is
    // replaced by the system configuration folder's file, which is never written.
    allUsersSettings = std::make_unique<juce::PropertiesFile> (getAllUsersSettingsFile(), storageOptions);
    getUserSettings()->setFallbackPropertySet (allUsersSettings.get());
#endif
}
