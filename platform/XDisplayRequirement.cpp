#include "platform/XDisplayRequirement.h"

#if JUCE_LINUX || JUCE_BSD
#    include <X11/Xlib.h>

#    include <cstdio>
#    include <cstdlib>

XDisplayRequirement::XDisplayRequirement()
{
    display = XOpenDisplay (nullptr);

    if (display != nullptr)
        return;

    const juce::String name (std::getenv ("DISPLAY"));
    const auto tried =
        name.isEmpty() ? juce::String ("an X display (DISPLAY is not set)") : "the X display \"" + name + "\"";
    const auto program = juce::File::getSpecialLocation (juce::File::currentExecutableFile).getFileName();

    std::fprintf (stderr,
                  "%s: cannot open %s; start it in a graphical session, with DISPLAY naming its X display "
                  "(a Wayland session needs XWayland)\n",
                  program.toRawUTF8(),
                  tried.toRawUTF8());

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

XDisplayRequirement::XDisplayRequirement() {}

XDisplayRequirement::~XDisplayRequirement() = default;

void XDisplayRequirement::closeConnection() {}

#endif
