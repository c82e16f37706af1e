#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

//==============================================================================
/**
    The program's windows read and driven by assistive tools on Linux, through
    AT-SPI 2: JUCE 7.0.5 has accessibility handlers for every control and
    backends for Windows and macOS, but none for Linux, where no screen reader
    sees the program at all.

    The handlers are exposed as ATK objects, which ATK's own AT-SPI bridge
    (atk-bridge) puts on the accessibility bus, as toolkits other than GTK do;
    GLib's main context, which the bridge's D-Bus connection runs on, is
    iterated from the framework's message loop (its descriptors watched there,
    its timeouts on a framework timer), so every call into the components runs
    on the message thread and nothing waits for the bus. The framework's events
    reach it through a patch (juce_gui_basics-linux-accessibility-events).

    Where no accessibility bus is running it does nothing at all: one look for
    the bus at start, and no connection, descriptor or timer after it.

    It can go once a JUCE version has a Linux accessibility backend of its own.
*/
class AtspiBridge
{
public:
    /** Starts the bridge if an accessibility bus is there; call once, on the
        message thread, before the first window is shown.
    */
    static void startIfBusPresent();

    /** Ends the bridge, if it was started; call before the framework shuts down. */
    static void stop();

    /** True once the bridge is on the accessibility bus. */
    static bool isRunning();

    /** Whether an accessibility bus is running, looked at without starting
        anything: AT_SPI_BUS_ADDRESS, the X root window's AT_SPI_BUS, or the
        session bus's org.a11y.Bus.
    */
    static bool isBusPresent();
};
