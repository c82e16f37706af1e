#ifdef _WIN32
#    include <windows.h>
#endif

#include "app/SettingsStore.h"

#include "app/SettingsFile.h"
#include "app/SettingsProblem.h"
#include "link/AmplifierState.h"

#include <cstdlib>

#if ! JUCE_WINDOWS
#    include <cerrno>
#    include <cstring>
#    include <fcntl.h>
#    include <sys/stat.h>
#    include <unistd.h>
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
// An XDG base directory variable names absolute paths, separated by colons;
// anything else is ignored, and none at all gives the fallback.
juce::Array<juce::File> xdgFolders (const char* variable, const juce::File& fallback)
{
    const auto* value = std::getenv (variable);
    juce::Array<juce::File> folders;

    for (const auto& path :
         juce::StringArray::fromTokens (juce::String::fromUTF8 (value != nullptr ? value : ""), ":", ""))
        if (juce::File::isAbsolutePath (path))
            folders.addIfNotAlreadyThere (juce::File (path));

    if (folders.isEmpty())
        folders.add (fallback);

    return folders;
}
#endif

// Moves a file to the first of "NAME.unreadable", "NAME.unreadable-2", ... that
// holds nothing yet, so that no file set aside by an earlier run is ever replaced.
// Returns where it went, or nothing if it could not be moved.
juce::File setAside (const juce::File& file)
{
    for (int n = 1; n <= 1000; ++n)
    {
        const auto target = file.getSiblingFile (file.getFileName() + ".unreadable"
                                                 + (n > 1 ? "-" + juce::String (n) : juce::String()));

        if (! target.exists() && ! target.isSymbolicLink())
            return file.moveFileTo (target) ? target : juce::File();
    }

    return {};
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
// A rename is on the disk once the folder that holds it is.
bool flushFolder (const juce::File& folder)
{
    const auto fd = ::open (folder.getFullPathName().toRawUTF8(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);

    if (fd < 0)
        return false;

    const auto flushed = ::fsync (fd) == 0;
    const auto error = errno;
    ::close (fd);
    errno = error;
    return flushed;
}

// XDG's rule for user configuration: folders that the program makes are the user's alone.
void createPrivateFolder (const juce::File& folder)
{
    if (folder.isDirectory() || folder.getParentDirectory() == folder)
        return;

    createPrivateFolder (folder.getParentDirectory());
    ::mkdir (folder.getFullPathName().toRawUTF8(), 0700);
}
#endif

// The framework's file stream keeps only the system's words for a failure
// (strerror's on POSIX systems), so the few that have a reason of their own are
// recognised by those words.
SaveFailure streamFailureOf (const juce::String& systemWords)
{
#if ! JUCE_WINDOWS
    for (const auto error : { ENOSPC, EDQUOT, EACCES, EPERM, EROFS, EISDIR, ENOTDIR })
        if (systemWords == juce::String (std::strerror (error)))
            return saveFailureOfErrno (error);
#else
    juce::ignoreUnused (systemWords);
#endif
    return SaveFailure::unknown;
}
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

    // The all-users file is the administrator's: whatever it holds is used as far
    // as it can be read, and it is left as it is.
    loadAllUsersSettings (getCommonSettings (false)->getAllProperties());
    userSettings = getUserSettings();
    userSettings->addChangeListener (this);

    const auto userFile = getUserSettingsFile();

    switch (SettingsFile::load (userFile, userSettings->getAllProperties(), AmplifierState::keys()))
    {
        case SettingsFile::Reading::whole:
            break;

        // Not the user's to lose: the run goes on from the defaults and never
        // saves over it.
        case SettingsFile::Reading::impossible:
            userFileUnreadable = true;
            saveStatus = { SaveStatus::State::unreadable, userFile, {} };
            break;

        // What was read of a file set aside goes into a new one, at the next save.
        case SettingsFile::Reading::partly:
            if (const auto keptAs = setAside (userFile); keptAs != juce::File())
                saveStatus = { SaveStatus::State::setAside, keptAs, {} };
            else
                userFileKept = true;

            userSettings->setNeedsToBeSaved (true);
            break;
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
    const auto failed = [&file] (SaveFailure failure, const juce::String& systemWords = {}) {
        return SaveStatus { SaveStatus::State::failed, file, describeSaveFailure (failure, systemWords) };
    };

    if (userFileKept)
        return failed (SaveFailure::unknown, TRANS ("the damaged file there could not be moved aside"));

    if (userFileUnreadable)
        return { SaveStatus::State::unreadable, getUserSettingsFile(), {} };

#if JUCE_WINDOWS
    // A folder in the file's place is not ours to clear.
    if (file.isDirectory())
        return failed (SaveFailure::folderInPlace);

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

    // Written and flushed to the disk before it takes the file's place, and the
    // folder flushed after, so that neither a crash nor a power cut can leave an
    // empty or half-written file where the old one was.
    {
        juce::FileOutputStream out (temporary.getFile());

        if (out.openedOk())
        {
            out << SettingsFile::write (userSettings->getAllProperties());
            // fsync() on POSIX systems, FlushFileBuffers() on Windows.
            out.flush();
        }

        if (out.getStatus().failed())
            return failed (streamFailureOf (out.getStatus().getErrorMessage()), out.getStatus().getErrorMessage());
    }

#if JUCE_WINDOWS
    // A rename over the file, written through to the disk: unlike ReplaceFile(),
    // which the framework uses, it is meant to be atomic.
    if (! ::MoveFileExW (temporary.getFile().getFullPathName().toWideCharPointer(),
                         file.getFullPathName().toWideCharPointer(),
                         MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
    {
        const auto error = ::GetLastError();
        return failed (error == ERROR_ACCESS_DENIED                                  ? SaveFailure::noPermission
                       : error == ERROR_DISK_FULL || error == ERROR_HANDLE_DISK_FULL ? SaveFailure::noSpace
                                                                                     : SaveFailure::unknown,
                       TRANS ("it could not be replaced"));
    }
#else
    // An existing file keeps its mode; a new one is the user's alone.
    const auto temporaryPath = temporary.getFile().getFullPathName();

    if (::chmod (temporaryPath.toRawUTF8(), exists ? existing.st_mode & 07777 : 0600) != 0
        || ::rename (temporaryPath.toRawUTF8(), path.toRawUTF8()) != 0)
        return failed (saveFailureOfErrno (errno), std::strerror (errno));

    if (! flushFolder (file.getParentDirectory()))
        return failed (saveFailureOfErrno (errno), std::strerror (errno));

    // A save ended between its write and its rename (killed, or the power cut) leaves
    // its temporary file for good. juce::TemporaryFile names it "NAME_tempHEX.EXT":
    // HEX a random 32-bit number in lower case without leading zeros, followed, where
    // that name was taken, by a count from 2 (after "_" where HEX ends in a digit).
    // Only names of exactly that form, and only the user's own regular files, go.
    const auto isHex = [] (const juce::String& s) {
        return s.length() >= 1 && s.length() <= 8 && s.containsOnly ("0123456789abcdef")
               && (s == "0" || ! s.startsWithChar ('0'));
    };
    const auto isCount = [] (const juce::String& s) {
        return s.isNotEmpty() && s.containsOnly ("0123456789") && ! s.startsWithChar ('0') && s != "1";
    };
    const auto isTemporaryName = [&] (const juce::String& name) {
        const auto prefix = file.getFileNameWithoutExtension() + "_temp", suffix = file.getFileExtension();

        if (! name.startsWith (prefix) || ! name.endsWith (suffix)
            || name.length() <= prefix.length() + suffix.length())
            return false;

        const auto random = name.substring (prefix.length(), name.length() - suffix.length());

        for (int digits = 1; digits <= juce::jmin (8, random.length()); ++digits)
        {
            const auto hex = random.substring (0, digits), rest = random.substring (digits);

            if (isHex (hex)
                && (rest.isEmpty()
                    || (juce::CharacterFunctions::isDigit (hex.getLastCharacter())
                            ? rest.startsWithChar ('_') && isCount (rest.substring (1))
                            : isCount (rest))))
                return true;
        }

        return false;
    };

    for (const auto& leftover : file.getParentDirectory().findChildFiles (juce::File::findFiles, false, "*"))
    {
        struct stat info;
        const auto leftoverPath = leftover.getFullPathName();

        if (leftover != file && isTemporaryName (leftover.getFileName())
            && ::lstat (leftoverPath.toRawUTF8(), &info) == 0 && S_ISREG (info.st_mode) && info.st_uid == ::geteuid())
            ::unlink (leftoverPath.toRawUTF8());
    }
#endif

    return { SaveStatus::State::saved, file, {} };
}

void SettingsStore::changeListenerCallback (juce::ChangeBroadcaster*) { startTimer (saveDelayMilliseconds); }

void SettingsStore::timerCallback() { saveChanges(); }

juce::File SettingsStore::getUserSettingsFile()
{
#if JUCE_LINUX || JUCE_BSD
    return xdgFolders ("XDG_CONFIG_HOME", juce::File ("~/.config"))
        .getFirst()
        .getChildFile (settingsFolderName)
        .getChildFile ("DunmorvelTavrin.settings");
#else
    return frameworkOptions().getDefaultFile();
#endif
}

void SettingsStore::loadAllUsersSettings (juce::StringPairArray& entries)
{
    const auto files = getAllUsersSettingsFiles();

    // The first folder of XDG_CONFIG_DIRS that holds a key wins, so they are read
    // from the last.
    for (int i = files.size(); --i >= 0;)
        SettingsFile::load (files[i], entries, AmplifierState::keys());
}

juce::Array<juce::File> SettingsStore::getAllUsersSettingsFiles()
{
    juce::Array<juce::File> files;
#if JUCE_LINUX || JUCE_BSD
    for (const auto& folder : xdgFolders ("XDG_CONFIG_DIRS", juce::File ("/etc/xdg")))
        files.add (folder.getChildFile (settingsFolderName).getChildFile ("DunmorvelTavrin.settings"));
#else
    auto options = frameworkOptions();
    options.commonToAllUsers = true;
    files.add (options.getDefaultFile());
#endif
    return files;
}
