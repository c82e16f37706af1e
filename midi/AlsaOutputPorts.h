#pragma once

#include "midi/MidiOutputPort.h"

#include <memory>

//==============================================================================
/**
    Output ports on the ALSA sequencer, opened from one client of the program's
    own, made at the first opening and kept as long as this object.

    An opening is a subscription from that client's one port to the port opened,
    and counts only when the sequencer grants it: it refuses one while another
    connection holds the port exclusively. When the port or its client goes,
    the kernel ends the subscription, so the opening knows itself gone for good,
    even once a new port has the same name and address.
*/
class AlsaOutputPorts final
{
public:
    AlsaOutputPorts();
    ~AlsaOutputPorts();

    /** Opens the port that the framework lists with this identifier ("client-port");
        nullptr without a sequencer, for a port that is not there, or when the
        sequencer refuses the connection. One opening of a port at a time.
    */
    std::unique_ptr<MidiOutputPort> open (const juce::String& identifier);

private:
    struct Sender;
    std::shared_ptr<Sender> sender;

    JUCE_DECLARE_NON_COPYABLE (AlsaOutputPorts)
};
