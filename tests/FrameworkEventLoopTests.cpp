// What the framework's Linux event loop promises, as the program builds it: a
// descriptor's callback is called only while it is registered, even when an
// earlier callback of the same wake-up unregistered it (its owner ended).
#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

#if JUCE_LINUX || JUCE_BSD
#    include <unistd.h>

#    include <functional>

namespace
{
// A pipe whose read end has a callback; written to, it wakes the loop.
class Pipe
{
public:
    explicit Pipe (std::function<void()> onReadable)
    {
        if (::pipe (fds) != 0)
            ADD_FAILURE() << "no pipe";

        juce::LinuxEventLoop::registerFdCallback (fds[0], [this, onReadable] (int fd) {
            char byte = 0;
            [[maybe_unused]] const auto got = ::read (fd, &byte, 1);
            onReadable();
        });
    }

    ~Pipe()
    {
        stopListening();
        ::close (fds[0]);
        ::close (fds[1]);
    }

    void stopListening()
    {
        if (std::exchange (listening, false))
            juce::LinuxEventLoop::unregisterFdCallback (fds[0]);
    }

    void wake() { [[maybe_unused]] const auto written = ::write (fds[1], "x", 1); }

private:
    int fds[2] = { -1, -1 };
    bool listening = true;
};
} // namespace

// As a message that ends a folder's watch while that folder's descriptor is ready
// too: the first callback ends the second's owner, whose callback must not run.
TEST (FrameworkEventLoop, ACallbackUnregisteredByAnEarlierOneOfTheSameWakeUpIsNotCalled)
{
    juce::ScopedJuceInitialiser_GUI juce;
    auto secondCalls = 0, firstCalls = 0;
    Pipe* secondPipe = nullptr;

    // Made first, so its descriptor is the lower one, whose callback comes first.
    Pipe first ([&] {
        ++firstCalls;
        secondPipe->stopListening();
    });
    Pipe second ([&] { ++secondCalls; });
    secondPipe = &second;

    first.wake();
    second.wake();

    for (auto i = 0; i < 20 && firstCalls == 0; ++i)
        juce::MessageManager::getInstance()->runDispatchLoopUntil (5);

    EXPECT_EQ (firstCalls, 1);
    EXPECT_EQ (secondCalls, 0) << "called after it was unregistered";
}
#endif
