/*
 * Feeds SettingsFile::read with XML, binary and damaged content, and SettingsFile::write with
 * lists of entries, and checks what comes out of each. Small helpers build the input bytes from
 * key and value pairs, and tables of named cases drive the parameterised tests. The two directions
 * check each other: what a case reads is written and read again, and what a case writes must equal
 * the bytes made with JUCE's own XmlElement and then read back as the same entries. The limits on
 * entry count and file size have a test of their own, with generated content.
 */
#include "app/SettingsFile.h"
#include "support/PanelFixture.h"

#include <functional>
#include <optional>

namespace
{
using NamedCases::operator<<;

using Pairs = std::vector<std::pair<const char*, const char*>>;

// StringPairArray ignores the case of keys by default, and set() on a key already there replaces
// its value but keeps its place and first spelling. StereoMode=1 followed by stereomode=0 would
// thus give the single entry StereoMode=0.
juce::StringPairArray entries (const Pairs& list)
{
    juce::StringPairArray result;

    for (const auto& [key, value] : list)
        result.set (juce::String::fromUTF8 (key), juce::String::fromUTF8 (value));

    return result;
}

// Flattens the entries to "key=value" lines in their stored order, so that a comparison also
// notices a changed order or a key in another case, and a failure can print both sides.
juce::StringArray shown (const juce::StringPairArray& e)
{
    juce::StringArray result;

    for (int i = 0; i < e.size(); ++i)
        result.add (e.getAllKeys()[i] + "=" + e.getAllValues()[i]);

    return result;
}

juce::StringArray shown (const Pairs& list) { return shown (entries (list)); }

juce::String text (const juce::MemoryBlock& block)
{
    return juce::String::fromUTF8 ((const char*) block.getData(), (int) block.getSize());
}

// What JUCE 7.0.5's PropertiesFile::saveAsXml writes for these entries.
juce::MemoryBlock frameworkWrites (const juce::StringPairArray& e)
{
    juce::XmlElement document ("PROPERTIES");

    for (int i = 0; i < e.size(); ++i)
    {
        auto* entry = document.createNewChildElement ("VALUE");
        entry->setAttribute ("name", e.getAllKeys()[i]);

        // A value that parses as XML becomes a child element, and all others become the val
        // attribute. "<b>R&amp;B</b>" takes the first way; "3" and "<not xml" give a null pointer
        // and take the second. The entry owns the element after release().
        if (auto element = juce::parseXML (e.getAllValues()[i]))
            entry->addChildElement (element.release());
        else
            entry->setAttribute ("val", e.getAllValues()[i]);
    }

    juce::MemoryOutputStream out;
    document.writeTo (out, {});
    return out.getMemoryBlock();
}

// The body of the binary form: a count, then each key and value as zero-terminated UTF-8. Passing
// count makes the header disagree with the pairs that follow, as in the case with a count of -1
// and no pairs.
juce::MemoryBlock binary (const Pairs& list, std::optional<int> count = {})
{
    juce::MemoryOutputStream out;
    out.writeInt (count.value_or ((int) list.size()));

    for (const auto& [key, value] : list)
    {
        out.writeString (juce::String::fromUTF8 (key));
        out.writeString (juce::String::fromUTF8 (value));
    }

    return out.getMemoryBlock();
}

// The four magic bytes stay uncompressed in both forms, because they tell a reader whether the
// body after them is zipped.
juce::MemoryBlock withMagic (const char* magic, const juce::MemoryBlock& body, bool compressed)
{
    juce::MemoryOutputStream out;
    out.write (magic, 4);

    if (compressed)
    {
        // The compressor writes its last bytes when it is destroyed, so it has to go out of scope
        // before the block is taken from out below.
        juce::GZIPCompressorOutputStream zipped (out, 9);
        zipped << body;
    }
    else
    {
        out << body;
    }

    return out.getMemoryBlock();
}

// The size leaves out the string's terminating zero, so the content ends with its last character.
juce::MemoryBlock bytes (const juce::String& s) { return { s.toRawUTF8(), s.getNumBytesAsUTF8() }; }

juce::MemoryBlock xml (const juce::String& body)
{
    return bytes ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<PROPERTIES>\n" + body + "</PROPERTIES>\n");
}

const char* const four = "<VALUE name=\"VolumeMix\" val=\"3\"/><VALUE name=\"VolumeCh1\" val=\"7\"/>"
                         "<VALUE name=\"VolumeCh2\" val=\"10\"/><VALUE name=\"StereoMode\" val=\"0\"/>";

const Pairs fourRead = { { "VolumeMix", "3" }, { "VolumeCh1", "7" }, { "VolumeCh2", "10" }, { "StereoMode", "0" } };

//==============================================================================
struct FileCase
{
    const char* name;
    // A function, so that large content is built only when its case runs and not while the table
    // is initialised.
    std::function<juce::MemoryBlock()> content;
    // What read() must return: true only if nothing in the content had to be left out.
    bool whole;
    // The entries expected in order, also where whole is false, since entries that could be read
    // are kept.
    Pairs read;
};

// Drops bytes from the end; there must be at least that many. Cutting 3 from the binary case
// removes the last value "0", its zero and the zero after its key, so StereoMode is lost. Cutting
// 60 from the XML case removes the closing tag, all of StereoMode's element and the end of
// VolumeCh2's, which leaves two entries.
juce::MemoryBlock cut (juce::MemoryBlock block, size_t bytes)
{
    block.setSize (block.getSize() - bytes);
    return block;
}

juce::String repeated (const char* s, int n) { return juce::String::repeatedString (s, n); }

// Copies fourRead while it is initialised, so fourRead must stay defined above it in this file.
const FileCase fileCases[] = {
    { "attribute values", [] { return xml (four); }, true, fourRead },
    { "escaped markup in a value",
      [] { return xml ("<VALUE name=\"Note\" val=\"a &lt; b &amp; c\"/>"); },
      true,
      { { "Note", "a < b & c" } } },
    { "a value held as an element",
      [] { return xml ("<VALUE name=\"Note\">\n    <b>R&amp;B</b>\n  </VALUE>"); },
      true,
      { { "Note", "<b>R&amp;B</b>" } } },
    { "an element value is read as JUCE writes it on one line",
      [] { return xml ("<VALUE name=\"Note\"><x b='2'  a=\"&#233;\">t <y/>\n</x></VALUE>"); },
      true,
      { { "Note", "<x b=\"2\" a=\"&#233;\">t <y/></x>" } } },
    { "text held as a value",
      [] { return xml ("<VALUE name=\"Note\"> a &amp; b </VALUE>"); },
      true,
      { { "Note", " a & b " } } },
    { "tags in another case and a later key in another case",
      [] {
          return bytes ("<properties><value name=\"StereoMode\" val=\"1\"/>"
                        "<VALUE name=\"stereomode\" val=\"0\"/></properties>");
      },
      true,
      { { "StereoMode", "0" } } },
    { "UTF-16 with a byte order mark",
      [] {
          const auto utf16 = juce::String ("<PROPERTIES>") + four + "</PROPERTIES>";
          juce::MemoryOutputStream out;
          // writeShort puts the low byte first, so the mark becomes FF FE and announces
          // little-endian text. The loop below writes one unit for each character, which is enough
          // only because the text is plain ASCII.
          out.writeShort ((short) 0xfeff);

          for (auto c : utf16)
              out.writeShort ((short) c);

          return out.getMemoryBlock();
      },
      true,
      fourRead },
    { "entities declared in the document type",
      [] {
          return bytes ("<!DOCTYPE PROPERTIES [<!ENTITY split \"0\">]>"
                        "<PROPERTIES><VALUE name=\"StereoMode\" val=\"&split;\"/></PROPERTIES>");
      },
      true,
      { { "StereoMode", "0" } } },
    { "entities that expand a billion-fold",
      [] {
          // Each entity from a1 to a9 holds ten references to the one before it, so a9 stands for
          // 10^9 copies of "lol", about 3 GB of text. The reader has to give up on that value and
          // still keep the entry before it.
          juce::String declarations = "<!ENTITY a0 \"lol\">";

          for (int i = 1; i < 10; ++i)
              declarations << "<!ENTITY a" << i << " \""
                           << repeated (("&a" + juce::String (i - 1) + ";").toRawUTF8(), 10) << "\">";

          return bytes ("<!DOCTYPE PROPERTIES [" + declarations + "]><PROPERTIES><VALUE name=\"StereoMode\" val=\"0\"/>"
                        + "<VALUE name=\"Other\" val=\"&a9;\"/></PROPERTIES>");
      },
      false,
      { { "StereoMode", "0" } } },
    { "binary", [] { return withMagic ("PROP", binary (fourRead), false); }, true, fourRead },
    { "compressed binary", [] { return withMagic ("CPRP", binary (fourRead), true); }, true, fourRead },
    { "binary holding a control character",
      [] {
          // The bad entry comes first on purpose: it is left out, and the one after it is still
          // read.
          return withMagic ("PROP", binary ({ { "Other", "a\x01" }, { "StereoMode", "0" } }), false);
      },
      false,
      { { "StereoMode", "0" } } },
    { "binary cut short",
      [] { return cut (withMagic ("PROP", binary (fourRead), false), 3); },
      false,
      { { "VolumeMix", "3" }, { "VolumeCh1", "7" }, { "VolumeCh2", "10" } } },
    { "binary with a negative count", [] { return withMagic ("PROP", binary ({}, -1), false); }, false, {} },
    { "XML cut short", [] { return cut (xml (four), 60); }, false, { { "VolumeMix", "3" }, { "VolumeCh1", "7" } } },
    { "a raw '<' in a value",
      [] { return xml ("<VALUE name=\"VolumeMix\" val=\"3\"/><VALUE name=\"Other\" val=\"a<b\"/>"); },
      false,
      { { "VolumeMix", "3" } } },
    { "another document",
      [] { return bytes ("<SETTINGS><VALUE name=\"StereoMode\" val=\"0\"/></SETTINGS>"); },
      false,
      {} },
    { "not XML", [] { return bytes ("StereoMode=0"); }, false, {} },
    { "empty", [] { return juce::MemoryBlock(); }, true, {} },
    { "white space only", [] { return bytes (" \r\n\t"); }, true, {} },
    { "nested deeper than any value",
      [] {
          return xml ("<VALUE name=\"VolumeMix\" val=\"3\"/><VALUE name=\"StereoMode\" val=\"0\">"
                      + repeated ("<a>", 100000) + repeated ("</a>", 100000) + "</VALUE>");
      },
      false,
      { { "VolumeMix", "3" } } },
    { "a key over 2 KiB",
      [] {
          // 2049 is one byte more than 2 KiB, the smallest key that is too long.
          return xml ("<VALUE name=\"VolumeMix\" val=\"3\"/><VALUE name=\"" + repeated ("k", 2049) + "\" val=\"1\"/>");
      },
      false,
      { { "VolumeMix", "3" } } },
    { "a value over 2 KiB",
      [] {
          return xml ("<VALUE name=\"VolumeMix\" val=\"3\"/><VALUE name=\"Other\" val=\"" + repeated ("v", 2049)
                      + "\"/>");
      },
      false,
      { { "VolumeMix", "3" } } },
};

class SettingsFileKinds : public ::testing::TestWithParam<FileCase>
{};
} // namespace

