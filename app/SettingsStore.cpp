#include "app/SettingsStore.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#if ! JUCE_WINDOWS
#    include <sys/stat.h>
#endif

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

// The program's keys and values are a few characters long. The framework's
// parser builds a text or an attribute a character at a time, in time that grows
// with the square of its length (a megabyte of character references takes
// minutes and gigabytes of memory), and it parses each value again when it saves.
constexpr size_t maxLoadableValueBytes = 2048;

// No text or tag may be longer than an entry that the framework writes: a key and
// a value, each at most six times as long once escaped.
constexpr size_t maxLoadableRunBytes = 2 * 6 * maxLoadableValueBytes + 256;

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
    // The store saves by itself (see SettingsStore::saveChanges), so that it can
    // keep the file's permissions.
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

bool hasMagic (const juce::MemoryBlock& data, const char* magic)
{
    return data.getSize() >= 4 && std::memcmp (data.getData(), magic, 4) == 0;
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

// Counted in bytes: the framework's count of a string's UTF-8 stops at the first
// character it cannot decode. (Its comparison of keys ignoring case reads past the
// end of one that is not well formed.)
bool isWellFormedUtf8 (const juce::String& text)
{
    const auto* bytes = text.toRawUTF8();
    return isWellFormedUtf8 (reinterpret_cast<const juce::uint8*> (bytes), std::strlen (bytes));
}

// Every '&' in text for the parser starts a reference it reads safely: one of the
// five named ones, or a character's number in decimal or hexadecimal, ended by
// ';'. It reads past the end of its text after a number left unfinished, and
// re-reads what a malformed one gives as markup.
bool hasOnlyWellFormedReferences (const char* text, size_t size)
{
    const auto* end = text + size;

    for (const auto* amp = std::find (text, end, '&'); amp != end; amp = std::find (amp + 1, end, '&'))
    {
        const juce::String rest (juce::CharPointer_UTF8 (amp + 1), juce::CharPointer_UTF8 (std::min (amp + 16, end)));
        const auto semicolon = rest.indexOfChar (';');
        const auto name = rest.substring (0, semicolon);

        if (semicolon < 0)
            return false;

        if (name == "amp" || name == "quot" || name == "apos" || name == "lt" || name == "gt")
            continue;

        const auto hex = name.startsWith ("#x") || name.startsWith ("#X");
        const auto digits = name.substring (hex ? 2 : 1);
        const auto value = hex ? (juce::int64) digits.getHexValue64() : digits.getLargeIntValue();

        if (! name.startsWithChar ('#') || digits.isEmpty() || digits.length() > (hex ? 8 : 12)
            || ! digits.containsOnly (hex ? "0123456789abcdefABCDEF" : "0123456789") || value < 1 || value > 0x10ffff)
            return false;
    }

    return true;
}

// Text for the parser, in well-formed UTF-8: no document type declaration (the
// parser expands the entities one declares recursively and without limit, and
// reads any file it names), no processing instruction after the first tag (one
// followed by text inside an element sends the parser round in a loop for ever),
// not so many tags that its recursion could go too deep, and no text or tag
// longer than an entry may be.
bool isSafeXml (const char* text, size_t size, int reserve = 0)
{
    const auto* end = text + size;
    const char declaration[] = "<!DOCTYPE";

    if (std::search (text, end, declaration, declaration + sizeof (declaration) - 1) != end)
        return false;

    auto tags = 0;
    auto inElements = false;
    size_t lastTag = 0;

    for (size_t i = 0; i < size; ++i)
    {
        if (i - lastTag > maxLoadableRunBytes)
            return false;

        if (text[i] != '<' || i + 1 == size)
            continue;

        lastTag = i;

        const auto next = text[i + 1];

        if (next == '?' && inElements)
            return false;

        inElements = inElements || (next != '?' && next != '!');

        if (++tags > maxLoadableTags - reserve)
            return false;
    }

    return true;
}

// A quick count of depth and entries; tags it misses (inside quotes or comments)
// are bounded by the tag count above.
bool isShallowXml (const char* text, size_t size, int reserve = 0)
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

        if (next == 'V' && ++entries > maxLoadableEntries - reserve)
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

juce::XmlElement::TextFormat oneLine() { return juce::XmlElement::TextFormat().singleLine().withoutHeader(); }

// Whether the framework would break an element's attributes onto a new line, as it
// does once those before the last run past its line length of 60 (counted here as
// if every character needed the longest escape).
bool wrapsAttributes (const juce::XmlElement& element)
{
    size_t lineLength = 0;

    for (int i = 0; i + 1 < element.getNumAttributes(); ++i)
    {
        lineLength += 4 + std::strlen (element.getAttributeName (i).toRawUTF8())
                      + 6 * std::strlen (element.getAttributeValue (i).toRawUTF8());

        if (lineLength > 60)
            return true;
    }

    return false;
}

// The framework copies a value held as an element by writing the element on one
// line, and crashes on an element that follows text and would take a line break
// (children, or attributes long enough to wrap): it writes a line break that one
// line does not have.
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

        if ((afterText && (child->getFirstChildElement() != nullptr || wrapsAttributes (*child)))
            || ! isWritableOnOneLine (*child))
            return false;

        afterText = false;
    }

    return true;
}

