#pragma once

#include <juce_events/juce_events.h>

#include <functional>
#include <memory>

//==============================================================================
/**
    A named event of the log-on session that another process sets to end this
    one cleanly: on Windows, for a process with no window to close, what
    SIGTERM is to TerminationSignals. The setup program sets it before it
    replaces or removes the program.

    The event is waited on by the system's thread pool; the call comes on the
    message thread. On other systems the object does nothing.
*/
class EndRequest
{
public:
    /** `name` without the session's "Local\" prefix. */
    EndRequest (const juce::String& name, std::function<void()> onRequest);

    ~EndRequest();

    /** False where the event could not be made or waited on. */
    bool isListening() const noexcept { return wait != nullptr; }

private:
    std::shared_ptr<std::function<void()>> onRequest;
    // What the pool's thread is given: the call may arrive after the object is gone.
    std::weak_ptr<std::function<void()>> forTheWait;
    void* event = nullptr;
    void* wait = nullptr;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (EndRequest)
};
