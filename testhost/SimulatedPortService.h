#pragma once

#include "midi/MidiPortService.h"

#include <ostream>
#include <unordered_map>
#include <unordered_set>

//==============================================================================
/**
    MIDI output ports read from a text file, one name per line, reread at every
    listing and watched for edits (a look at the file every 250 ms), so that ports
    can be plugged in and unplugged by editing it. Opening, closing and every
    message sent are reported as lines on a stream:

        open ID NAME    open-failed ID NAME    close NAME    send B0 63 01    lost B0 63 01

    ID is the port's line number. A port is known by its name and by how many
    lines of the same name come before it, so lines added or removed elsewhere
    leave it the same port. A port that has gone since it was listed fails to
    open, as does a port whose name was declared busy; a message sent to an open
    port whose line has gone is reported as lost, and so is one sent after the
    line came back: that is a new port, as a device switched off and on again is. Only the first 64 KiB of the
    file are read (whole lines of them); a longer file is reported on standard
    error when it is listed.
*/
class SimulatedPortService final : public MidiPortService
{
public:
    explicit SimulatedPortService (std::ostream& events);

    void setPortsFile (const juce::File& file);
    void addBusyPort (const juce::String& name);

    juce::Array<juce::MidiDeviceInfo> getOutputPorts() override;
    std::unique_ptr<MidiOutputPort> openOutput (const juce::String& identifier) override;
    std::unique_ptr<Watch> watchPorts (std::function<void (Change)> onChange) override;

    /** Whether the port with this identifier is in the file now. */
    bool isPresent (const juce::String& identifier);

    /** How often the port with this identifier has been seen gone from the file. */
    int departuresOf (const juce::String& identifier) const;

    /** Writes one line to the event stream. */
    void report (const juce::String& line) const;

private:
    std::ostream& events;
    juce::File portsFile;
    juce::StringArray busyPorts;
    std::unordered_set<juce::String> lastPresent;
    std::unordered_map<juce::String, int> departures;

    juce::Array<juce::MidiDeviceInfo> readPorts (bool reportOversize);
    void noteDepartures (const juce::Array<juce::MidiDeviceInfo>& ports);
    static juce::Array<juce::MidiDeviceInfo> parsePorts (juce::String text);
    juce::String readPortsFile (bool reportOversize) const;

    JUCE_DECLARE_NON_COPYABLE (SimulatedPortService)
};
