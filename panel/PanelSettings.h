#pragma once

#include <juce_data_structures/juce_data_structures.h>

//==============================================================================
/**
    The four values the panel remembers between runs, as it reads them from the
    user settings and writes them back. Reading limits each to what the panel's
    controls accept, so that what is shown, sent and stored again always agrees.

    It needs no GUI, so the settings reader can be exercised without a panel.
*/
struct PanelSettings
{
    static constexpr int minSensitivity = 0;
    static constexpr int maxSensitivity = 10;

    bool stereoMode = true;
    int volumeMix = 0;
    int volumeCh1 = 0;
    int volumeCh2 = 0;

    /** Reads the values, with the defaults for missing or unreadable ones. */
    static PanelSettings read (const juce::PropertySet& settings);

    /** Writes all four values. */
    void write (juce::PropertySet& settings) const;

    /** The keys of the four values, which every run writes. */
    static juce::StringArray keys();
};
