#pragma once

#include <juce_data_structures/juce_data_structures.h>

//==============================================================================
/**
    The amplifier's four settings: the routing mode and the three sensitivities.
    The panel shows, sends and stores them; the window-less modes read them and
    send them. Reading limits each to what the panel's controls accept, so that
    what is shown, sent and stored again always agrees.
*/
struct AmplifierState
{
    static constexpr int minSensitivity = 0;
    static constexpr int maxSensitivity = 10;

    bool stereoMode = true;
    int volumeMix = 0;
    int volumeCh1 = 0;
    int volumeCh2 = 0;

    //==============================================================================
    /** The keys the values are stored under, in the order a first run writes them. */
    struct Keys
    {
        static constexpr const char* volumeMix = "VolumeMix";
        static constexpr const char* volumeCh1 = "VolumeCh1";
        static constexpr const char* volumeCh2 = "VolumeCh2";
        static constexpr const char* stereoMode = "StereoMode";
    };

    /** All four keys, in that order. */
    static juce::StringArray keys();

    /** Reads the values, with the defaults for missing or unreadable ones. */
    static AmplifierState read (const juce::PropertySet& settings);

    /** Writes all four values. */
    void write (juce::PropertySet& settings) const;

    bool operator== (const AmplifierState& other) const noexcept
    {
        return stereoMode == other.stereoMode && volumeMix == other.volumeMix && volumeCh1 == other.volumeCh1
               && volumeCh2 == other.volumeCh2;
    }

    bool operator!= (const AmplifierState& other) const noexcept { return ! (*this == other); }
};
