#pragma once

#include "midi/MidiPortService.h"

//==============================================================================
/**
    Sets the amplifier from the stored settings, once: reads the settings
    afresh (without writing or moving anything), opens the amplifier's port,
    sends the whole state as the panel sends it, and closes the port again, so
    that no port is held between times.
*/
struct AmplifierSetter
{
    enum class Result
    {
        sent,
        settingsUnreadable, ///< nothing sent: the defaults are not the user's settings
        openFailed
    };

    static Result setFromStoredSettings (MidiPortService& ports, const juce::MidiDeviceInfo& port);

    /** One line on what befell `port`; says nothing for `sent`. */
    static juce::String describe (Result result, const juce::MidiDeviceInfo& port);
};