TEST_P (SettingsFileKinds, ReadAsFarAsTheyCanBe)
{
    const auto& c = GetParam();
    const auto content = c.content();
    juce::StringPairArray read;

    EXPECT_EQ (SettingsFile::read (content.getData(), content.getSize(), read), c.whole);
    EXPECT_EQ (shown (read), shown (c.read));

    // What was read is written so that it reads back the same.
    const auto written = SettingsFile::write (read);
    juce::StringPairArray readAgain;
    // Has to succeed even where the first read returned false: entries saved from a damaged file
    // make a whole file again.
    EXPECT_TRUE (SettingsFile::read (written.getData(), written.getSize(), readAgain)) << text (written);
    EXPECT_EQ (shown (readAgain), shown (read));
}

INSTANTIATE_TEST_SUITE_P (Cases, SettingsFileKinds, ::testing::ValuesIn (fileCases), testNameOf<FileCase>);

TEST (SettingsFileLimits, EntriesAndBytesBeyondTheLimitsAreNotRead)
{
    // The number in each key keeps the keys distinct; equal keys would merge and the count would
    // come out too low.
    const auto manyEntries = [] (int count, int valueBytes) {
        juce::String body;

        for (int i = 0; i < count; ++i)
            body << "<VALUE name=\"Key" << i << "\" val=\"" << repeated ("v", valueBytes) << "\"/>\n";

        return xml (body);
    };

    for (const auto count : { 1024, 1025 })
    {
        const auto content = manyEntries (count, 1);
        juce::StringPairArray read;
        // At 1024 entries the content is still read whole. With 1025 the result is false, but the
        // first 1024 entries are there.
        EXPECT_EQ (SettingsFile::read (content.getData(), content.getSize(), read), count <= 1024);
        EXPECT_EQ (read.size(), 1024);
    }

    // Past 1 MiB, what the first MiB holds is read.
    const auto big = manyEntries (600, 2000);
    juce::StringPairArray read;
    // 600 entries are fewer than the 1024 allowed, so only the byte limit can stop the reading. An
    // entry takes about 2030 bytes, so some 516 of them fit into 1 MiB, which lies within the
    // bounds checked below.
    ASSERT_GT (big.getSize(), SettingsFile::maxFileBytes);
    EXPECT_FALSE (SettingsFile::read (big.getData(), big.getSize(), read));
    EXPECT_GT (read.size(), 500);
    EXPECT_LT (read.size(), 600);
    // An entry cut in two by the limit must be left out, not returned with a shortened value,
    // which would make this text too short.
    EXPECT_EQ (read.getAllValues().joinIntoString (""), repeated ("v", 2000 * read.size()));
}

