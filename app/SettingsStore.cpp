#ifdef _WIN32
#    include <windows.h>
#endif

#include "app/SettingsStore.h"

#include "app/SettingsFile.h"
#include "panel/PanelSettings.h"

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
// An XDG base directory variable names an absolute path; anything else is ignored.
juce::File xdgFolder (const char* variable, const juce::File& fallback)
{
    const auto* value = std::getenv (variable);
    const auto path = juce::String::fromUTF8 (value != nullptr ? value : "").upToFirstOccurrenceOf (":", false, false);

    return juce::File::isAbsolutePath (path) ? juce::File (path) : fallback;
}
#endif

enum class Reading
{
    whole,     // read whole, or there is none
    partly,    // not a settings file, or only read up to a fault
    impossible // there, but not a file that can be read (no permission, a pipe, a device)
};

// Reads a file once. Only a regular file is opened, without blocking, so that a
// pipe or a device at its path cannot hold up the start (or be disturbed by an
// open); a folder there is taken for no file, which no save can replace either.
Reading load (const juce::File& file, juce::StringPairArray& entries)
{
    juce::MemoryBlock data;

#if JUCE_WINDOWS
    if (! file.exists() || file.isDirectory())
        return Reading::whole;

    juce::FileInputStream in (file);

    if (! in.openedOk())
        return Reading::impossible;

    in.readIntoMemoryBlock (data, (ssize_t) SettingsFile::maxFileBytes + 1);
#else
    const auto path = file.getFullPathName();
    struct stat info;

    if (::stat (path.toRawUTF8(), &info) != 0)
        return errno == ENOENT || errno == ENOTDIR ? Reading::whole : Reading::impossible;

    if (S_ISDIR (info.st_mode))
        return Reading::whole;

    if (! S_ISREG (info.st_mode))
        return Reading::impossible;

    const auto fd = ::open (path.toRawUTF8(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);

    if (fd < 0)
        return Reading::impossible;

    // Whatever was put at the path since the look above is checked again.
    if (::fstat (fd, &info) != 0 || ! S_ISREG (info.st_mode))
    {
        ::close (fd);
        return Reading::impossible;
    }

    data.setSize (SettingsFile::maxFileBytes + 1);
    size_t size = 0;

    while (size < data.getSize())
    {
        const auto n = ::read (fd, static_cast<char*> (data.getData()) + size, data.getSize() - size);

        if (n < 0 && errno == EINTR)
            continue;

        if (n < 0)
        {
            ::close (fd);
            return Reading::impossible;
        }

        if (n == 0)
            break;

        size += (size_t) n;
    }

    ::close (fd);
    data.setSize (size);
#endif

    return SettingsFile::read (data.getData(), data.getSize(), entries, PanelSettings::keys()) ? Reading::whole
                                                                                               : Reading::partly;
}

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
} // namespace

SettingsStore::~SettingsStore()
{
    onSaveStatusChange = nullptr;
    saveChanges();

    if (userSettings != nullptr)
        userSettings->removeChangeListener (this);
}

void SettingsStore::configure (Access access)
{
    readOnly = access == Access::readOnly;

    // The framework's properties files only hold the values: each is given a file
    // below the program's own, where none can exist, and never saves.
    auto storageOptions = frameworkOptions();
    storageOptions.folderName = juce::File::getSpecialLocation (juce::File::currentExecutableFile).getFullPathName();
    storageOptions.doNotSave = true;
    setStorageParameters (storageOptions);

    // The all-users file is the administrator's: whatever it holds is used as far
    // as it can be read, and it is left as it is.
    load (getAllUsersSettingsFile(), getCommonSettings (false)->getAllProperties());
    userSettings = getUserSettings();
    userSettings->addChangeListener (this);

    const auto userFile = getUserSettingsFile();

    switch (load (userFile, userSettings->getAllProperties()))
    {
        case Reading::whole:
            break;

        // Not the user's to lose: the run goes on from the defaults and never
        // saves over it.
        case Reading::impossible:
            userFileUnreadable = true;
            saveStatus = { SaveStatus::State::unreadable, userFile, {} };
            break;

        // What was read of a file set aside goes into a new one, at the next save.
        case Reading::partly:
            // A run that only reads uses what it could, and leaves the file
            // for the panel to deal with.
            if (readOnly)
                break;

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

    if (readOnly || userSettings == nullptr || ! userSettings->needsToBeSaved())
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

    if (userFileUnreadable)
        return { SaveStatus::State::unreadable, getUserSettingsFile(), {} };

#if JUCE_WINDOWS
    // A folder in the file's place is not ours to clear.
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
            return failed (out.getStatus().getErrorMessage());
    }

#if JUCE_WINDOWS
    // A rename over the file, written through to the disk: unlike ReplaceFile(),
    // which the framework uses, it is meant to be atomic.
    if (! ::MoveFileExW (temporary.getFile().getFullPathName().toWideCharPointer(),
                         file.getFullPathName().toWideCharPointer(),
                         MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        return failed ("it could not be replaced");
#else
    // An existing file keeps its mode; a new one is the user's alone.
    const auto temporaryPath = temporary.getFile().getFullPathName();

    if (::chmod (temporaryPath.toRawUTF8(), exists ? existing.st_mode & 07777 : 0600) != 0
        || ::rename (temporaryPath.toRawUTF8(), path.toRawUTF8()) != 0)
        return failed (std::strerror (errno));

    if (! flushFolder (file.getParentDirectory()))
        return failed (std::strerror (errno));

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
