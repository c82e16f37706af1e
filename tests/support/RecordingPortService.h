#pragma once

#include "testhost/SimulatedPorts.h"

#include <vector>

//==============================================================================
/**
    The stand-in ports (SimulatedPorts) for tests: ports are set by the test, and
    everything that happens on them is recorded, every message sent with the
    name of the port it went to.
*/
class RecordingPortService final : public SimulatedPorts
{
public:
    RecordingPortService();

    struct Sent
    {
        juce::String port;
        std::vector<juce::uint8> bytes;
    };

    /** Lists these ports, each with "id:" + its name as its identifier, so that
        a port left out and then back is a new port under the same identifier.
        (setListing() gives the identifiers.)
    */
    void setPorts (const juce::StringArray& names);

    juce::Array<juce::MidiDeviceInfo> getOutputPorts() override;

    std::vector<Sent> sent;        // what reached a port: lost messages are not here
    juce::StringArray events;      // "open NAME", "open-failed NAME", "close NAME", "send B0 63 01", "lost B0 63 01"
    juce::StringArray askedToOpen; // the identifier of every opening tried, in order
    int openCount = 0;             // outputs open now
    int mostOpenAtOnce = 0;
    int listings = 0; // calls of getOutputPorts()

private:
    void record (const Event& event);

    JUCE_DECLARE_NON_COPYABLE (RecordingPortService)
};
