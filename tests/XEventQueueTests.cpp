#include "platform/XEventWakeUp.h"
#include "support/IgnoredXErrors.h"

#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

#if JUCE_LINUX || JUCE_BSD
#    include <X11/Xlib.h>
#    include <juce_gui_basics/native/x11/juce_linux_XWindowSystem.h>

namespace
{
// A click that Xlib has already read from the X connection, while the program
// was busy with something else, must still reach the button.
TEST (XEventQueue, AClickAlreadyReadFromTheConnectionStillArrives)
{
    juce::ScopedJuceInitialiser_GUI juce;

    const IgnoredXErrors ignoredXErrors;
    juce::TextButton button ("Press");
    int clicks = 0;
    button.onClick = [&clicks] { ++clicks; };
    button.setBounds (100, 100, 120, 40);
    button.addToDesktop (0);
    button.setVisible (true);

    XEventWakeUp wakeUp;
    auto* display = juce::XWindowSystem::getInstance()->getDisplay();
    const auto window = (::Window) reinterpret_cast<juce::pointer_sized_uint> (button.getPeer()->getNativeHandle());
    juce::MessageManager::getInstance()->runDispatchLoopUntil (300); // mapped and settled

    {
        juce::XWindowSystemUtilities::ScopedXLock lock;

        for (const auto type : { ButtonPress, ButtonRelease })
        {
            XEvent event {};
            event.xbutton.type = type;
            event.xbutton.display = display;
            event.xbutton.window = window;
            event.xbutton.button = Button1;
            event.xbutton.x = 60;
            event.xbutton.y = 20;
            event.xbutton.same_screen = True;
            XSendEvent (display, window, False, type == ButtonPress ? ButtonPressMask : ButtonReleaseMask, &event);
        }

        // A round trip, as any query of the server makes: the click comes back
        // first and waits in Xlib's queue, so the connection has nothing more to read.
        XSync (display, False);
        ASSERT_GE (XEventsQueued (display, QueuedAlready), 2);
    }

    for (int i = 0; i < 100 && clicks == 0; ++i)
        juce::MessageManager::getInstance()->runDispatchLoopUntil (10);

    EXPECT_EQ (clicks, 1);
    button.removeFromDesktop();
}
} // namespace
#endif
