#include "panel/PanelSettings.h"

namespace
{
// Remembered sensitivities are whole dB from 0 to 10; anything else in the file
// was edited by hand and is limited here.
int readSensitivity (const juce::PropertySet& settings, juce::StringRef key)
{
    return juce::jlimit (PanelSettings::minSensitivity,
                         PanelSettings::maxSensitivity,
                         settings.getIntValue (key, PanelSettings::minSensitivity));
}

// The file holds 1 or 0, but a mode written by hand as a word means what it
// says, whatever its case: read as a number, "yes" would give Split.
bool readStereoMode (const juce::PropertySet& settings)
{
    const auto word = settings.getValue ("StereoMode").trim();

    if (word.equalsIgnoreCase ("true") || word.equalsIgnoreCase ("yes"))
        return true;

    if (word.equalsIgnoreCase ("false") || word.equalsIgnoreCase ("no"))
        return false;

    return settings.getBoolValue ("StereoMode", true);
}
} // namespace

PanelSettings PanelSettings::read (const juce::PropertySet& settings)
{
    PanelSettings values;
    values.volumeMix = readSensitivity (settings, "VolumeMix");
    values.volumeCh1 = readSensitivity (settings, "VolumeCh1");
    values.volumeCh2 = readSensitivity (settings, "VolumeCh2");
    values.stereoMode = readStereoMode (settings);
    return values;
}

void PanelSettings::write (juce::PropertySet& settings) const
{
    settings.setValue ("VolumeMix", volumeMix);
    settings.setValue ("VolumeCh1", volumeCh1);
    settings.setValue ("VolumeCh2", volumeCh2);
    settings.setValue ("StereoMode", stereoMode);
}

juce::StringArray PanelSettings::keys() { return { "VolumeMix", "VolumeCh1", "VolumeCh2", "StereoMode" }; }
