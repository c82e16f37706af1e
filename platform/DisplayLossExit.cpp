#include "platform/DisplayLossExit.h"

#include <cstdlib>

#if (JUCE_LINUX || JUCE_BSD) && TAVRIN_HAVE_XIO_ERROR_EXIT_HANDLER
#    include <juce_gui_basics/juce_gui_basics.h>

#    include <X11/Xlib.h>

// The framework's own X connection.
#    include <juce_gui_basics/native/x11/juce_linux_XWindowSystem.h>

namespace
{
extern "C" {
static void endRunAfterDisplayLoss (Display*, void* userData)
{
    // Inside an Xlib call on a dead connection: nothing here may use X, and
    // nothing may return into the code that made the call.
    if (auto* callback = static_cast<std::function<void()>*> (userData); callback != nullptr && *callback != nullptr)
        (*callback)();

    std::_Exit (0);
}
}
} // namespace

DisplayLossExit::DisplayLossExit (std::function<void()> callback)
    : beforeExit (std::move (callback))
{
    auto* windowSystem = juce::XWindowSystem::getInstanceWithoutCreating();
    auto* xDisplay = windowSystem != nullptr ? windowSystem->getDisplay() : nullptr;

    if (xDisplay == nullptr)
        return;

    display = xDisplay;
    XSetIOErrorExitHandler (xDisplay, endRunAfterDisplayLoss, &beforeExit);
}

DisplayLossExit::~DisplayLossExit()
{
    // A null handler restores Xlib's default exit.
    if (display != nullptr)
        XSetIOErrorExitHandler (static_cast<Display*> (display), nullptr, nullptr);
}

#else

DisplayLossExit::DisplayLossExit (std::function<void()> callback)
    : beforeExit (std::move (callback))
{}

DisplayLossExit::~DisplayLossExit() = default;

#endif
