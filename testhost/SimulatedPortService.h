#pragma once

#include "midi/MidiPortService.h"

#include <ostream>

//==============================================================================
/**
    MIDI output ports read from a text file, one name per line, reread at every
    listing. Opening, closing and every message sent are reported as lines on a
    stream:

        open ID NAME        open-failed ID NAME        close NAME        send B0 63 01

    ID is the port's line number. A port's identifier is its line number and its
    name, so a port that has moved or gone since it was listed fails to open, as
    does a port whose name was declared busy. Only the first 64 KiB of the file
    are read (whole lines of them); a longer file is reported on standard error.
*/
class SimulatedPortService final : public MidiPortService
{
public:
    explicit SimulatedPortService (std::ostream& events);

    void setPortsFile (const juce::File& file);
    void addBusyPort (const juce::String& name);

    juce::Array<juce::MidiDeviceInfo> getOutputPorts() override;
    std::unique_ptr<MidiOutputPort> openOutput (const juce::String& identifier) override;

private:
    std::ostream& events;
    juce::File portsFile;
    juce::StringArray busyPorts;

    juce::String readPortsFile() const;
    void report (const juce::String& line);

    JUCE_DECLARE_NON_COPYABLE (SimulatedPortService)
};
