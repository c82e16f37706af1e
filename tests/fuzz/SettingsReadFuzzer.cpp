// Feeds arbitrary bytes to the settings reader as the user's and the all-users
// settings files (see FuzzedSettingsFiles.h), through the store and the panel's
// reading and writing of its values, without the panel itself. It checks that the
// values read are within what the panel accepts, that the document stored again
// reads back to exactly them, and that the all-users file is never touched.

#include "FuzzedSettingsFiles.h"

#include "panel/PanelSettings.h"

#include <cstdlib>

namespace
{
// The settings folders live in $FUZZ_SANDBOX (or a temporary folder). Nothing here
// is destroyed: libFuzzer ends with exit(), after which the framework's own
// statics are already gone.
struct Sandbox
{
    Sandbox() { FuzzedSettingsFiles::useSandboxFolders(); }

    juce::ScopedJuceInitialiser_GUI juceInitialiser;
};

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
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size);

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    static auto& sandbox = *new Sandbox();
    juce::ignoreUnused (sandbox);

    static const auto userFile = SettingsStore::getUserSettingsFile();
    static const auto allUsersFile = SettingsStore::getAllUsersSettingsFile();
    const auto files = FuzzedSettingsFiles::writeFiles (data, size);
    PanelSettings read;

    {
        SettingsStore store;
        store.configure();

        // What the panel does with the store: read when it opens, write when it closes.
        auto& settings = *store.getUserSettings();
        read = PanelSettings::read (settings);
        read.write (settings);
    }

    require (juce::isPositiveAndNotGreaterThan (read.volumeMix, PanelSettings::maxSensitivity)
                 && juce::isPositiveAndNotGreaterThan (read.volumeCh1, PanelSettings::maxSensitivity)
                 && juce::isPositiveAndNotGreaterThan (read.volumeCh2, PanelSettings::maxSensitivity),
             "read a sensitivity out of range");

    // A file whose values were already as stored is not written again, so it may
    // still be in one of the binary formats.
    juce::PropertiesFile storedAgain (userFile, SettingsStore::createOptions());
    require (userFile.existsAsFile() && storedAgain.isValidFile(), "stored no readable settings file");

    for (auto* key : { "VolumeMix", "VolumeCh1", "VolumeCh2" })
    {
        const auto value = storedAgain.getValue (key);
        require (value == juce::String (value.getIntValue()), "stored", juce::String (key) + "=\"" + value + "\"");
    }

    const auto mode = storedAgain.getValue ("StereoMode");
    require (mode == "0" || mode == "1", "stored StereoMode=", mode);
    require (PanelSettings::read (storedAgain) == read, "read back other values than were stored");

    if (files.allUsers.exists)
    {
        juce::MemoryBlock after;
        allUsersFile.loadFileAsData (after);
        require (after.getSize() == files.allUsers.size
                     && (after.isEmpty() || std::memcmp (after.getData(), files.allUsers.data, after.getSize()) == 0),
                 "changed the all-users file");
    }
    else
    {
        require (! allUsersFile.exists(), "created an all-users file");
    }

    return 0;
}