// The store parses every value of the user file as XML when it saves it, so a
// value must be safe text too: binary strings are taken byte for byte, and
// character references can make any code point.
bool isSafeValue (const juce::String& value)
{
    // Counted in bytes: the framework's count of a string's UTF-8 stops at the
    // first character it cannot decode.
    const auto* text = value.toRawUTF8();
    const auto size = std::strlen (text);

    if (size > maxLoadableValueBytes || ! isWellFormedUtf8 (reinterpret_cast<const juce::uint8*> (text), size)
        || ! isSafeXml (text, size))
        return false;

    // Text with no '<' is no markup, whatever its '&'s.
    if (std::strchr (text, '<') != nullptr && ! hasOnlyWellFormedReferences (text, size))
        return false;

    // A value that is XML is saved as an element, and must be readable again: as
    // the element written on one line, which may be longer than the value.
    const auto element = juce::parseXML (value);

    return element == nullptr
           || (isWritableOnOneLine (*element)
               && std::strlen (element->toString (oneLine()).toRawUTF8()) <= maxLoadableValueBytes);
}

// The entries of a file as the framework keeps them: in the order they first
// appear, a later one with the same key (in any case) replacing the value. (The
// framework's own list finds each key by a linear search.)
struct Entries
{
    void set (const juce::String& key, const juce::String& value)
    {
        const auto found = positions.emplace (key.toUpperCase().toStdString(), inOrder.size());

        if (found.second)
            inOrder.emplace_back (key, value);
        else
            inOrder[found.first->second].second = value;
    }

    std::unordered_map<std::string, size_t> positions;
    std::vector<std::pair<juce::String, juce::String>> inOrder;
};

// A NUL-terminated string as the framework reads it, or false once it is longer
// than any key or value may be.
bool readString (juce::InputStream& in, juce::String& result)
{
    juce::MemoryOutputStream bytes;

    for (auto c = in.readByte(); c != 0; c = in.readByte())
    {
        if (bytes.getDataSize() == maxLoadableValueBytes)
            return false;

        bytes.writeByte (c);
    }

    result = bytes.toUTF8();
    return true;
}

// The framework's binary formats: a count, then each key and value as a
// NUL-terminated string, read through the same buffering as the framework reads
// them (a damaged compressed stream yields different bytes to different reads).
bool isLoadableBinary (juce::InputStream& input, Entries& entries)
{
    juce::BufferedInputStream in (input, 2048);
    const auto count = in.readInt();

    // The framework writes no negative count, and would read nothing after one.
    if (count < 0)
        return false;

    for (int i = 0; i < count && ! in.isExhausted(); ++i)
    {
        juce::String key, value;

        if (i >= maxLoadableEntries || ! readString (in, key) || ! readString (in, value)
            || in.getPosition() > maxLoadableBytes || ! isWellFormedUtf8 (key) || ! isSafeValue (value))
            return false;

        if (key.isNotEmpty())
            entries.set (key, value);
    }

    return true;
}

