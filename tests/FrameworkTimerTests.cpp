// What the framework's timers promise, as the program builds the framework: its
// timer thread sleeps until a timer is due, and must still fire every timer on time,
// after a rest and after the message thread has been held up, and leave the
// approximate millisecond counter fresh where events are handled; a Linux window's
// refresh timer rests too, and must still paint each repaint and call each vblank
// attachment.
#include "support/IgnoredXErrors.h"

#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

#if JUCE_LINUX || JUCE_BSD
#    include <unistd.h>
#endif

namespace
{
bool runUntil (const std::function<bool()>& done, int timeoutMs)
{
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;

    while (! done() && juce::Time::getMillisecondCounter() < end)
        juce::MessageManager::getInstance()->runDispatchLoopUntil (5);

    return done();
}

void rest (int milliseconds)
{
    runUntil ([] { return false; }, milliseconds);
}

struct CountingTimer : public juce::Timer
{
    ~CountingTimer() override { stopTimer(); }
    void timerCallback() override { ++calls; }
    int calls = 0;
};

struct OneShotTimer : public juce::Timer
{
    ~OneShotTimer() override { stopTimer(); }

    void start (int milliseconds)
    {
        firedAfterMs = -1.0;
        startedMs = juce::Time::getMillisecondCounterHiRes();
        startTimer (milliseconds);
    }

    bool fired() const { return firedAfterMs >= 0.0; }

    void timerCallback() override
    {
        stopTimer();
        firedAfterMs = juce::Time::getMillisecondCounterHiRes() - startedMs;
    }

    double startedMs = 0.0, firedAfterMs = -1.0;
};

// A timer falls due while the message thread is busy for longer than the timer
// thread waits for its call (300 ms), with other messages posted meanwhile, as on a
// loaded desktop (a slow X server, swapping, a first font load). The timer thread
// then posts its call twice; with other messages between the two calls, the first
// call's signal is taken before the second call comes, and the second, finding
// nothing due, leaves a signal behind for the next timer to meet.
void stallWhileATimerIsDue()
{
    OneShotTimer due;
    due.start (20);
    juce::MessageManager::callAsync ([] { juce::Thread::sleep (450); });

    std::thread poster ([] {
        for (int i = 0; i < 60; ++i)
        {
            juce::MessageManager::callAsync ([] { juce::Thread::sleep (3); });
            juce::Thread::sleep (10);
        }
    });

    EXPECT_TRUE (runUntil ([&] { return due.fired(); }, 3000)) << "the timer due in the stall never fired";
    poster.join();
    rest (300);
}

// The settle time of a port change and the store's save delay both start after a
// rest; each must last as long as it says, not be cut by the rest before it.
TEST (FrameworkTimers, ATimerStartedAfterARestWaitsItsTime)
{
    juce::ScopedJuceInitialiser_GUI juce;
    OneShotTimer timer;

    for (int round = 0; round < 3; ++round)
    {
        SCOPED_TRACE ("round " + std::to_string (round));
        rest (1500);

        timer.start (150);
        ASSERT_TRUE (runUntil ([&] { return timer.fired(); }, 5000)) << "the timer never fired";
        EXPECT_GE (timer.firedAfterMs, 140.0);
    }
}

TEST (FrameworkTimers, TimersGoOnFiringAfterTheMessageThreadStalls)
{
    juce::ScopedJuceInitialiser_GUI juce;

    for (int round = 0; round < 3; ++round)
    {
        SCOPED_TRACE ("round " + std::to_string (round));
        stallWhileATimerIsDue();

        OneShotTimer next;
        next.start (50);
        EXPECT_TRUE (runUntil ([&] { return next.fired(); }, 3000)) << "no timer fires any more";

        CountingTimer ticker;
        ticker.startTimer (20);
        EXPECT_TRUE (runUntil ([&] { return ticker.calls >= 5; }, 3000)) << ticker.calls << " calls in 3 s";
    }
}

using Handler = std::function<void()>;

#if JUCE_LINUX || JUCE_BSD
// A file descriptor of our own on the message loop, as the X connection's is.
class PipeCallback
{
public:
    PipeCallback()
    {
        if (::pipe (fds) != 0)
            ADD_FAILURE() << "no pipe";

        juce::LinuxEventLoop::registerFdCallback (fds[0], [this] (int fd) {
            char byte = 0;
            [[maybe_unused]] const auto got = ::read (fd, &byte, 1);

            if (handler)
                std::exchange (handler, nullptr)();
        });
    }

    ~PipeCallback()
    {
        juce::LinuxEventLoop::unregisterFdCallback (fds[0]);
        ::close (fds[0]);
        ::close (fds[1]);
    }

