#include "app/SettingsFile.h"

#include <expat.h>

#if JUCE_WINDOWS
#    include <juce_core/juce_core.h>
#else
#    include <cerrno>
#    include <fcntl.h>
#    include <sys/stat.h>
#    include <unistd.h>
#endif

#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace
{
constexpr auto whiteSpace = " \t\r\n";

bool isWhiteSpace (std::string_view text) { return text.find_first_not_of (whiteSpace) == std::string_view::npos; }

bool isXmlChar (juce::int64 c)
{
    return c == 0x9 || c == 0xa || c == 0xd || (c >= 0x20 && c <= 0xd7ff) || (c >= 0xe000 && c <= 0xfffd)
           || (c >= 0x10000 && c <= 0x10ffff);
}

// The character of UTF-8 text at i, or -1 where no well-formed one starts (an
// overlong form, a surrogate or a code point past U+10FFFF included).
juce::int64 nextChar (std::string_view text, size_t& i)
{
    const auto lead = (juce::uint8) text[i++];
    const int extra = lead < 0x80 ? 0 : lead < 0xc2 ? -1 : lead < 0xe0 ? 1 : lead < 0xf0 ? 2 : lead < 0xf5 ? 3 : -1;

    if (extra < 0 || i + (size_t) extra > text.size())
        return -1;

    juce::int64 c = extra == 0 ? lead : lead & (0x3f >> extra);

    for (int k = 0; k < extra; ++k)
    {
        const auto next = (juce::uint8) text[i + (size_t) k];

        if ((next & 0xc0) != 0x80)
            return -1;

        c = (c << 6) | (next & 0x3f);
    }

    constexpr juce::int64 smallest[] = { 0, 0x80, 0x800, 0x10000 };

    if (c < smallest[extra] || (c >= 0xd800 && c < 0xe000) || c > 0x10ffff)
        return -1;

    i += (size_t) extra;
    return c;
}

bool isXmlText (std::string_view text)
{
    for (size_t i = 0; i < text.size();)
        if (! isXmlChar (nextChar (text, i)))
            return false;

    return true;
}

juce::String toString (std::string_view text) { return juce::String::fromUTF8 (text.data(), (int) text.size()); }

// JUCE's escaping: its plain characters as they are, the markup characters by name,
// line breaks as they are in text, and everything else as a character reference.
// What XML cannot hold at all (control characters, even as references) is left out.
void escape (std::string& out, std::string_view text, bool inAttribute)
{
    for (size_t i = 0; i < text.size();)
    {
        const auto c = nextChar (text, i);

        if (! isXmlChar (c))
            continue;

        if (c < 0x80
            && (juce::CharacterFunctions::isLetterOrDigit ((char) c)
                || std::strchr (" .,;:-()_+=?!$#@[]/|*%~{}'\\", (int) c) != nullptr))
            out += (char) c;
        else if (c == '&')
            out += "&amp;";
        else if (c == '"')
            out += "&quot;";
        else if (c == '>')
            out += "&gt;";
        else if (c == '<')
            out += "&lt;";
        else if ((c == '\n' || c == '\r') && ! inAttribute)
            out += (char) c;
        else
            out += "&#" + std::to_string (c) + ";";
    }
}

struct Node
{
    std::string name, text; // a text node has no name
    std::vector<std::pair<std::string, std::string>> attributes;
    std::vector<Node> children;
    bool closed = false;
};

// As JUCE's XmlElement::writeElementAsText: with lines (indent >= 0), a child element
// on a line of its own unless it follows text, and attributes wrapped once a line's
// attributes pass 60 characters; without (indent < 0), all on one line.
void writeElement (std::string& out, const Node& element, int indent)
{
    const auto lines = indent >= 0;
    out.append ((size_t) std::max (indent, 0), ' ');
    out += "<" + element.name;
    size_t lineLength = 0;

    for (const auto& [name, value] : element.attributes)
    {
        if (lines && lineLength > 60)
        {
            out += "\r\n";
            out.append ((size_t) indent + (size_t) toString (element.name).length() + 1, ' ');
            lineLength = 0;
        }

        const auto start = out.size();
        out += " " + name + "=\"";
        escape (out, value, true);
        out += "\"";
        lineLength += out.size() - start;
    }

    if (element.children.empty())
    {
        out += "/>";
        return;
    }

    out += ">";
    auto afterText = false;

    for (const auto& child : element.children)
    {
        if (child.name.empty())
        {
            escape (out, child.text, false);
        }
        else
        {
            if (lines && ! afterText)
                out += "\r\n";

            writeElement (out, child, ! lines ? -1 : afterText ? 0 : indent + 2);
        }

        afterText = child.name.empty();
    }

    if (lines && ! afterText)
        out += "\r\n" + std::string ((size_t) indent, ' ');

    out += "</" + element.name + ">";
}

std::string oneLine (const Node& element)
{
    std::string text;
    writeElement (text, element, -1);
    return text;
}

// A document as JUCE's parser keeps it, text that is only white space dropped, up
// to the point where expat stops or the tree passes its limits. (Its depth is bound
// so that no file or value, however it nests, can take this code's recursion far.)
struct Tree
{
    explicit Tree (size_t maxLength)
        : limit (maxLength)
    {}

    void start (const char* name, const char** attributes)
    {
        flushText();
        auto& node = open.empty() ? root : open.back()->children.emplace_back();
        node.name = name;
        length += 2 * node.name.size() + 5;

        for (auto* a = attributes; *a != nullptr; a += 2)
            length += node.attributes.emplace_back (a[0], a[1]).first.size() + std::strlen (a[1]) + 4;

        open.push_back (&node);
        refused = refused || length > limit || open.size() > 512;
    }

    void end()
    {
        flushText();
        open.back()->closed = true;
        open.pop_back();
    }

    void characters (const char* s, int n)
    {
        text.append (s, (size_t) n);
        length += (size_t) n;
        refused = refused || length > limit;
    }

    void flushText()
    {
        if (! open.empty() && ! isWhiteSpace (text))
            open.back()->children.push_back ({ {}, text, {}, {}, true });

        text.clear();
    }

    Node root;
    std::vector<Node*> open;
    std::string text;
    size_t limit, length = 0;
    bool refused = false;
};

// Parsed whole, within the tree's limits (past them, the rest is passed over).
bool parse (std::string_view text, Tree& tree)
{
    const std::unique_ptr<XML_ParserStruct, void (*) (XML_Parser)> parser (XML_ParserCreate (nullptr), XML_ParserFree);

    if (parser == nullptr)
        return false;

    XML_SetUserData (parser.get(), &tree);
    XML_SetElementHandler (
        parser.get(),
        [] (void* t, const XML_Char* name, const XML_Char** attributes) {
            if (auto& builder = *static_cast<Tree*> (t); ! builder.refused)
                builder.start (name, attributes);
        },
        [] (void* t, const XML_Char*) {
            if (auto& builder = *static_cast<Tree*> (t); ! builder.refused)
                builder.end();
        });
    XML_SetCharacterDataHandler (parser.get(), [] (void* t, const XML_Char* s, int length) {
        if (auto& builder = *static_cast<Tree*> (t); ! builder.refused)
            builder.characters (s, length);
    });

    return XML_Parse (parser.get(), text.data(), (int) text.size(), XML_TRUE) == XML_STATUS_OK && ! tree.refused;
}

// JUCE saves a value that parses as XML as an element. Here only a value that is
// exactly an element written on one line is, so that it reads back unchanged.
std::optional<Node> asElement (const std::string& value)
{
    Tree tree (SettingsFile::maxTextBytes);

    if (value.size() > SettingsFile::maxTextBytes || value.rfind ("<", 0) != 0 || ! parse (value, tree)
        || oneLine (tree.root) != value)
        return {};

    return std::move (tree.root);
}

// One entry as JUCE writes it, with its line break.
std::string entryText (const std::string& key, const std::string& value)
{
    Node entry { "VALUE", {}, { { "name", key } }, {} };

    if (auto element = asElement (value))
        entry.children.push_back (std::move (*element));
    else
        entry.attributes.emplace_back ("val", value);

    std::string text;
    writeElement (text, entry, 2);
    return text + "\r\n";
}

// What a saved file holds around its entries.
const std::string_view documentStart = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n\r\n<PROPERTIES>\r\n";
const std::string_view documentEnd = "</PROPERTIES>\r\n";

// Adds entries as JUCE's properties do; false once past the limits. Those hold for
// the file that the entries will be saved as, so that it is read whole again: its
// exact size, with room for the program's own four entries, and the number of
// entries.
struct Entries
{
    Entries (juce::StringPairArray& entriesToFill, const juce::StringArray& ownKeysToUse)
        : entries (entriesToFill),
          ownKeys (ownKeysToUse)
    {
        for (int i = 0; i < entries.size(); ++i)
            fileSize += sizeOf (entries.getAllKeys()[i], entries.getAllValues()[i].toStdString());
    }

    bool add (std::string_view key, std::string_view value)
    {
        const auto name = toString (key);
        const auto index = entries.getAllKeys().indexOf (name, true);

        // A later key (in any case) replaces the value of an earlier one, which
        // keeps its own case.
        const auto savedKey = index >= 0 ? entries.getAllKeys()[index] : name;
        const auto replaced = index >= 0 ? sizeOf (savedKey, entries.getAllValues()[index].toStdString()) : 0;
        const auto newFileSize = fileSize - replaced + sizeOf (savedKey, std::string (value));

        if ((! isProgramsOwnFirstEntry (name, index) && ++count > SettingsFile::maxEntries)
            || newFileSize > maxFileSize)
            return false;

        entries.set (name, toString (value));
        fileSize = newFileSize;
        return true;
    }

    // Every file the program writes holds its own keys, so the first entry of each
    // does not count towards the limit: a file it saved at the limit is read whole.
    bool isProgramsOwnFirstEntry (const juce::String& name, int index) const
    {
        return index < 0 && ownKeys.contains (name, true);
    }

    static size_t sizeOf (const juce::String& key, const std::string& value)
    {
        return entryText (key.toStdString(), value).size();
    }

    static constexpr size_t maxFileSize = SettingsFile::maxFileBytes - 1024;
    juce::StringPairArray& entries;
    const juce::StringArray& ownKeys;
    int count = 0;
    size_t fileSize = documentStart.size() + documentEnd.size();
};

// The entries of a PROPERTIES document as JUCE's PropertiesFile reads them (tags in
// any case): each VALUE child of the root with a "name"; its value is its first
// child (text, or an element on one line) if it has one, else its "val".
bool readXml (std::string_view file, Entries& entries)
{
    Tree tree (2 * SettingsFile::maxFileBytes);
    const auto whole = parse (file, tree);
    const auto isTag = [] (const std::string& name, const char* tag) { return toString (name).equalsIgnoreCase (tag); };

    if (! isTag (tree.root.name, "PROPERTIES"))
        return false;

    for (const auto& entry : tree.root.children)
    {
        if (! entry.closed)
            return false;

        if (! isTag (entry.name, "VALUE"))
            continue;

        std::string key, value;

        for (const auto& [name, text] : entry.attributes)
        {
            if (name == "name")
                key = text;
            else if (name == "val")
                value = text;
        }

        if (! entry.children.empty())
            value = entry.children[0].name.empty() ? entry.children[0].text : oneLine (entry.children[0]);

        if (key.empty())
            continue;

        if (key.size() > SettingsFile::maxTextBytes || value.size() > SettingsFile::maxTextBytes
            || ! entries.add (key, value))
            return false;
    }

    return whole;
}

// JUCE's binary formats: a little-endian count, then each key and value in UTF-8,
// ended by a zero byte. Whole only if that is all there is, and all of it is text
// that XML can hold; an entry that is not is passed over.
bool readBinary (std::string_view data, Entries& entries)
{
    if (data.size() < 4)
        return false;

    const auto count = (int) juce::ByteOrder::littleEndianInt (data.data());
    size_t position = 4;
    auto whole = count >= 0;

    const auto next = [&] (std::string_view& text) {
        const auto end = data.find ('\0', position);
        text = data.substr (position, end - position);
        position = end + 1;
        return end != std::string_view::npos;
    };

    for (int i = 0; i < count; ++i)
    {
        std::string_view key, value;

        if (! next (key) || ! next (value))
            return false;

        if (key.size() > SettingsFile::maxTextBytes || value.size() > SettingsFile::maxTextBytes || ! isXmlText (key)
            || ! isXmlText (value))
            whole = false;
        else if (! key.empty() && ! entries.add (key, value))
            return false;
    }

    return whole && position == data.size();
}
} // namespace

