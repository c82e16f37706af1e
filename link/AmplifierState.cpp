#include "link/AmplifierState.h"

namespace
{
// Remembered sensitivities are whole dB from 0 to 10; anything else in the file
// was edited by hand and is limited here.
int readSensitivity (const juce::PropertySet& settings, juce::StringRef key)
{
    return juce::jlimit (AmplifierState::minSensitivity,
                         AmplifierState::maxSensitivity,
                         settings.getIntValue (key, AmplifierState::minSensitivity));
}

// The file holds 1 or 0, but a mode written by hand as a word means what it
// says, whatever its case: read as a number, "yes" would give Split.
bool readStereoMode (const juce::PropertySet& settings)
{
    const auto word = settings.getValue (AmplifierState::Keys::stereoMode).trim();

    if (word.equalsIgnoreCase ("true") || word.equalsIgnoreCase ("yes"))
        return true;

    if (word.equalsIgnoreCase ("false") || word.equalsIgnoreCase ("no"))
        return false;

    return settings.getBoolValue (AmplifierState::Keys::stereoMode, true);
}
} // namespace

juce::StringArray AmplifierState::keys()
{
    return { Keys::volumeMix, Keys::volumeCh1, Keys::volumeCh2, Keys::stereoMode };
}

AmplifierState AmplifierState::read (const juce::PropertySet& settings)
{
    AmplifierState values;
    values.volumeMix = readSensitivity (settings, Keys::volumeMix);
    values.volumeCh1 = readSensitivity (settings, Keys::volumeCh1);
    values.volumeCh2 = readSensitivity (settings, Keys::volumeCh2);
    values.stereoMode = readStereoMode (settings);
    return values;
}

void AmplifierState::write (juce::PropertySet& settings) const
{
    settings.setValue (Keys::volumeMix, volumeMix);
    settings.setValue (Keys::volumeCh1, volumeCh1);
    settings.setValue (Keys::volumeCh2, volumeCh2);
    settings.setValue (Keys::stereoMode, stereoMode);
}
