#include "platform/XDisplayRequirement.h"

#if JUCE_LINUX || JUCE_BSD
#    include <X11/Xlib.h>

#    include <cstdlib>

XDisplayRequirement::XDisplayRequirement (void (&sayLine) (const juce::String&))
{
    display = XOpenDisplay (nullptr);

    if (display != nullptr)
        return;

    const juce::String name (std::getenv ("DISPLAY"));
    const auto tried =
        name.isEmpty() ? juce::String ("an X display (DISPLAY is not set)") : "the X display \"" + name + "\"";

    sayLine (
        "cannot open " + tried
        + "; start it in a graphical session, with DISPLAY naming its X display (a Wayland session needs XWayland)");

    // Nothing is made yet that needs ending: no window, lock or file; and the
    // framework's objects, half set up, are better left to the system.
    std::_Exit (1);
}

XDisplayRequirement::~XDisplayRequirement() { closeConnection(); }

void XDisplayRequirement::closeConnection()
{
    if (display != nullptr)
        XCloseDisplay (static_cast<Display*> (std::exchange (display, nullptr)));
}

#else

XDisplayRequirement::XDisplayRequirement (void (&) (const juce::String&)) {}

XDisplayRequirement::~XDisplayRequirement() = default;

void XDisplayRequirement::closeConnection() {}

#endif
