#include "app/SettingsStore.h"

#include "app/SettingsFile.h"
#include "panel/PanelSettings.h"

#include <cstdlib>

#if ! JUCE_WINDOWS
#    include <cerrno>
#    include <cstring>
#    include <sys/stat.h>
#endif

namespace
{
const char* const settingsFolderName = "Dunmorvel";

juce::PropertiesFile::Options frameworkOptions()
{
    juce::PropertiesFile::Options options;
    options.applicationName = "DunmorvelTavrin";
    options.filenameSuffix = ".settings";
    options.folderName = settingsFolderName;
    options.osxLibrarySubFolder = "Application Support";
    options.commonToAllUsers = false;
    options.ignoreCaseOfKeyNames = true;
    options.millisecondsBeforeSaving = -1;
    options.storageFormat = juce::PropertiesFile::storeAsXML;
    options.processLock = nullptr;
    return options;
}

#if JUCE_LINUX || JUCE_BSD
// An XDG base directory variable names an absolute path; anything else is ignored.
juce::File xdgFolder (const char* variable, const juce::File& fallback)
{
    const auto* value = std::getenv (variable);
    const auto path = juce::String::fromUTF8 (value != nullptr ? value : "").upToFirstOccurrenceOf (":", false, false);

    return juce::File::isAbsolutePath (path) ? juce::File (path) : fallback;
}
#endif

// Reads a file once: true if it was read whole, or there is none.
bool load (const juce::File& file, juce::StringPairArray& entries)
{
    if (! file.existsAsFile())
        return true;

    juce::FileInputStream in (file);
    juce::MemoryBlock data;

    if (! in.openedOk())
        return false;

    in.readIntoMemoryBlock (data, (ssize_t) SettingsFile::maxFileBytes + 1);
    return SettingsFile::read (data.getData(), data.getSize(), entries, PanelSettings::keys());
}

// Moves a file to the first of "NAME.unreadable", "NAME.unreadable-2", ... that
// holds nothing yet, so that no file set aside by an earlier run is ever replaced.
bool setAside (const juce::File& file)
{
    for (int n = 1; n <= 1000; ++n)
    {
        const auto target = file.getSiblingFile (file.getFileName() + ".unreadable"
                                                 + (n > 1 ? "-" + juce::String (n) : juce::String()));

        if (! target.exists() && ! target.isSymbolicLink())
            return file.moveFileTo (target);
    }

    return false;
}

// Where the user file is a symbolic link (into a repository of dotfiles, say), its
// target is replaced and the link stays.
juce::File linkTarget (juce::File file)
{
    for (int hops = 0; hops < 40 && file.isSymbolicLink(); ++hops)
        file = file.getLinkedTarget();

    return file;
}

#if ! JUCE_WINDOWS
// XDG's rule for user configuration: folders that the program makes are the user's alone.
void createPrivateFolder (const juce::File& folder)
{
    if (folder.isDirectory() || folder.getParentDirectory() == folder)
        return;

    createPrivateFolder (folder.getParentDirectory());
    ::mkdir (folder.getFullPathName().toRawUTF8(), 0700);
}
#endif
} // namespace

SettingsStore::~SettingsStore()
{
    onSaveStatusChange = nullptr;
    saveChanges();

    if (userSettings != nullptr)
        userSettings->removeChangeListener (this);
}

void SettingsStore::configure()
{
    // The framework's properties files only hold the values: each is given a file
    // below the program's own, where none can exist, and never saves.
    auto storageOptions = frameworkOptions();
    storageOptions.folderName = juce::File::getSpecialLocation (juce::File::currentExecutableFile).getFullPathName();
    storageOptions.doNotSave = true;
    setStorageParameters (storageOptions);

    load (getAllUsersSettingsFile(), getCommonSettings (false)->getAllProperties());
    userSettings = getUserSettings();
    userSettings->addChangeListener (this);

    // What was read of a file set aside goes into a new one.
    if (const auto userFile = getUserSettingsFile(); ! load (userFile, userSettings->getAllProperties()))
    {
        userFileKept = ! setAside (userFile);
        userSettings->setNeedsToBeSaved (true);
        startTimer (saveDelayMilliseconds);
    }
}

