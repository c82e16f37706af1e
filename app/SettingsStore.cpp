#include "app/SettingsStore.h"

#include <algorithm>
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

// The parser's recursion is bounded by the number of tags, whatever the depth
// check makes of a document. A full file's entries stay below this bound, and it
// stays clear of the stack's end even in an unoptimised sanitizer build (which
// overflows at about 2,000 levels).
constexpr int maxLoadableTags = maxLoadableEntries + 256;

// The framework parses the first 8 KiB of an XML file on its own before the whole.
constexpr size_t firstXmlReadBytes = 8192;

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

// Binary properties: the magic number, a count, then each key and value as a
// NUL-terminated string.
int countBinaryEntries (const juce::MemoryBlock& data)
{
    int nuls = 0;

    for (size_t i = 8; i < data.getSize(); ++i)
        nuls += data[i] == 0 ? 1 : 0;

    return nuls / 2;
}

// The parser steps through UTF-8 in two ways that agree only on well-formed
// sequences; otherwise it can run past the end of its text.
bool isWellFormedUtf8 (const juce::uint8* text, size_t size)
{
    for (size_t i = 0; i < size;)
    {
        const auto lead = text[i];

        if (lead < 0x80)
        {
            ++i;
            continue;
        }

        const size_t extra = (lead & 0xe0) == 0xc0 ? 1 : (lead & 0xf0) == 0xe0 ? 2 : (lead & 0xf8) == 0xf0 ? 3 : 0;

        if (extra == 0 || i + extra >= size)
            return false;

        auto code = (juce::uint32) (lead & (0x7f >> (extra + 1)));

        for (size_t k = 1; k <= extra; ++k)
        {
            if ((text[i + k] & 0xc0) != 0x80)
                return false;

            code = (code << 6) | (juce::uint32) (text[i + k] & 0x3f);
        }

        // An overlong form could hide a '<' from the checks below.
        const juce::uint32 smallest[] = { 0, 0x80, 0x800, 0x10000 };

        if (code < smallest[extra] || code > 0x10ffff)
            return false;

        i += extra + 1;
    }

    return true;
}

// Text for the parser, in well-formed UTF-8: no document type declaration (the
// parser expands the entities one declares recursively and without limit, and
// reads any file it names), no processing instruction after the first tag (one
// followed by text inside an element sends the parser round in a loop for ever),
// and not so many tags that its recursion could go too deep.
bool isSafeXml (const char* text, size_t size)
{
    const auto* end = text + size;
    const char declaration[] = "<!DOCTYPE";

    if (std::search (text, end, declaration, declaration + sizeof (declaration) - 1) != end)
        return false;

    auto tags = 0;
    auto inElements = false;

    for (size_t i = 0; i + 1 < size; ++i)
    {
        if (text[i] != '<')
            continue;

        const auto next = text[i + 1];

        if (next == '?' && inElements)
            return false;

        inElements = inElements || (next != '?' && next != '!');

        if (++tags > maxLoadableTags)
            return false;
    }

    return true;
}

// A quick count of depth and entries; tags it misses (inside quotes or comments)
// are bounded by the tag count above.
bool isShallowXml (const char* text, size_t size)
{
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

bool isLoadableXml (const juce::MemoryBlock& data)
{
    const auto* bytes = static_cast<const juce::uint8*> (data.getData());
    const auto size = data.getSize();

    // Text with a UTF-16 byte order mark is converted before it is parsed.
    if (size > 2
        && (juce::CharPointer_UTF16::isByteOrderMarkBigEndian (bytes)
            || juce::CharPointer_UTF16::isByteOrderMarkLittleEndian (bytes)))
    {
        const auto text = juce::String::createStringFromData (bytes, (int) size);
        const auto* utf8 = text.toRawUTF8();
        const auto utf8Size = std::strlen (utf8);
        return isSafeXml (utf8, utf8Size) && isShallowXml (utf8, utf8Size);
    }

    // The parser's first read must not cut a character in two either.
    const auto cutsCharacter = size > firstXmlReadBytes && (bytes[firstXmlReadBytes] & 0xc0) == 0x80;
    const auto* text = static_cast<const char*> (data.getData());
    return isWellFormedUtf8 (bytes, size) && ! cutsCharacter && isSafeXml (text, size) && isShallowXml (text, size);
}

// The framework copies a value held as an element by writing the element on one
// line, and crashes on an element with children that follows text (it writes a
// line break that one line does not have).
bool isWritableOnOneLine (const juce::XmlElement& element)
{
    auto afterText = false;

    for (auto* child : element.getChildIterator())
    {
        if (child->isTextElement())
        {
            afterText = true;
            continue;
        }

        if ((afterText && child->getFirstChildElement() != nullptr) || ! isWritableOnOneLine (*child))
            return false;

        afterText = false;
    }

    return true;
}

bool hasWritableElementValues (const juce::File& file)
{
    if (const auto document = juce::parseXMLIfTagMatches (file, "PROPERTIES"))
        for (auto* entry : document->getChildIterator())
            if (auto* value = entry->getFirstChildElement(); value != nullptr && ! isWritableOnOneLine (*value))
                return false;

    return true;
}

// The store parses every value of the user file as XML when it saves it, so the
// values must be safe text too: binary strings are taken byte for byte, and
// character references can make any code point.
bool hasSafeValues (const juce::File& file)
{
    juce::PropertiesFile::Options options;
    options.doNotSave = true;
    juce::PropertiesFile loaded (file, options);

    for (const auto& value : loaded.getAllProperties().getAllValues())
    {
        // Counted in bytes: the framework's count of a string's UTF-8 stops at the
        // first character it cannot decode.
        const auto* text = value.toRawUTF8();
        const auto size = std::strlen (text);

        if (! isWellFormedUtf8 (reinterpret_cast<const juce::uint8*> (text), size) || ! isSafeXml (text, size))
            return false;

        // A value that is XML is saved as an element, and must be readable again.
        if (const auto element = juce::parseXML (value); element != nullptr && ! isWritableOnOneLine (*element))
            return false;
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
        return countBinaryEntries (data) <= maxLoadableEntries && hasSafeValues (file);

    if (hasMagic (data, "CPRP"))
    {
        juce::MemoryInputStream compressed (data, false);
        compressed.skipNextBytes (4);
        juce::GZIPDecompressorInputStream unzipped (compressed);
        juce::MemoryBlock plain;
        plain.append ("    ", 4);

        if (unzipped.readIntoMemoryBlock (plain, maxLoadableBytes + 1) > (size_t) maxLoadableBytes)
            return false;

        return countBinaryEntries (plain) <= maxLoadableEntries && hasSafeValues (file);
    }

    return isLoadableXml (data) && hasWritableElementValues (file) && hasSafeValues (file);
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
