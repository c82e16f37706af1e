#pragma once

#include <juce_core/juce_core.h>

//==============================================================================
/**
    Ends the process when no X display can be opened, before anything reaches
    the window system: one line, given to `sayLine` for standard error, naming
    the display tried and what to do, and exit code 1.

    JUCE 7.0.5 meets a failed connection with a string of assertions, then uses
    the missing display and crashes. The first thing to reach it is the
    application's tooltip window (its constructor asks the desktop for its
    screens), which the framework makes before its own instance lock, so this
    is the application's first member. On systems without X it does nothing.

    It can go once a JUCE version ends with such a line of its own; e2e.startup's
    rows without a display tell.
*/
class XDisplayRequirement
{
public:
    explicit XDisplayRequirement (void (&sayLine) (const juce::String&));
    ~XDisplayRequirement();

    /** Closes the connection the check made; call once the framework has its own.
        Until then it stays open, since an X server started for this program alone
        resets when its last client leaves, and refuses connections meanwhile.
    */
    void closeConnection();

private:
    void* display = nullptr;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (XDisplayRequirement)
};
