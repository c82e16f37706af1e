#include "midi/AlsaPortWatch.h"

#if JUCE_LINUX && JUCE_ALSA
#    include <alsa/asoundlib.h>

#    include <cerrno>
#    include <vector>

struct AlsaPortWatch::Sequencer
{
    ~Sequencer()
    {
        for (auto fd : fds)
            juce::LinuxEventLoop::unregisterFdCallback (fd);

        snd_seq_close (handle);
    }

    snd_seq_t* handle = nullptr;
    std::vector<int> fds;
};

namespace
{
juce::String lastProblem;

void ignoreLibraryError (const char*, int, const char*, int, const char*, ...) {}
} // namespace

void AlsaPortWatch::silenceLibraryErrors()
{
    // alsa-lib prints its own line on standard error for every failure, before
    // the program can say what it means; the program says it once, in its words.
    static const auto silenced = [] {
        snd_lib_error_set_handler (ignoreLibraryError);
        return true;
    }();
    juce::ignoreUnused (silenced);
}

juce::String AlsaPortWatch::getLastProblem() { return lastProblem; }

std::unique_ptr<AlsaPortWatch> AlsaPortWatch::open (std::function<void (MidiPortService::Change)> onChange,
                                                    std::function<void (int, int)> onPortGone)
{
    silenceLibraryErrors();
    snd_seq_t* handle = nullptr;

    if (const auto error = snd_seq_open (&handle, "default", SND_SEQ_OPEN_INPUT, SND_SEQ_NONBLOCK); error < 0)
    {
        lastProblem = snd_strerror (error);
        return nullptr;
    }

    lastProblem = {};
    auto sequencer = std::make_unique<Sequencer>();
    sequencer->handle = handle;

    // Every MIDI tool lists the program's clients by this name.
    snd_seq_set_client_name (handle, (juce::String (clientName) + " port watch").toRawUTF8());

    // Writable by the system client but not open to subscriptions by others, so
    // that no listing of output ports shows it.
    const auto port = snd_seq_create_simple_port (
        handle, "announcements", SND_SEQ_PORT_CAP_WRITE | SND_SEQ_PORT_CAP_NO_EXPORT, SND_SEQ_PORT_TYPE_APPLICATION);

    if (port < 0 || snd_seq_connect_from (handle, port, SND_SEQ_CLIENT_SYSTEM, SND_SEQ_PORT_SYSTEM_ANNOUNCE) < 0)
        return nullptr;

    std::vector<pollfd> pfds ((size_t) juce::jmax (0, snd_seq_poll_descriptors_count (handle, POLLIN)));

    if (pfds.empty()
        || snd_seq_poll_descriptors (handle, pfds.data(), (unsigned int) pfds.size(), POLLIN) != (int) pfds.size())
        return nullptr;

    std::unique_ptr<AlsaPortWatch> watch (
        new AlsaPortWatch (std::move (sequencer), std::move (onChange), std::move (onPortGone)));

    for (const auto& pfd : pfds)
    {
        juce::LinuxEventLoop::registerFdCallback (
            pfd.fd, [raw = watch.get()] (int) { raw->readAnnouncements(); }, POLLIN);
        watch->sequencer->fds.push_back (pfd.fd);
    }

    return watch;
}

void AlsaPortWatch::readAnnouncements()
{
    auto changed = false, released = false;

    // Everything that has arrived is read, so that a device bringing several
    // ports gives one call, and the descriptor is quiet again afterwards.
    for (;;)
    {
        snd_seq_event_t* event = nullptr;
        const auto result = snd_seq_event_input (sequencer->handle, &event);

        if (result == -ENOSPC)
        {
            // The queue overran: announcements were lost, so anything may have changed.
            changed = released = true;
            continue;
        }

        if (result < 0 || event == nullptr)
            break;

        if (event->type == SND_SEQ_EVENT_PORT_EXIT && onPortGone != nullptr)
            onPortGone (event->data.addr.client, event->data.addr.port);

        if (const auto change = changeOf (event->type))
        {
            changed = changed || *change == MidiPortService::Change::portsChanged;
            released = released || *change == MidiPortService::Change::subscriptionReleased;
        }
    }

    if (onChange == nullptr)
        return;

    if (changed)
        onChange (MidiPortService::Change::portsChanged);

    if (released)
        onChange (MidiPortService::Change::subscriptionReleased);
}

std::optional<MidiPortService::Change> AlsaPortWatch::changeOf (int eventType) noexcept
{
    switch (eventType)
    {
        case SND_SEQ_EVENT_PORT_START:
        case SND_SEQ_EVENT_PORT_EXIT:
        case SND_SEQ_EVENT_PORT_CHANGE:
            return MidiPortService::Change::portsChanged;

        // A connection that ended may have freed a port that it held exclusively;
        // one that begins takes nothing from a port open here.
        case SND_SEQ_EVENT_PORT_UNSUBSCRIBED:
            return MidiPortService::Change::subscriptionReleased;

        case SND_SEQ_EVENT_PORT_SUBSCRIBED:
            return std::nullopt;

        // A client's ports are announced one by one as they come and go, before it
        // goes. A client on its own lists nothing: the framework makes one and
        // drops it for every listing while no port is open, so heeding clients
        // would answer each listing with another.
        case SND_SEQ_EVENT_CLIENT_START:
        case SND_SEQ_EVENT_CLIENT_EXIT:
        case SND_SEQ_EVENT_CLIENT_CHANGE:
        default:
            return std::nullopt;
    }
}

#else

struct AlsaPortWatch::Sequencer
{};

std::unique_ptr<AlsaPortWatch> AlsaPortWatch::open (std::function<void (MidiPortService::Change)>,
                                                    std::function<void (int, int)>)
{
    return nullptr;
}

void AlsaPortWatch::silenceLibraryErrors() {}

juce::String AlsaPortWatch::getLastProblem() { return {}; }

std::optional<MidiPortService::Change> AlsaPortWatch::changeOf (int) noexcept { return std::nullopt; }

#endif

AlsaPortWatch::AlsaPortWatch (std::unique_ptr<Sequencer> sequencerToUse,
                              std::function<void (MidiPortService::Change)> onChangeToUse,
                              std::function<void (int, int)> onPortGoneToUse)
    : sequencer (std::move (sequencerToUse)),
      onChange (std::move (onChangeToUse)),
      onPortGone (std::move (onPortGoneToUse))
{}

AlsaPortWatch::~AlsaPortWatch() = default;
