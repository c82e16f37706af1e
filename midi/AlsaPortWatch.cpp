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

std::unique_ptr<AlsaPortWatch> AlsaPortWatch::open (std::function<void()> onChange,
                                                    std::function<void (int, int)> onPortGone)
{
    snd_seq_t* handle = nullptr;

    if (snd_seq_open (&handle, "default", SND_SEQ_OPEN_INPUT, SND_SEQ_NONBLOCK) < 0)
        return nullptr;

    auto sequencer = std::make_unique<Sequencer>();
    sequencer->handle = handle;

    auto name = juce::String ("port watch");

    if (auto* app = juce::JUCEApplicationBase::getInstance())
        name = app->getApplicationName() + " " + name;

    snd_seq_set_client_name (handle, name.toRawUTF8());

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
    auto changed = false;

    // Everything that has arrived is read, so that a device bringing several
    // ports gives one call, and the descriptor is quiet again afterwards.
    for (;;)
    {
        snd_seq_event_t* event = nullptr;
        const auto result = snd_seq_event_input (sequencer->handle, &event);

        if (result == -ENOSPC)
        {
            // The queue overran: announcements were lost, so anything may have changed.
            changed = true;
            continue;
        }

        if (result < 0 || event == nullptr)
            break;

        if (event->type == SND_SEQ_EVENT_PORT_EXIT && onPortGone != nullptr)
            onPortGone (event->data.addr.client, event->data.addr.port);

        changed = changed || mayChangePorts (event->type);
    }

    if (changed && onChange != nullptr)
        onChange();
}

bool AlsaPortWatch::mayChangePorts (int eventType) noexcept
{
    switch (eventType)
    {
        case SND_SEQ_EVENT_PORT_START:
        case SND_SEQ_EVENT_PORT_EXIT:
        case SND_SEQ_EVENT_PORT_CHANGE:
            return true;

        // A connection that ended may have freed a port that it held exclusively;
        // one that begins takes nothing from a port open here.
        case SND_SEQ_EVENT_PORT_UNSUBSCRIBED:
            return true;

        case SND_SEQ_EVENT_PORT_SUBSCRIBED:
            return false;

        // A client's ports are announced one by one as they come and go, before it
        // goes. A client on its own lists nothing: the framework makes one and
        // drops it for every listing while no port is open, so heeding clients
        // would answer each listing with another.
        case SND_SEQ_EVENT_CLIENT_START:
        case SND_SEQ_EVENT_CLIENT_EXIT:
        case SND_SEQ_EVENT_CLIENT_CHANGE:
        default:
            return false;
    }
}

#else

struct AlsaPortWatch::Sequencer
{};

std::unique_ptr<AlsaPortWatch> AlsaPortWatch::open (std::function<void()>, std::function<void (int, int)>)
{
    return nullptr;
}

bool AlsaPortWatch::mayChangePorts (int) noexcept { return false; }

#endif

AlsaPortWatch::AlsaPortWatch (std::unique_ptr<Sequencer> sequencerToUse,
                              std::function<void()> onChangeToUse,
                              std::function<void (int, int)> onPortGoneToUse)
    : sequencer (std::move (sequencerToUse)),
      onChange (std::move (onChangeToUse)),
      onPortGone (std::move (onPortGoneToUse))
{}

AlsaPortWatch::~AlsaPortWatch() = default;
