/*
 * Replaces the process-wide Xlib error handler and restores the saved one on destruction, so
 * overlapping instances must end in reverse order.
 */
#include "IgnoredXErrors.h"

#if JUCE_LINUX || JUCE_BSD
#    include <X11/Xlib.h>

IgnoredXErrors::IgnoredXErrors()
    : previousHandler (reinterpret_cast<void*> (XSetErrorHandler ([] (Display*, XErrorEvent*) { return 0; })))
{}

IgnoredXErrors::~IgnoredXErrors() { XSetErrorHandler (reinterpret_cast<XErrorHandler> (previousHandler)); }

#else

IgnoredXErrors::IgnoredXErrors() {}

IgnoredXErrors::~IgnoredXErrors() {}

#endif
