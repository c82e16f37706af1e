#pragma once

#include "midi/MidiPortService.h"

#include <map>
#include <vector>

//==============================================================================
/**
    Output ports that stand in for a machine's: what is listed is set from
    outside (by a test, or from the test host's file), and every opening,
    closing and message is told to a sink.

    They keep the system's rules that the program depends on. A port is known by
    its identifier. One that has left the listing since it was opened is gone,
    and stays gone when its identifier is listed again: that is another device,
    as one switched off and on is, which the old opening never reaches. A message
    sent to a gone port is told as lost. A port whose name is busy (held by
    another program) fails to open, as does one that is not listed.
*/
class SimulatedPorts : public MidiPortService
{
public:
    //==============================================================================
    /** Something that happened on a port. */
    struct Event
    {
        enum class Kind
        {
            open,
            openFailed,
            close,
            send,
            lost
        };

        Event (Kind kindOfEvent,
               juce::MidiDeviceInfo portOfEvent,
               int placeListed = 0,
               std::vector<juce::uint8> sentBytes = {})
            : kind (kindOfEvent),
              port (std::move (portOfEvent)),
              place (placeListed),
              bytes (std::move (sentBytes))
        {}

        Kind kind;
        juce::MidiDeviceInfo port;      ///< the name is empty for an identifier never listed
        int place;                      ///< at an opening: 1 for the first port listed, 0 for one not listed
        std::vector<juce::uint8> bytes; ///< what was sent or lost

        /** "open NAME", "open-failed NAME", "close NAME", "send B0 63 01" or
            "lost B0 63 01"; with the place, "open 2 NAME", "open-failed 2 NAME",
            and "open-failed - NAME" for a port not listed.
        */
        juce::String describe (bool withPlace) const;
    };

    explicit SimulatedPorts (std::function<void (const Event&)> sink);
    ~SimulatedPorts() override;

    /** The ports listed from now on, in this order. Nobody is told: see
        announceChange().
    */
    void setListing (const juce::Array<juce::MidiDeviceInfo>& ports);

    /** Whether a port of this name is held by another program. */
    void setBusy (const juce::String& name, bool busy = true);

    /** How often the port with this identifier has left the listing. */
    int departuresOf (const juce::String& identifier) const;

    /** Tells the watch, if there is one, that the ports changed, as the system
        announces it.
    */
    void announceChange (Change change = Change::portsChanged);

    juce::Array<juce::MidiDeviceInfo> getOutputPorts() override;
    std::unique_ptr<MidiOutputPort> openOutput (const juce::String& identifier) override;
    std::unique_ptr<Watch> watchPorts (std::function<void (Change)> callback) override;

protected:
    /** Called before the ports are listed or opened, and before an open port is
        asked whether it is gone, so that a subclass whose ports are kept
        elsewhere can set the listing from there first. `forOpenPort` tells the
        last of these apart, which happens at every message.
    */
    virtual void refreshListing (bool forOpenPort) { juce::ignoreUnused (forOpenPort); }

private:
    class Output;
    class WatchOfPorts;

    struct Seen
    {
        juce::String name;
        int departures = 0;
    };

    std::function<void (const Event&)> sink;
    juce::Array<juce::MidiDeviceInfo> listing;
    juce::StringArray busyNames;
    std::map<juce::String, Seen> seen; // by identifier: every port ever listed
    std::function<void (Change)> onPortsChange;

    bool isListed (const juce::String& identifier) const;

    JUCE_DECLARE_NON_COPYABLE (SimulatedPorts)
};
