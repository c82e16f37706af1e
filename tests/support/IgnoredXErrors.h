#pragma once

#include <juce_core/juce_core.h>

//==============================================================================
/**
    While it exists, X errors are ignored. A window shown on a test display
    without a window manager draws X errors from JUCE's window setup, which
    only the program (not the test runner) makes harmless. Elsewhere it does
    nothing.
*/
class IgnoredXErrors
{
public:
    IgnoredXErrors();
    ~IgnoredXErrors();

private:
    void* previousHandler = nullptr;

    JUCE_DECLARE_NON_COPYABLE (IgnoredXErrors)
};
