#pragma once

#include <juce_core/juce_core.h>

#include <functional>

//==============================================================================
/**
    Ends the run cleanly when the X server goes away (log-off, a dropped remote
    session, a crashed display server).

    JUCE 7.0.5's handler for a lost X connection only asks the message loop to
    stop and returns; Xlib then calls exit (1) at once, from inside whatever X
    call met the error, so neither the application's shut-down nor the settings
    store ever runs. Xlib 1.7 and later let a program replace that exit: while
    this object exists, the replacement calls `beforeExit` (which must not touch
    X) and ends the process with exit code 0. The operating system releases
    whatever the process held, the MIDI port included.

    It can go once a JUCE version ends its message loop normally after the
    display is lost; e2e.faults' display row tells.
*/
class DisplayLossExit
{
public:
    /** Call once the framework has opened its display. */
    explicit DisplayLossExit (std::function<void()> beforeExit);

    /** Gives the display back Xlib's own exit. */
    ~DisplayLossExit();

private:
    std::function<void()> beforeExit;
    void* display = nullptr;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DisplayLossExit)
};