// Properties as XML, parsed once here as the framework will parse them. A file
// that does not parse as a settings document is not loaded either: the framework
// would start from nothing and replace it at the next save.
bool isLoadableXml (const juce::MemoryBlock& data, Entries& entries)
{
    const auto* bytes = static_cast<const juce::uint8*> (data.getData());
    const auto size = data.getSize();

    // Text with a UTF-16 byte order mark is converted before it is parsed.
    const auto isUtf16 = size > 2
                         && (juce::CharPointer_UTF16::isByteOrderMarkBigEndian (bytes)
                             || juce::CharPointer_UTF16::isByteOrderMarkLittleEndian (bytes));

    // The parser's first read must not cut a character in two either.
    if (! isUtf16
        && (! isWellFormedUtf8 (bytes, size)
            || (size > firstXmlReadBytes && (bytes[firstXmlReadBytes] & 0xc0) == 0x80)))
        return false;

    // Converted as the framework converts what it reads: from a stream's buffer,
    // which has room after the text. (From a block of the exact size, the
    // conversion of a byte order mark alone reads one byte past its end.)
    juce::MemoryOutputStream read;
    read.write (bytes, size);
    const auto text = read.toString();

    if (text.trim().isEmpty())
        return true; // nothing to lose

    const auto* utf8 = text.toRawUTF8();
    const auto utf8Size = std::strlen (utf8);

    if (! isSafeXml (utf8, utf8Size) || ! isShallowXml (utf8, utf8Size)
        || ! hasOnlyWellFormedReferences (utf8, utf8Size))
        return false;

    const auto document = juce::parseXMLIfTagMatches (text, "PROPERTIES");

    if (document == nullptr)
        return false;

    for (auto* entry : document->getChildWithTagNameIterator ("VALUE"))
    {
        const auto key = entry->getStringAttribute ("name");

        if (key.isEmpty())
            continue;

        if (std::strlen (key.toRawUTF8()) > maxLoadableValueBytes)
            return false;

        const auto* element = entry->getFirstChildElement();

        if (element != nullptr && ! isWritableOnOneLine (*element))
            return false;

        const auto value = element != nullptr ? element->toString (oneLine()) : entry->getStringAttribute ("val");

        if (! isSafeValue (value))
            return false;

        entries.set (key, value);
    }

    return true;
}

// A file is loaded only if the store, saving what it read and the entries a run
// adds (the panel's four values), writes a file that the next run loads too.
// Written as the framework writes it: values that are XML become elements, and
// everything else is escaped, so the file can differ in size, tags and depth.
bool savesLoadable (const Entries& entries)
{
    constexpr int addedEntries = 4;
    juce::XmlElement document ("PROPERTIES");

    for (const auto& [key, value] : entries.inOrder)
    {
        auto* entry = document.createNewChildElement ("VALUE");
        entry->setAttribute ("name", key);

        if (auto element = juce::parseXML (value))
            entry->addChildElement (element.release());
        else
            entry->setAttribute ("val", value);
    }

    juce::MemoryOutputStream file;
    document.writeTo (file, {});
    const auto* text = static_cast<const char*> (file.getData());
    const auto size = file.getDataSize();

    return size <= (size_t) maxLoadableBytes - addedEntries * 64 && isSafeXml (text, size, addedEntries)
           && isShallowXml (text, size, addedEntries);
}
} // namespace

