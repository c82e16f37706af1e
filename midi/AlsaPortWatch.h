#pragma once

#include "midi/MidiPortService.h"

//==============================================================================
/**
    Hears of MIDI ports coming, going and changing from the ALSA sequencer's
    announce port, through a sequencer handle of its own that lives as long as
    the watch. Its descriptor is read by the framework's event loop on the
    message thread: no thread, no timer, and no wake-up while nothing changes.
*/
class AlsaPortWatch final : public MidiPortService::Watch
{
public:
    /** nullptr where the sequencer cannot be opened (no snd-seq, a container).
        onPortGone hears of each port that goes, by its client and port number,
        before onChange: a port back at the same address is another port.
    */
    static std::unique_ptr<AlsaPortWatch> open (std::function<void()> onChange,
                                                std::function<void (int client, int port)> onPortGone = nullptr);

    ~AlsaPortWatch() override;

    /** Whether an announcement of this event type can change what the ports
        offer: the list that a listing shows, or a port that another connection
        held and has let go.
    */
    static bool mayChangePorts (int eventType) noexcept;

private:
    struct Sequencer;

    AlsaPortWatch (std::unique_ptr<Sequencer>,
                   std::function<void()> onChange,
                   std::function<void (int, int)> onPortGone);
    void readAnnouncements();

    std::unique_ptr<Sequencer> sequencer;
    std::function<void()> onChange;
    std::function<void (int, int)> onPortGone;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AlsaPortWatch)
};
