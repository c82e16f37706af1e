/*
 * Opens MIDI outputs as subscriptions on the ALSA sequencer and sends messages through them as
 * sequencer events. The first open() makes one client with one source port; later openings reuse
 * it, each adding its own subscription. An output checks that subscription before a message and
 * removes it when destroyed. Outputs share ownership of the client, so it closes only after the
 * last of them and the AlsaOutputPorts object have let go. Builds without ALSA open nothing.
 */
#include "midi/AlsaOutputPorts.h"

#include "midi/AlsaPortWatch.h"

// JUCE_ALSA, which the framework's audio device module defines.
#include <juce_audio_devices/juce_audio_devices.h>

#if JUCE_LINUX && JUCE_ALSA
#    include <alsa/asoundlib.h>

struct AlsaOutputPorts::Sender
{
    // Also closes the client when open() gives up after snd_seq_open() has succeeded, so the
    // handle is stored as soon as a Sender exists.
    ~Sender() { snd_seq_close (handle); }

    snd_seq_t* handle = nullptr;
    snd_seq_addr_t address {};
};

namespace
{
class SequencerOutput final : public MidiOutputPort
{
public:
    SequencerOutput (std::shared_ptr<snd_seq_t> handleToUse, snd_seq_addr_t from, snd_seq_addr_t to)
        : handle (std::move (handleToUse)),
          source (from),
          destination (to)
    {}

    ~SequencerOutput() override
    {
        // Fails, harmlessly, where the kernel has ended the subscription already.
        snd_seq_disconnect_to (handle.get(), source.port, destination.client, destination.port);
    }

    void sendMessageNow (const juce::MidiMessage& message) override
    {
        // The address of a port that has gone may be another port's by now.
        if (isGone())
            return;

        const auto size = message.getRawDataSize();
        snd_midi_event_t* encoder = nullptr;

        // The buffer takes the whole message, with 16 bytes as the least: a 3-byte Control Change
        // gets 16, a 300-byte SysEx gets 300.
        if (snd_midi_event_new ((size_t) juce::jmax (size, 16), &encoder) < 0)
            return;

        const auto* data = message.getRawData();
        long left = size;

        while (left > 0)
        {
            snd_seq_event_t event;
            snd_seq_ev_clear (&event);
            // Returns how many bytes it consumed, which can be fewer than were offered, hence the
            // loop. Zero or an error ends it, as no further progress would be made.
            const auto used = snd_midi_event_encode (encoder, data, left, &event);

            if (used <= 0)
                break;

            data += used;
            left -= used;

            // An event is made only once a message is complete.
            if (event.type == SND_SEQ_EVENT_NONE)
                continue;

            snd_seq_ev_set_source (&event, source.port);
            snd_seq_ev_set_dest (&event, destination.client, destination.port);
            // Direct events bypass the sequencer's queues and carry no schedule, so they are
            // delivered at once.
            snd_seq_ev_set_direct (&event);

            // Written straight to the kernel, with no output buffer to drain. The client is
            // non-blocking, so a lack of room is an error here rather than a wait, and the rest of
            // the message is dropped.
            if (snd_seq_event_output_direct (handle.get(), &event) < 0)
                break;
        }

        snd_midi_event_free (encoder);
    }

    // Asks the kernel for the subscription between exactly these two addresses; a negative answer
    // means there is none. Nothing is cached, so each call is a fresh query.
    bool isGone() const override
    {
        snd_seq_port_subscribe_t* subscription = nullptr;
        snd_seq_port_subscribe_alloca (&subscription);
        snd_seq_port_subscribe_set_sender (subscription, &source);
        snd_seq_port_subscribe_set_dest (subscription, &destination);
        return snd_seq_get_port_subscription (handle.get(), subscription) < 0;
    }

private:
    // Released after the destructor's body has run, so the client is still open for the
    // disconnection there.
    std::shared_ptr<snd_seq_t> handle;
    snd_seq_addr_t source, destination;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SequencerOutput)
};

// The framework's identifiers for sequencer ports: "client-port".
bool parseIdentifier (const juce::String& identifier, snd_seq_addr_t& address)
{
    const auto client = identifier.upToFirstOccurrenceOf ("-", false, false);
    const auto port = identifier.fromFirstOccurrenceOf ("-", false, false);
    // Client and port numbers must each fit the one-byte address fields. The length limit keeps
    // getIntValue() from overflowing: "128-0" gives client 128 and port 0, while "256-0", "20" and
    // "20-0-1" are refused.
    const auto isByte = [] (const juce::String& text) {
        return text.isNotEmpty() && text.length() <= 3 && text.containsOnly ("0123456789") && text.getIntValue() < 256;
    };

    if (! isByte (client) || ! isByte (port))
        return false;

    address.client = (unsigned char) client.getIntValue();
    address.port = (unsigned char) port.getIntValue();
    return true;
}
} // namespace

AlsaOutputPorts::AlsaOutputPorts() = default;
AlsaOutputPorts::~AlsaOutputPorts() = default;

std::unique_ptr<MidiOutputPort> AlsaOutputPorts::open (const juce::String& identifier)
{
    snd_seq_addr_t destination {};

    if (! parseIdentifier (identifier, destination))
        return nullptr;

    // The member is set only once both client and port exist, so a failed attempt leaves it null
    // and the next open() starts again.
    if (sender == nullptr)
    {
        AlsaPortWatch::silenceLibraryErrors();
        snd_seq_t* handle = nullptr;

        // Non-blocking: a port whose owner reads nothing must not stop the panel.
        if (snd_seq_open (&handle, "default", SND_SEQ_OPEN_OUTPUT, SND_SEQ_NONBLOCK) < 0)
            return nullptr;

        auto opened = std::make_shared<Sender>();
        opened->handle = handle;

        snd_seq_set_client_name (handle, AlsaPortWatch::clientName);

        // Readable by its own client alone, so that no listing of input ports shows it.
        const auto port = snd_seq_create_simple_port (handle,
                                                      "output",
                                                      SND_SEQ_PORT_CAP_READ | SND_SEQ_PORT_CAP_NO_EXPORT,
                                                      SND_SEQ_PORT_TYPE_MIDI_GENERIC | SND_SEQ_PORT_TYPE_APPLICATION);

        if (port < 0)
            return nullptr;

        opened->address.client = (unsigned char) snd_seq_client_id (handle);
        opened->address.port = (unsigned char) port;
        sender = std::move (opened);
    }

    // A refusal here concerns this destination only: the client stays for later openings.
    if (snd_seq_connect_to (sender->handle, sender->address.port, destination.client, destination.port) < 0)
        return nullptr;

    // This shared_ptr points to the sequencer handle but shares ownership of the whole Sender, so
    // an output can outlive this object and still send.
    return std::make_unique<SequencerOutput> (
        std::shared_ptr<snd_seq_t> (sender, sender->handle), sender->address, destination);
}

#else

// Completes the type declared in the header, which the shared_ptr member needs no more of here.
struct AlsaOutputPorts::Sender
{};

AlsaOutputPorts::AlsaOutputPorts() = default;
AlsaOutputPorts::~AlsaOutputPorts() = default;

std::unique_ptr<MidiOutputPort> AlsaOutputPorts::open (const juce::String&) { return nullptr; }

#endif
