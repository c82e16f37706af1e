#pragma once

#include "midi/MidiOutputPort.h"

#include <juce_audio_devices/juce_audio_devices.h>

#include <functional>
#include <memory>

//==============================================================================
/**
    The machine's MIDI output ports: list them, open one, and hear when they
    change.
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

    /** What names this port's device the same way in every process of the
        machine (an identifier may carry what only this process has seen).
    */
    virtual juce::String getMachineKey (const juce::MidiDeviceInfo& port) { return port.identifier + "\n" + port.name; }

    //==============================================================================
    /** Watches the machine's ports for as long as it exists. */
    class Watch
    {
    public:
        virtual ~Watch() = default;
    };

    /** What the system said. */
    enum class Change
    {
        portsChanged,        ///< ports came, went or changed
        subscriptionReleased ///< a connection to a port ended: one held by another may be free
    };

    /** Calls onChange on the message thread whenever the output ports may have
        changed, until the returned object is destroyed. A burst of changes may
        give one call or several, and a call may come when nothing a listing
        shows has changed. Returns nullptr where the ports cannot be watched: the
        list is then read again only when asked.
    */
    virtual std::unique_ptr<Watch> watchPorts (std::function<void (Change)> onChange)
    {
        juce::ignoreUnused (onChange);
        return nullptr;
    }
};