bool SettingsStore::saveChanges()
{
    stopTimer();

    if (userSettings == nullptr || ! userSettings->needsToBeSaved())
        return true;

    const auto status = writeUserFile();

    if (status.state == SaveStatus::State::saved)
        userSettings->setNeedsToBeSaved (false);

    const auto changed =
        status.state != saveStatus.state || status.file != saveStatus.file || status.reason != saveStatus.reason;
    saveStatus = status;

    if (changed && onSaveStatusChange != nullptr)
        onSaveStatusChange();

    return status.state == SaveStatus::State::saved;
}

// The new content is written beside the file and renamed over it, so that the file
// is never half written.
SettingsStore::SaveStatus SettingsStore::writeUserFile()
{
    const auto file = linkTarget (getUserSettingsFile());
    const auto failed = [&file] (const juce::String& reason) {
        return SaveStatus { SaveStatus::State::failed, file, reason };
    };

    if (userFileKept)
        return failed ("the file there could not be moved aside");

#if JUCE_WINDOWS
    // The framework replaces the file with ReplaceFile, which under Wine moves a
    // folder in its place aside under a temporary name: the place is not ours to clear.
    if (file.isDirectory())
        return failed ("a folder is in its place");

    if (file.existsAsFile() && ! file.hasWriteAccess())
        return { SaveStatus::State::readOnly, file, {} };

    file.getParentDirectory().createDirectory();
#else
    const auto path = file.getFullPathName();
    struct stat existing;
    const auto exists = ::stat (path.toRawUTF8(), &existing) == 0;

    if (exists && S_ISREG (existing.st_mode) && (existing.st_mode & S_IWUSR) == 0)
        return { SaveStatus::State::readOnly, file, {} };

    createPrivateFolder (file.getParentDirectory());
#endif

    juce::TemporaryFile temporary (file);

    {
        juce::FileOutputStream out (temporary.getFile());

        if (out.openedOk())
        {
            out << SettingsFile::write (userSettings->getAllProperties());
            out.flush();
        }

        if (out.getStatus().failed())
            return failed (out.getStatus().getErrorMessage());
    }

#if JUCE_WINDOWS
    if (! temporary.overwriteTargetFileWithTemporary())
        return failed ("it could not be replaced");
#else
    // An existing file keeps its mode; a new one is the user's alone.
    const auto temporaryPath = temporary.getFile().getFullPathName();

    if (::chmod (temporaryPath.toRawUTF8(), exists ? existing.st_mode & 07777 : 0600) != 0
        || ::rename (temporaryPath.toRawUTF8(), path.toRawUTF8()) != 0)
        return failed (std::strerror (errno));
#endif

    return { SaveStatus::State::saved, file, {} };
}

void SettingsStore::changeListenerCallback (juce::ChangeBroadcaster*) { startTimer (saveDelayMilliseconds); }

void SettingsStore::timerCallback() { saveChanges(); }

juce::File SettingsStore::getUserSettingsFile()
{
#if JUCE_LINUX || JUCE_BSD
    return xdgFolder ("XDG_CONFIG_HOME", juce::File ("~/.config"))
        .getChildFile (settingsFolderName)
        .getChildFile ("DunmorvelTavrin.settings");
#else
    return frameworkOptions().getDefaultFile();
#endif
}

juce::File SettingsStore::getAllUsersSettingsFile()
{
#if JUCE_LINUX || JUCE_BSD
    return xdgFolder ("XDG_CONFIG_DIRS", juce::File ("/etc/xdg"))
        .getChildFile (settingsFolderName)
        .getChildFile ("DunmorvelTavrin.settings");
#else
    auto options = frameworkOptions();
    options.commonToAllUsers = true;
    return options.getDefaultFile();
#endif
}
