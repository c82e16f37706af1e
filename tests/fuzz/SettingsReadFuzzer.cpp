// Feeds arbitrary bytes, as the user's and the all-users settings files (see
// FuzzedSettingsFiles.h), through the settings reader in memory: the store's load
// checks, the framework's XML and binary readers entered as its properties files
// enter them, the fallback from the user's values to the all-users ones, the
// panel's reading and writing of its values, and the document the store saves.
// It checks that the values read are within what the panel accepts and that the
// saved document passes the checks and reads back to exactly them.
//
// The framework's properties file reads and writes only files, so the few lines
// of it that call its readers and its writer are repeated here over memory (from
// JUCE 7.0.5's juce_PropertiesFile.cpp). The end-to-end fuzzer runs the real
// store on real files.

#include "FuzzedSettingsFiles.h"

#include "panel/PanelSettings.h"

#include <cstdlib>

namespace
{
void require (bool condition, const char* what, const juce::String& detail = {})
{
    if (! condition)
    {
        std::fprintf (stderr, "%s %s\n", what, detail.toRawUTF8());
        std::abort();
    }
}

bool operator== (const PanelSettings& a, const PanelSettings& b)
{
    return a.stereoMode == b.stereoMode && a.volumeMix == b.volumeMix && a.volumeCh1 == b.volumeCh1
           && a.volumeCh2 == b.volumeCh2;
}

// The framework's XML reader reads a file through its input source: the first
// 8 KiB alone, then the whole. This is that source over memory.
struct MemorySource final : public juce::InputSource
{
    MemorySource (const void* d, size_t s)
        : data (d),
          size (s)
    {}

    juce::InputStream* createInputStream() override { return new juce::MemoryInputStream (data, size, false); }
    juce::InputStream* createInputStreamFor (const juce::String&) override { return nullptr; }
    juce::int64 hashCode() const override { return (juce::int64) size; }

    const void* data;
    size_t size;
};

const bool ignoreCaseOfKeyNames = SettingsStore::createOptions().ignoreCaseOfKeyNames;

// A user settings file as the store holds it: it knows whether a value changed.
struct Settings final : public juce::PropertySet
{
    Settings()
        : juce::PropertySet (ignoreCaseOfKeyNames)
    {}

    void propertyChanged() override { changed = true; }

    bool changed = false;
};

void loadBinary (juce::InputStream& input, juce::PropertySet& settings)
{
    juce::BufferedInputStream in (input, 2048);
    auto numValues = in.readInt();

    while (--numValues >= 0 && ! in.isExhausted())
    {
        auto key = in.readString();
        auto value = in.readString();

        if (key.isNotEmpty())
            settings.getAllProperties().set (key, value);
    }
}

// What the store does with a file: it checks it, and loads it if it passes.
bool load (const void* data, size_t size, juce::PropertySet& settings)
{
    if (! SettingsStore::isLoadable (juce::MemoryBlock (data, size)))
        return false;

    juce::MemoryInputStream file (data, size, false);
    const auto magicNumber = file.readInt();

    if (magicNumber == (int) juce::ByteOrder::makeInt ('C', 'P', 'R', 'P'))
    {
        juce::SubregionStream subStream (&file, 4, -1, false);
        juce::GZIPDecompressorInputStream gzip (subStream);
        loadBinary (gzip, settings);
    }
    else if (magicNumber == (int) juce::ByteOrder::makeInt ('P', 'R', 'O', 'P'))
    {
        loadBinary (file, settings);
    }
    else
    {
        juce::XmlDocument reader { juce::String() };
        reader.setInputSource (new MemorySource (data, size));

        if (const auto doc = reader.getDocumentElementIfTagMatches ("PROPERTIES"))
            for (auto* e : doc->getChildWithTagNameIterator ("VALUE"))
                if (const auto name = e->getStringAttribute ("name"); name.isNotEmpty())
                    settings.getAllProperties().set (
                        name,
                        e->getFirstChildElement() != nullptr ? e->getFirstChildElement()->toString (
                            juce::XmlElement::TextFormat().singleLine().withoutHeader())
                                                             : e->getStringAttribute ("val"));
    }

    return true;
}

juce::MemoryBlock save (juce::PropertySet& settings)
{
    juce::XmlElement doc ("PROPERTIES");
    const auto& props = settings.getAllProperties();

    for (int i = 0; i < props.size(); ++i)
    {
        auto* e = doc.createNewChildElement ("VALUE");
        e->setAttribute ("name", props.getAllKeys()[i]);

        if (auto childElement = juce::parseXML (props.getAllValues()[i]))
            e->addChildElement (childElement.release());
        else
            e->setAttribute ("val", props.getAllValues()[i]);
    }

    juce::MemoryOutputStream out;
    doc.writeTo (out, {});
    return out.getMemoryBlock();
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size);

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    const auto files = FuzzedSettingsFiles::split (data, size);

    // A user file that fails the checks is set aside, and the run starts from nothing.
    Settings user;
    juce::PropertySet allUsers (ignoreCaseOfKeyNames);

    if (files.user.exists)
        load (files.user.data, files.user.size, user);

    if (files.allUsers.exists)
        load (files.allUsers.data, files.allUsers.size, allUsers);

    user.setFallbackPropertySet (&allUsers);
    user.changed = false;

    // What the panel does with the store: read when it opens, write when it closes.
    const auto read = PanelSettings::read (user);
    read.write (user);

    require (juce::isPositiveAndNotGreaterThan (read.volumeMix, PanelSettings::maxSensitivity)
                 && juce::isPositiveAndNotGreaterThan (read.volumeCh1, PanelSettings::maxSensitivity)
                 && juce::isPositiveAndNotGreaterThan (read.volumeCh2, PanelSettings::maxSensitivity),
             "read a sensitivity out of range");

    // A file whose values were already as stored is not written again: it reads as it did.
    if (! user.changed)
        return 0;

    const auto saved = save (user);
    juce::PropertySet storedAgain (ignoreCaseOfKeyNames);
    require (load (saved.getData(), saved.getSize(), storedAgain),
             "stored a file that is not loaded again:",
             saved.toString());

    for (auto* key : { "VolumeMix", "VolumeCh1", "VolumeCh2" })
    {
        const auto value = storedAgain.getValue (key);
        require (value == juce::String (value.getIntValue()), "stored", juce::String (key) + "=\"" + value + "\"");
    }

    const auto mode = storedAgain.getValue ("StereoMode");
    require (mode == "0" || mode == "1", "stored StereoMode=", mode);
    require (PanelSettings::read (storedAgain) == read, "read back other values than were stored");
    return 0;
}
