#include "platform/VBlankRepaintFallback.h"

#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

#if JUCE_WINDOWS
namespace
{
class CountingWindow : public juce::Component
{
public:
    CountingWindow() { setOpaque (true); }

    void paint (juce::Graphics& g) override
    {
        ++paints;
        g.fillAll (juce::Colours::darkgrey);
    }

    int paints = 0;
};

bool runUntil (const std::function<bool()>& done, int timeoutMs)
{
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;

    while (! done() && juce::Time::getMillisecondCounter() < end)
        juce::MessageManager::getInstance()->runDispatchLoopUntil (10);

    return done();
}

// A window keeps showing what changes in it after its first picture, wherever it
// runs: where the display gives vertical blanks the framework paints it and the
// fallback stands down; where none comes (Wine), only the fallback's timer does.
TEST (RepaintFallback, ARepaintIsPaintedAndTheTimerRunsOnlyWhereNoVBlankComes)
{
    juce::ScopedJuceInitialiser_GUI juce;
    CountingWindow window;
    window.setBounds (100, 100, 200, 100);
    window.addToDesktop (0);
    window.setVisible (true);
    ASSERT_TRUE (runUntil ([&] { return window.paints > 0; }, 5000)) << "the window was never painted";

    int vblanks = 0;
    juce::VBlankAttachment vblankCounter (&window, [&vblanks] { ++vblanks; });
    VBlankRepaintFallback fallback (window);

    for (int i = 0; i < 3; ++i)
    {
        const auto before = window.paints;
        window.repaint();
        EXPECT_TRUE (runUntil ([&] { return window.paints > before; }, 2000)) << "repaint " << i << " never painted";
    }

    runUntil ([] { return false; }, 500);

    if (vblanks > 0)
    {
        EXPECT_FALSE (fallback.isPaintingOnTimer());
        EXPECT_FALSE (fallback.isListening());
    }
    else
    {
        EXPECT_TRUE (fallback.isPaintingOnTimer());
        EXPECT_TRUE (fallback.isListening());
    }

    window.removeFromDesktop();
}

// The framework paints a window that is not opaque whole whenever it is asked
// for its pending repaints, so the timer leaves such windows alone: the main
// window's drop shadow is four of them.
TEST (RepaintFallback, LeavesWindowsThatAreNotOpaqueAlone)
{
    juce::ScopedJuceInitialiser_GUI juce;
    CountingWindow window, seeThrough;
    window.setBounds (100, 100, 200, 100);
    window.addToDesktop (0);
    window.setVisible (true);
    seeThrough.setOpaque (false);
    seeThrough.setBounds (100, 250, 200, 20);
    seeThrough.addToDesktop (juce::ComponentPeer::windowIgnoresMouseClicks);
    seeThrough.setVisible (true);

    int vblanks = 0;
    juce::VBlankAttachment vblankCounter (&window, [&vblanks] { ++vblanks; });
    VBlankRepaintFallback fallback (window);
    runUntil ([] { return false; }, 500);

    if (vblanks > 0)
        GTEST_SKIP() << "vertical blanks come on this display, so the fallback's timer never runs";

    ASSERT_TRUE (fallback.isPaintingOnTimer());
    const auto before = seeThrough.paints;
    runUntil ([] { return false; }, 500);
    EXPECT_EQ (seeThrough.paints, before) << "a window that is not opaque was painted while nothing changed";

    seeThrough.removeFromDesktop();
    window.removeFromDesktop();
}
} // namespace
#endif
