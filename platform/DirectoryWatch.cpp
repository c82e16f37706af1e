#include "platform/DirectoryWatch.h"

#if JUCE_LINUX || JUCE_BSD
#    include <sys/inotify.h>
#    include <unistd.h>
#endif

#if JUCE_LINUX

std::unique_ptr<DirectoryWatch> DirectoryWatch::watch (const juce::File& folder, std::function<void()> onChange)
{
    const auto fd = ::inotify_init1 (IN_NONBLOCK | IN_CLOEXEC);

    if (fd < 0)
        return nullptr;

    // IN_ATTRIB: a device node's mode, owner or access list (the seat's ACL) changed.
    constexpr auto events = IN_CREATE | IN_DELETE | IN_ATTRIB | IN_MOVED_TO | IN_CLOSE_WRITE | IN_CLOSE_NOWRITE
                            | IN_DELETE_SELF | IN_MOVE_SELF;

    if (::inotify_add_watch (fd, folder.getFullPathName().toRawUTF8(), events) < 0)
    {
        ::close (fd);
        return nullptr;
    }

    return std::unique_ptr<DirectoryWatch> (new DirectoryWatch (fd, std::move (onChange)));
}

DirectoryWatch::DirectoryWatch (int fdToUse, std::function<void()> onChangeToUse)
    : fd (fdToUse),
      onChange (std::move (onChangeToUse))
{
    juce::LinuxEventLoop::registerFdCallback (fd, [this] (int) { readEvents(); });
}

DirectoryWatch::~DirectoryWatch()
{
    juce::LinuxEventLoop::unregisterFdCallback (fd);
    ::close (fd);
}

void DirectoryWatch::readEvents()
{
    // What happened matters less than that something did: the owner looks again.
    alignas (inotify_event) char buffer[4096];

    while (::read (fd, buffer, sizeof (buffer)) > 0)
    {}

    // A copy: the owner may end this watch from within the call.
    if (auto callback = onChange)
        callback();
}

#else

std::unique_ptr<DirectoryWatch> DirectoryWatch::watch (const juce::File&, std::function<void()>) { return nullptr; }

DirectoryWatch::DirectoryWatch (int fdToUse, std::function<void()> onChangeToUse)
    : fd (fdToUse),
      onChange (std::move (onChangeToUse))
{}

DirectoryWatch::~DirectoryWatch() = default;

void DirectoryWatch::readEvents() {}

#endif
