#pragma once

#include "app/StoredSettings.h"

#include <juce_audio_devices/juce_audio_devices.h>

//==============================================================================
/**
    What `--apply` and `--background` decide before they open the amplifier's
    port: whether it is theirs to set, and with what.

    A panel that has that very port open sets it itself; one with another port
    open does not, so the mode sets it. Stored settings that cannot be trusted
    are not sent: the defaults are not the user's settings.
*/
struct AmplifierSetter
{
    enum class Result
    {
        toSend,
        setByPanel,
        settingsUntrusted
    };

    struct Decision
    {
        Result result = Result::toSend;
        AmplifierState values;
        juce::String line; ///< what the mode says of it; empty for toSend
    };

    static Decision decide (const juce::MidiDeviceInfo& port, bool panelHasPortOpen);

    static juce::String describeSent (const juce::MidiDeviceInfo& port);
    static juce::String describeOpenFailed (const juce::MidiDeviceInfo& port);
};
