#pragma once

#include "app/AmplifierSetter.h"
#include "link/AmplifierVoice.h"
#include "link/LinkEngine.h"
#include "link/PortChangeFollower.h"

//==============================================================================
/**
    Keeps the amplifier set while no panel sets it: each time an amplifier's
    port appears (plugged in, switched on, back after a power cycle), the stored
    settings are read afresh and the whole state is sent to it. An amplifier
    present when the keeper starts counts as one that appeared.

    It follows the ports by the panel's own rules (LinkEngine), sends nothing
    else, to no other port, and holds no port open between times. A port that
    would not open is tried again about once a second while it stays listed.
    While the panel has the amplifier's port open, the panel sets it: the keeper
    only notes it, and does not set it when the panel closes either.
*/
class AmplifierKeeper
{
public:
    /** `isPortOpenInPanel` is asked each time an amplifier appears; `report` is
        given one line for each appearance and what came of it.
    */
    AmplifierKeeper (MidiPortService& ports,
                     std::function<bool (const juce::MidiDeviceInfo&)> isPortOpenInPanel,
                     std::function<void (const juce::String&)> report,
                     WireArbiter& wire);

    /** False where the ports cannot be followed: the keeper then does nothing. */
    bool isWatching() const noexcept { return follower.isWatching(); }

private:
    void takeOutcome (LinkEngine::Outcome outcome);

    std::function<bool (const juce::MidiDeviceInfo&)> isPortOpenInPanel;
    std::function<void (const juce::String&)> report;
    LinkEngine link;
    AmplifierVoice voice;
    AmplifierState toSend;
    bool failureReported = false;
    PortChangeFollower follower;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AmplifierKeeper)
};