//==============================================================================
namespace
{
struct WriteCase
{
    const char* name;
    Pairs entries;
};

const WriteCase writeCases[] = {
    { "the program's four values",
      { { "VolumeMix", "0" }, { "VolumeCh1", "0" }, { "VolumeCh2", "0" }, { "StereoMode", "1" } } },
    { "keys the program does not use, in order and case", { { "Zeta", "z" }, { "volumemix", "3" }, { "Alpha", "" } } },
    { "no entries", {} },
    { "markup and quotes", { { "Note", "a < b & c \"quoted\" 'single' > d" } } },
    { "characters beyond ASCII", { { "Notiz", "\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80" } } },
    { "line breaks and tabs", { { "Note", "a\tb\nc\rd\r\n" } } },
    { "punctuation", { { "C:\\path", "|*%~{}[]$#@!?=+_()-,.;:/\\`^" } } },
    // Past 60 characters the value goes onto a line of its own.
    { "keys just short of and long enough to wrap",
      { { "Key-of-fifty-two-characters-xxxxxxxxxxxxxxxxxxxxxxxx", "1" },
        { "Key-of-fifty-three-characters-xxxxxxxxxxxxxxxxxxxxxxx", "2" } } },
    { "a value held as an element", { { "Note", "<b>R&amp;B</b>" } } },
    { "an element with children, text and attributes",
      { { "Note", "<a x=\"1\" y=\"&lt;&#233;\"><b/>t<c>u</c><d><e/></d></a>" } } },
    { "an element with children after text", { { "Note", "<a>t<b><c/></b>u<d/></a>" } } },
    { "an element whose attributes wrap",
      { { "Note",
          "<a><b x=\"xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx\" y=\"1\" "
          "z=\"2\"/></a>" } } },
    { "a value that only starts like markup", { { "Note", "<not xml" } } },
};

class SettingsFileWriter : public ::testing::TestWithParam<WriteCase>
{};
} // namespace

