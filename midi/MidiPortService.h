#pragma once

#include "midi/MidiOutputPort.h"

#include <juce_audio_devices/juce_audio_devices.h>

#include <memory>

//==============================================================================
/**
    The machine's MIDI output ports: list them, open one.
*/
class MidiPortService
{
public:
    virtual ~MidiPortService() = default;

    /** The output ports in the platform's order, each with its name and the
        identifier that openOutput() takes.
    */
    virtual juce::Array<juce::MidiDeviceInfo> getOutputPorts() = 0;

    /** Opens the port with this identifier; nullptr when it is gone or cannot be
        opened.
    */
    virtual std::unique_ptr<MidiOutputPort> openOutput (const juce::String& identifier) = 0;
};
