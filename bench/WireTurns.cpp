// What a turn on the amplifier's wire costs: whole states sent through a voice
// to a port that only counts bytes, with no arbiter, with the machine's lock and
// one sender, and with two senders on one lock file taking turns (so each turn
// follows the other's and selects its parameter again); and how late a turn
// that waited for another's starts.
//
//     tavrin-bench-wire-turns [STATES]
//
// Prints the median and range over 9 rounds. Run it on a quiet machine.

#include "link/AmplifierVoice.h"
#include "platform/WireLock.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>
#include <vector>

namespace
{
class CountingPort final : public MidiOutputPort
{
public:
    void sendMessageNow (const juce::MidiMessage& message) override { bytes += (size_t) message.getRawDataSize(); }

    size_t bytes = 0;
};

class NoArbiter final : public WireArbiter
{
public:
    void speak (const std::function<void (bool)>& speak) override { speak (false); }
};

AmplifierState stateNumber (int i)
{
    AmplifierState state;
    state.stereoMode = (i % 2) == 0;
    state.volumeMix = i % 11;
    state.volumeCh1 = (i + 3) % 11;
    state.volumeCh2 = (i + 7) % 11;
    return state;
}

struct Round
{
    double microsecondsPerState;
    double bytesPerState;
};

// Whole states sent by the voices in turn, one after another on this thread.
Round runRound (const std::vector<WireArbiter*>& arbiters, int states)
{
    std::vector<CountingPort> ports (arbiters.size());
    std::vector<std::unique_ptr<AmplifierVoice>> voices;
    for (auto* arbiter : arbiters)
        voices.push_back (std::make_unique<AmplifierVoice> (*arbiter));

    const auto started = std::chrono::steady_clock::now();
    for (int i = 0; i < states; ++i)
    {
        const auto s = (size_t) i % voices.size();
        voices[s]->sendState (ports[s], stateNumber (i));
    }
    const std::chrono::duration<double, std::micro> took = std::chrono::steady_clock::now() - started;

    size_t bytes = 0;
    for (auto& port : ports)
        bytes += port.bytes;
    return { took.count() / states, (double) bytes / states };
}

template <typename Figure>
void report (const char* what, const char* unit, Figure&& figure, const juce::String& more = {})
{
    std::vector<double> rounds;
    for (int r = 0; r < 9; ++r)
        rounds.push_back (figure());
    std::sort (rounds.begin(), rounds.end());
    std::printf (
        "%-44s %6.2f %s (%.2f..%.2f)%s\n", what, rounds[4], unit, rounds.front(), rounds.back(), more.toRawUTF8());
}

void reportStates (const char* what, const std::vector<WireArbiter*>& arbiters, int states)
{
    const auto bytes = runRound (arbiters, 100).bytesPerState;
    report (
        what,
        "us/state",
        [&] { return runRound (arbiters, states).microsecondsPerState; },
        ", " + juce::String (bytes, 1) + " bytes/state");
}

// From the end of another sender's turn of `heldMs` to the start of the turn
// that waited for it.
double lateAfterRelease (const juce::File& file, int heldMs)
{
    WireLock holder (file), waiter (file);
    std::atomic<bool> holding { false };
    std::chrono::steady_clock::time_point released, spoke;

    std::thread other ([&] {
        holder.speak ([&] (bool) {
            holding = true;
            std::this_thread::sleep_for (std::chrono::milliseconds (heldMs));
            released = std::chrono::steady_clock::now();
        });
    });
    while (! holding)
        std::this_thread::yield();
    waiter.speak ([&] (bool) { spoke = std::chrono::steady_clock::now(); });
    other.join();

    return std::chrono::duration<double, std::milli> (spoke - released).count();
}
} // namespace

int main (int argc, char** argv)
{
    const int states = argc > 1 ? std::max (1, std::atoi (argv[1])) : 20000;
    const auto file = juce::File::createTempFile (".wire-lock");

    NoArbiter none;
    reportStates ("no arbiter", { &none }, states);
    {
        WireLock lock (file);
        reportStates ("the lock, one sender", { &lock }, states);
    }
    {
        WireLock first (file), second (file);
        reportStates ("the lock, two senders in turn", { &first, &second }, states);
    }
    for (const auto heldMs : { 2, 20, 200 })
    {
        const auto what = "a turn that waited for one of " + juce::String (heldMs) + " ms: late by";
        report (what.toRawUTF8(), "ms", [&] { return lateAfterRelease (file, heldMs); });
    }

    file.deleteFile();
    return 0;
}