bool SettingsFile::read (const void* data, size_t size, juce::StringPairArray& stored, const juce::StringArray& ownKeys)
{
    Entries entries { stored, ownKeys };
    const std::string_view file (static_cast<const char*> (data), std::min (size, maxFileBytes));
    const auto whole = size <= maxFileBytes;

    if (isWhiteSpace (file))
        return whole; // nothing to lose

    if (file.substr (0, 4) == "PROP")
        return readBinary (file.substr (4), entries) && whole;

    if (file.substr (0, 4) == "CPRP")
    {
        juce::MemoryInputStream compressed (file.data() + 4, file.size() - 4, false);
        juce::GZIPDecompressorInputStream unpacked (compressed);
        juce::MemoryOutputStream plain;
        plain.writeFromInputStream (unpacked, (juce::int64) maxFileBytes + 1);
        const std::string_view body (static_cast<const char*> (plain.getData()),
                                     std::min (plain.getDataSize(), maxFileBytes));

        return readBinary (body, entries) && whole && plain.getDataSize() <= maxFileBytes;
    }

    return readXml (file, entries) && whole;
}

juce::MemoryBlock SettingsFile::write (const juce::StringPairArray& entries)
{
    if (entries.size() == 0)
    {
        const std::string_view empty = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n\r\n<PROPERTIES/>\r\n";
        return { empty.data(), empty.size() };
    }

    std::string text (documentStart);

    for (int i = 0; i < entries.size(); ++i)
        text += entryText (entries.getAllKeys()[i].toStdString(), entries.getAllValues()[i].toStdString());

    text += documentEnd;
    return { text.data(), text.size() };
}

SettingsFile::Reading
SettingsFile::load (const juce::File& file, juce::StringPairArray& entries, const juce::StringArray& ownKeys)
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

    return SettingsFile::read (data.getData(), data.getSize(), entries, ownKeys) ? Reading::whole : Reading::partly;
}
