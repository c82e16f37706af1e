#pragma once

#include "testhost/SimulatedPorts.h"

#include <ostream>

//==============================================================================
/**
    MIDI output ports read from a text file, one name per line, reread at every
    listing and opening and at every message sent, and watched for edits (a look
    at the file every 250 ms), so that ports can be plugged in and unplugged by
    editing it. Opening, closing and every message sent are reported as lines on
    a stream:

        open ID NAME    open-failed ID NAME    close NAME    send B0 63 01    lost B0 63 01

    ID is the port's line number ("-" for a port that is not in the file). A port
    is known by its name and by how many lines of the same name come before it,
    so lines added or removed elsewhere leave it the same port; what happens to
    it then is SimulatedPorts' rules: a line gone since the port was opened, even
    if it is back, is a new port, which the old opening never reaches. Only the
    first 64 KiB of the file are read (whole lines of them); a longer file is
    reported on standard error when it is listed or a port is opened.

    Two lines are marks for the tests to wait on, not events: "# announced" when
    the watch tells the program that the ports changed, and "# listed" once a
    listing and what it set off in the message loop are done. That is two turns
    of the loop after the listing: the first runs after whatever the listing's
    caller posted (the port box's notification, say), the second after what that
    posted in turn (the opening and what is sent to it).
*/
class SimulatedPortService final : public SimulatedPorts
{
public:
    explicit SimulatedPortService (std::ostream& events);

    void setPortsFile (const juce::File& file);
    void addBusyPort (const juce::String& name);

    juce::Array<juce::MidiDeviceInfo> getOutputPorts() override;
    std::unique_ptr<Watch> watchPorts (std::function<void (Change)> callback) override;

private:
    std::ostream& marks;
    juce::File portsFile;

    void mark (const char* what) const;

    void refreshListing (bool forOpenPort) override;
    static juce::Array<juce::MidiDeviceInfo> parsePorts (juce::String text);
    juce::String readPortsFile (bool reportOversize) const;

    JUCE_DECLARE_NON_COPYABLE (SimulatedPortService)
};
