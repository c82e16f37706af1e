// Feeds arbitrary bytes, as the user's and the all-users settings files (see
// FuzzedSettingsFiles.h), through the settings file's reader and writer in memory,
// with the fallback from the user's values to the all-users ones and the panel's
// reading and writing of its values. It checks that the values read are within
// what the panel accepts, and that the file written from what was read and the
// panel's values is read whole again to exactly the same entries.

#include "FuzzedSettingsFiles.h"

#include "app/SettingsFile.h"
#include "link/AmplifierState.h"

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

const auto ownKeys = AmplifierState::keys();

void read (const FuzzedSettingsFiles::Span& file, juce::PropertySet& settings)
{
    if (file.exists)
        SettingsFile::read (file.data, file.size, settings.getAllProperties(), ownKeys);
}

// The file written from these entries is read whole, to the same keys and values in
// the same order.
void requireReadBack (const juce::StringPairArray& entries)
{
    const auto written = SettingsFile::write (entries);
    juce::StringPairArray readBack;

    require (SettingsFile::read (written.getData(), written.getSize(), readBack, ownKeys),
             "wrote a file that is not read whole:",
             written.toString());
    require (readBack.getAllKeys() == entries.getAllKeys() && readBack.getAllValues() == entries.getAllValues(),
             "read back other entries than were written:",
             written.toString());
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size);

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    const auto files = FuzzedSettingsFiles::split (data, size);
    juce::PropertySet user (true), allUsers (true);

    read (files.user, user);
    read (files.allUsers, allUsers);
    user.setFallbackPropertySet (&allUsers);

    // What the panel does with the store: read when it opens, write when it closes.
    const auto values = AmplifierState::read (user);
    values.write (user);

    require (juce::isPositiveAndNotGreaterThan (values.volumeMix, AmplifierState::maxSensitivity)
                 && juce::isPositiveAndNotGreaterThan (values.volumeCh1, AmplifierState::maxSensitivity)
                 && juce::isPositiveAndNotGreaterThan (values.volumeCh2, AmplifierState::maxSensitivity),
             "read a sensitivity out of range");

    requireReadBack (user.getAllProperties());

    for (auto* key : { "VolumeMix", "VolumeCh1", "VolumeCh2" })
    {
        const auto value = user.getValue (key);
        require (value == juce::String (value.getIntValue()), "stored", juce::String (key) + "=\"" + value + "\"");
    }

    const auto mode = user.getValue ("StereoMode");
    require (mode == "0" || mode == "1", "stored StereoMode=", mode);
    return 0;
}
