#pragma once

#include <juce_events/juce_events.h>

#include <functional>
#include <memory>

//==============================================================================
/**
    Hears, on the message thread, when something in a folder is made, removed,
    or has its mode or access list changed, or when a file in it (or the file
    watched) is closed:
    what a process waiting for a device it may not open yet, or for a lock
    that another process holds, needs to look again. Linux's inotify, read by
    the framework's event loop; no thread, no timer.
*/
class DirectoryWatch
{
public:
    /** nullptr where it cannot be watched (not there, or no inotify). */
    static std::unique_ptr<DirectoryWatch> watch (const juce::File& folderOrFile, std::function<void()> onChange);

    ~DirectoryWatch();

private:
    DirectoryWatch (int fd, std::function<void()> onChange);
    void readEvents();

    int fd = -1;
    std::function<void()> onChange;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DirectoryWatch)
};
