#pragma once

#include <juce_events/juce_events.h>

//==============================================================================
/**
    Makes the framework handle X events that Xlib has already read.

    JUCE 7.0.5 reads its X events when the X connection has data. But any request
    that waits for the server's answer (a pointer query, a property read, a sync)
    first reads whatever events came before that answer into Xlib's own queue;
    the connection then has nothing more to read, so those events wait unseen
    until another one arrives. A click made with the pointer at rest could wait
    for ever.

    While this object exists, Xlib tells it of every event it takes into its
    queue, however it came to read it; it then wakes the message loop through a
    pipe of its own, and there runs JUCE's own handler for its X connection,
    which reads the whole queue. Nothing runs while no event comes. On other
    systems it does nothing.

    It can go once tests/XEventQueueTests.cpp passes without it on a newer JUCE
    (one that also drains Xlib's queue after each round trip).
*/
class XEventWakeUp
{
public:
    XEventWakeUp();
    ~XEventWakeUp();

private:
    struct Pimpl;
    std::unique_ptr<Pimpl> pimpl;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (XEventWakeUp)
};
