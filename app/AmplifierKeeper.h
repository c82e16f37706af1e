#pragma once

#include "panel/PortChangeFollower.h"

//==============================================================================
/**
    Keeps the amplifier set while no panel is open: each time an amplifier's
    port appears (plugged in, switched on, back after a power cycle), the stored
    settings are read afresh and the whole state is sent to it. An amplifier
    present when the keeper starts counts as one that appeared.

    It follows the ports as the panel does, and sends nothing else, to no other
    port, and holds no port open between times. While a panel is open the panel
    is in charge: a port that appears then is only noted, so it is not set when
    the panel closes either (the panel has set it).
*/
class AmplifierKeeper
{
public:
    /** `isPanelOpen` is asked each time an amplifier appears; `report` is given
        one line for each appearance and what came of it.
    */
    AmplifierKeeper (MidiPortService& ports,
                     std::function<bool()> isPanelOpen,
                     std::function<void (const juce::String&)> report);

    /** False where the ports cannot be followed: the keeper then does nothing. */
    bool isWatching() const noexcept { return follower.isWatching(); }

private:
    void followPorts();

    MidiPortService& ports;
    std::function<bool()> isPanelOpen;
    std::function<void (const juce::String&)> report;
    /** The identifier of the amplifier's port last seen; empty while there is none. */
    juce::String amplifierSeen;
    PortChangeFollower follower;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AmplifierKeeper)
};