    void call (Handler toCall)
    {
        handler = std::move (toCall);
        [[maybe_unused]] const auto written = ::write (fds[1], "x", 1);
    }

private:
    int fds[2] {};
    Handler handler;
};
#endif

// How far the approximate millisecond counter lags behind the exact one where the
// message thread handles something delivered after a rest with no timer running.
// Each read of the exact counter brings the approximate one up to date, as a timer's
// pass does before a rest; the rest itself reads neither.
int counterLagAfterARest (const std::function<void (Handler)>& deliver)
{
    // Until then the approximate counter reads the exact one.
    juce::Time::getMillisecondCounter();

    const auto waitFor = [] (const std::function<bool()>& done, double milliseconds) {
        const auto end = juce::Time::getMillisecondCounterHiRes() + milliseconds;

        while (! done() && juce::Time::getMillisecondCounterHiRes() < end)
            juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
    };

    waitFor ([] { return false; }, 1000.0);

    std::optional<int> lag;
    deliver ([&lag] {
        const auto approximate = juce::Time::getApproximateMillisecondCounter();
        lag = (int) (juce::Time::getMillisecondCounter() - approximate);
    });
    waitFor ([&lag] { return lag.has_value(); }, 3000.0);

    return lag.value_or (-1);
}

// A button's press time, a text editor's last edit and a window's last paint are
// read from the approximate counter where their events are handled, and the timer
// thread no longer wakes to keep it fresh: the events themselves must.
TEST (FrameworkTimers, WhatTheMessageThreadHandlesAfterARestFindsTheApproximateCounterFresh)
{
    juce::ScopedJuceInitialiser_GUI juce;
    std::vector<std::pair<const char*, std::function<void (Handler)>>> deliveries {
        { "a posted message", [] (Handler handler) { juce::MessageManager::callAsync (std::move (handler)); } }
    };

#if JUCE_LINUX || JUCE_BSD
    PipeCallback pipe;
    deliveries.push_back ({ "a file descriptor's callback, as for an X event",
                            [&pipe] (Handler handler) { pipe.call (std::move (handler)); } });
#endif

    for (const auto& [what, deliver] : deliveries)
    {
        SCOPED_TRACE (what);
        const auto lag = counterLagAfterARest (deliver);
        EXPECT_GE (lag, 0) << "never handled";
        EXPECT_LT (lag, 100) << "ms behind the exact counter";
    }
}

#if JUCE_LINUX || JUCE_BSD
class CountingWindow : public juce::Component
{
public:
    void paint (juce::Graphics& g) override
    {
        ++paints;
        g.fillAll (juce::Colours::darkgrey);
    }

    int paints = 0;

    /** Puts it on the desktop; true once it has been painted. */
    bool show()
    {
        setBounds (100, 100, 200, 100);
        addToDesktop (0);
        setVisible (true);
        return runUntil ([this] { return paints > 0; }, 5000);
    }
};

// A Linux window's refresh timer runs on the same thread: a window asked to repaint
// after a long rest, and after a stall, shows the change.
TEST (FrameworkTimers, ARepaintAfterARestAndAStallIsPainted)
{
    juce::ScopedJuceInitialiser_GUI juce;
    const IgnoredXErrors ignoredXErrors;
    CountingWindow window;
    ASSERT_TRUE (window.show()) << "the window was never painted";

    // Once its last image has been let go (3 s after a paint) the window's timer
    // rests; a repaint starts it again, however the timer thread was left.
    for (const auto stall : { false, true })
    {
        SCOPED_TRACE (stall ? "after a rest and a stall" : "after a rest");
        rest (4000);

        if (stall)
            stallWhileATimerIsDue();

        const auto before = window.paints;
        window.repaint();
        EXPECT_TRUE (runUntil ([&] { return window.paints > before; }, 2000)) << "the repaint was never painted";
    }

    window.removeFromDesktop();
}

// A vblank attachment is called at the display's rate from when it is made, not
// from the next repaint: one made on a window whose refresh timer rests starts it.
TEST (FrameworkTimers, AVBlankAttachmentOnAnIdleWindowIsCalledWithoutARepaint)
{
    juce::ScopedJuceInitialiser_GUI juce;
    const IgnoredXErrors ignoredXErrors;
    CountingWindow window;
    ASSERT_TRUE (window.show()) << "the window was never painted";
    rest (4000);

    const auto paints = window.paints;
    int vblanks = 0;
    const juce::VBlankAttachment attachment (&window, [&vblanks] { ++vblanks; });
    rest (500);

    EXPECT_GE (vblanks, 10) << "vblank callbacks in 500 ms";
    EXPECT_EQ (window.paints, paints) << "the window was repainted meanwhile, which would start the timer anyway";

    window.removeFromDesktop();
}
#endif
} // namespace
