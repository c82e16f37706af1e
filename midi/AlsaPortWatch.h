#pragma once

#include "midi/MidiPortService.h"

#include <optional>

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
    static std::unique_ptr<AlsaPortWatch> open (std::function<void (MidiPortService::Change)> onChange,
                                                std::function<void (int client, int port)> onPortGone = nullptr);

    /** Why the sequencer could not be opened, after open() gave nullptr: the
        system's words, e.g. "Permission denied", or empty where there is none.
    */
    static juce::String getLastProblem();

    /** The name every MIDI tool lists the program's sequencer clients by. */
    static constexpr const char* clientName = "Tavrin Lumbrook";

    /** Keeps alsa-lib's own error lines off standard error, for good. */
    static void silenceLibraryErrors();

    ~AlsaPortWatch() override;

    /** What an announcement of this event type can change of what the ports
        offer: the list that a listing shows, or a port that another connection
        held and has let go; nothing for other events.
    */
    static std::optional<MidiPortService::Change> changeOf (int eventType) noexcept;

private:
    struct Sequencer;

    AlsaPortWatch (std::unique_ptr<Sequencer>,
                   std::function<void (MidiPortService::Change)> onChange,
                   std::function<void (int, int)> onPortGone);
    void readAnnouncements();

    std::unique_ptr<Sequencer> sequencer;
    std::function<void (MidiPortService::Change)> onChange;
    std::function<void (int, int)> onPortGone;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AlsaPortWatch)
};