TEST_P (SettingsFileWriter, WritesTheBytesTheFrameworkWrites)
{
    const auto e = entries (GetParam().entries);
    const auto written = SettingsFile::write (e);

    // Compared as text first for a readable failure message, then as raw bytes, since decoding to
    // a string can hide a difference.
    EXPECT_EQ (text (written), text (frameworkWrites (e)));
    EXPECT_TRUE (written == frameworkWrites (e));

    juce::StringPairArray read;
    EXPECT_TRUE (SettingsFile::read (written.getData(), written.getSize(), read));
    EXPECT_EQ (shown (read), shown (e));
}

INSTANTIATE_TEST_SUITE_P (Cases, SettingsFileWriter, ::testing::ValuesIn (writeCases), testNameOf<WriteCase>);

// Where the framework writes what XML refuses, or changes a value on its way back.
TEST (SettingsFileWriter, WritesOnlyWhatReadsBackTheSame)
{
    // frameworkWrites and written are fragments to look for in the two outputs, while readBack is
    // the full value after reading.
    struct Case
    {
        const char* value;
        const char* frameworkWrites;
        const char* written;
        const char* readBack;
    };

    // In the first case control characters are dropped, so the value comes back as "ab"; its
    // literal is split because \x01b would be taken as one hex number. In the second, an element
    // would come back with double quotes, so the value is written as an escaped attribute, which
    // keeps its single quotes.
    const Case cases[] = {
        { "a\x01"
          "b\x1f",
          "val=\"a&#1;b&#31;\"",
          "val=\"ab\"",
          "ab" },
        { "<x a='1'/>", "\r\n    <x a=\"1\"/>\r\n", "val=\"&lt;x a='1'/&gt;\"", "<x a='1'/>" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.value);
        const auto e = entries ({ { "Note", c.value } });
        const auto written = SettingsFile::write (e);
        juce::StringPairArray read;

        // Checks that the framework's output really differs in the way the case says, so that the
        // case doesn't outlive its reason.
        EXPECT_TRUE (text (frameworkWrites (e)).contains (c.frameworkWrites)) << text (frameworkWrites (e));
        EXPECT_TRUE (text (written).contains (c.written)) << text (written);
        EXPECT_TRUE (SettingsFile::read (written.getData(), written.getSize(), read));
        EXPECT_EQ (read["Note"], c.readBack);
    }
}
