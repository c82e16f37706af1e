#pragma once

#include "midi/MidiPortService.h"

#include <map>
#include <vector>

//==============================================================================
/**
    A port service for tests: ports are set by the test, and every message sent
    is recorded with the name of the port it went to.
*/
class RecordingPortService final : public MidiPortService
{
public:
    struct Sent
    {
        juce::String port;
        std::vector<juce::uint8> bytes;
    };

    /** Replaces the listed ports; each port's identifier is "id:" + its name. A
        port left out is gone: an output opened on it stays gone (its messages are
        recorded as "lost"), even once a port of its name is back.
    */
    void setPorts (const juce::StringArray& names);
    int departuresOf (const juce::String& name) const;
    void setBusy (const juce::String& name, bool busy = true);

    /** Tells the watch, if there is one, that the ports changed, as the system
        announces it.
    */
    void announceChange (Change change = Change::portsChanged);

    juce::Array<juce::MidiDeviceInfo> getOutputPorts() override;
    std::unique_ptr<MidiOutputPort> openOutput (const juce::String& identifier) override;
    std::unique_ptr<Watch> watchPorts (std::function<void (Change)> onChange) override;

    std::vector<Sent> sent;
    juce::StringArray events; // "open NAME", "open-failed NAME", "close NAME", "send B0 63 01", "lost B0 63 01"
    int openCount = 0;        // outputs open now
    int mostOpenAtOnce = 0;
    int listings = 0; // calls of getOutputPorts()

private:
    juce::StringArray portNames;
    juce::StringArray busyNames;
    std::map<juce::String, int> departures;
    std::function<void (Change)> onChange;
};