bool SettingsStore::isLoadable (const juce::MemoryBlock& data)
{
    if (data.getSize() > (size_t) maxLoadableBytes)
        return false;

    Entries entries;
    auto loadable = false;

    if (hasMagic (data, "PROP") || hasMagic (data, "CPRP"))
    {
        juce::MemoryInputStream file (data, false);
        file.skipNextBytes (4);

        if (hasMagic (data, "PROP"))
        {
            loadable = isLoadableBinary (file, entries);
        }
        else
        {
            juce::SubregionStream subStream (&file, 4, -1, false);
            juce::GZIPDecompressorInputStream unzipped (subStream);
            loadable = isLoadableBinary (unzipped, entries);
        }
    }
    else
    {
        loadable = isLoadableXml (data, entries);
    }

    return loadable && savesLoadable (entries);
}

namespace
{
// Each file is read once for the checks; the framework reads it again only if it passes.
bool isLoadableFile (const juce::File& file)
{
    if (! file.existsAsFile())
        return true;

    if (file.getSize() > maxLoadableBytes)
        return false;

    juce::MemoryBlock data;

    if (! file.loadFileAsData (data))
        return true; // unreadable files are simply not loaded by the store

    return SettingsStore::isLoadable (data);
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

// Saving replaces the file with a new one. Where the user file is a symbolic link
// (into a repository of dotfiles, say), the new file replaces the link's target
// instead, beside it, and the link stays. The framework names its file after the
// application, so a target whose name it cannot form is saved over the link.
void saveThroughLinks (juce::PropertiesFile::Options& options, const juce::File& file)
{
    auto target = file;

    for (int hops = 0; hops < 40 && target.isSymbolicLink(); ++hops)
        target = target.getLinkedTarget();

    const auto name = target.getFileName();
    const auto dot = name.lastIndexOfChar ('.');

    if (target == file || target.isSymbolicLink() || dot <= 0)
        return;

    auto throughLink = options;
    throughLink.folderName = target.getParentDirectory().getFullPathName();
    throughLink.applicationName = name.substring (0, dot);
    throughLink.filenameSuffix = name.substring (dot + 1);

    if (juce::File::createLegalFileName (throughLink.applicationName) == throughLink.applicationName
        && throughLink.getDefaultFile() == target)
        options = throughLink;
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
    saveChanges();

    if (userSettings != nullptr)
        userSettings->removeChangeListener (this);

    // The user file still points at the fallback while it closes.
    closeFiles();
}

bool SettingsStore::saveChanges()
{
    stopTimer();

    if (userSettings == nullptr || ! userSettings->needsToBeSaved())
        return true;

#if JUCE_WINDOWS
    return userSettings->save();
#else
    // The framework writes a new file and renames it over the old one; the process's
    // file mode mask decides the new file's permissions. An existing file keeps its
    // own (as far as the framework's 0644 allows); a new one is the user's alone.
    const auto file = userSettings->getFile();
    struct stat existing;
    const auto keptMode =
        ::stat (file.getFullPathName().toRawUTF8(), &existing) == 0 ? (existing.st_mode & 0777) : 0600;

    createPrivateFolder (file.getParentDirectory());
    const auto previousMask = ::umask ((mode_t) (0777 & ~keptMode));
    const auto saved = userSettings->save();
    ::umask (previousMask);
    return saved;
#endif
}

void SettingsStore::changeListenerCallback (juce::ChangeBroadcaster*) { startTimer (saveDelayMilliseconds); }

void SettingsStore::timerCallback() { saveChanges(); }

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
    if (! isLoadableFile (userFile) && ! setAside (userFile))
    {
        storageOptions.folderName = userFile.getFullPathName();
        storageOptions.doNotSave = true;
    }
    else
    {
        saveThroughLinks (storageOptions, userFile);
    }

    setStorageParameters (storageOptions);

    // The framework would take the all-users file from the same folder as the user
    // file; the fallback is the system-wide file, which the program never writes.
    const auto allUsersFile = getAllUsersSettingsFile();
    allUsersSettings = std::make_unique<juce::PropertiesFile> (
        isLoadableFile (allUsersFile) ? allUsersFile : juce::File(), storageOptions);
    userSettings = getUserSettings();
    userSettings->setFallbackPropertySet (allUsersSettings.get());
    userSettings->addChangeListener (this);
}
