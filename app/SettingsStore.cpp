#include "app/SettingsStore.h"

#include <cstdlib>
#include <cstring>

namespace
{
const char* const settingsFolderName = "Dunmorvel";

// JUCE reads a properties file with a recursive XML parser and adds each entry
// with a linear search, so a file far beyond anything the program writes (four
// entries) could overflow the stack or take minutes to load. Such a file is not
// read at all.
constexpr juce::int64 maxLoadableBytes = 1024 * 1024;
constexpr int maxLoadableEntries = 1024;
constexpr int maxLoadableDepth = 32;

juce::PropertiesFile::Options frameworkOptions()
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

bool hasMagic (const juce::MemoryBlock& data, const char* magic)
{
    return data.getSize() >= 4 && std::memcmp (data.getData(), magic, 4) == 0;
}

// Binary properties: a count, then each key and value as a NUL-terminated string.
int countBinaryEntries (const juce::MemoryBlock& data)
{
    int nuls = 0;

    for (size_t i = 4; i < data.getSize(); ++i)
        nuls += data[i] == 0 ? 1 : 0;

    return nuls / 2;
}

bool isLoadableXml (const juce::MemoryBlock& data)
{
    const auto* text = static_cast<const char*> (data.getData());
    const auto size = data.getSize();
    int depth = 0, entries = 0;

    for (size_t i = 0; i + 1 < size; ++i)
    {
        if (text[i] != '<')
            continue;

        const auto next = text[i + 1];

        if (next == '/')
            --depth;
        else if (next != '?' && next != '!' && ++depth > maxLoadableDepth)
            return false;

        if (next == 'V' && ++entries > maxLoadableEntries)
            return false;

        // An empty element closes where it opens.
        for (auto j = i + 1; j < size && text[j] != '<'; ++j)
        {
            if (text[j] == '>')
            {
                if (text[j - 1] == '/')
                    --depth;

                break;
            }
        }
    }

    return true;
}

bool isLoadable (const juce::File& file)
{
    if (! file.existsAsFile())
        return true;

    if (file.getSize() > maxLoadableBytes)
        return false;

    juce::MemoryBlock data;

    if (! file.loadFileAsData (data))
        return true; // unreadable files are simply not loaded by the store

    if (hasMagic (data, "PROP")) // the framework's binary formats, plain and compressed
        return countBinaryEntries (data) <= maxLoadableEntries;

    if (hasMagic (data, "CPRP"))
    {
        juce::MemoryInputStream compressed (data, false);
        compressed.skipNextBytes (4);
        juce::GZIPDecompressorInputStream unzipped (compressed);
        juce::MemoryBlock plain;
        plain.append ("    ", 4);

        if (unzipped.readIntoMemoryBlock (plain, maxLoadableBytes + 1) > (size_t) maxLoadableBytes)
            return false;

        return countBinaryEntries (plain) <= maxLoadableEntries;
    }

    return isLoadableXml (data);
}

// Moves a file that is not to be loaded to the first of "NAME.unreadable",
// "NAME.unreadable-2", ... that holds nothing yet, so that no file set aside by an
// earlier run is ever replaced.
bool setAside (const juce::File& file)
{
    constexpr int maxSetAside = 1000;

    for (int n = 1; n <= maxSetAside; ++n)
    {
        const auto target = file.getSiblingFile (file.getFileName() + ".unreadable"
                                                 + (n > 1 ? "-" + juce::String (n) : juce::String()));

        if (! target.exists() && ! target.isSymbolicLink())
            return file.moveFileTo (target);
    }

    return false;
}
} // namespace

SettingsStore::~SettingsStore()
{
    // The user file still points at the fallback while it saves.
    closeFiles();
}

juce::PropertiesFile::Options SettingsStore::createOptions()
{
    auto options = frameworkOptions();

    // An absolute folder replaces the framework's, so that the user file lies
    // where getUserSettingsFile() says on every system.
    options.folderName = getUserSettingsFile().getParentDirectory().getFullPathName();
    return options;
}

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

void SettingsStore::configure()
{
    auto storageOptions = createOptions();
    const auto userFile = getUserSettingsFile();

    // A user file that cannot be loaded safely is kept beside the new one; the run
    // starts from the defaults and saves a fresh file as usual. One that cannot even
    // be moved is neither loaded nor overwritten: the run keeps its values in memory
    // only. (The store is pointed below the file itself, where nothing can exist.)
    if (! isLoadable (userFile) && ! setAside (userFile))
    {
        storageOptions.folderName = userFile.getFullPathName();
        storageOptions.doNotSave = true;
    }

    setStorageParameters (storageOptions);

    // The framework would take the all-users file from the same folder as the user
    // file; the fallback is the system-wide file, which the program never writes.
    const auto allUsersFile = getAllUsersSettingsFile();
    allUsersSettings = std::make_unique<juce::PropertiesFile> (isLoadable (allUsersFile) ? allUsersFile : juce::File(),
                                                               storageOptions);
    getUserSettings()->setFallbackPropertySet (allUsersSettings.get());
}
