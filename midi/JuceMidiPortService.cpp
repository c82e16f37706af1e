// On Windows: the framework's hidden window that hears of devices, and the
// system headers it needs, which must come before any of the framework's.
#ifdef _WIN32
#    define JUCE_CORE_INCLUDE_NATIVE_HEADERS 1
#    define JUCE_EVENTS_INCLUDE_WIN32_MESSAGE_WINDOW 1
#endif

#include "midi/JuceMidiPortService.h"

#include "midi/AlsaPortWatch.h"
#include "midi/PolledPortWatch.h"

namespace
{
#if ! (JUCE_LINUX && JUCE_ALSA)
class JuceMidiOutputPort final : public MidiOutputPort
{
public:
    explicit JuceMidiOutputPort (std::unique_ptr<juce::MidiOutput> outputToUse)
        : output (std::move (outputToUse))
    {}

    void sendMessageNow (const juce::MidiMessage& message) override { output->sendMessageNow (message); }

private:
    std::unique_ptr<juce::MidiOutput> output;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (JuceMidiOutputPort)
};
#endif

#if JUCE_WINDOWS
// Windows tells every top-level window of devices arriving and going; the
// framework's detector waits half a second for the system's lists to catch up.
class DeviceChangeWatch final : public MidiPortService::Watch, private juce::DeviceChangeDetector
{
public:
    explicit DeviceChangeWatch (std::function<void (MidiPortService::Change)> onChangeToUse)
        : juce::DeviceChangeDetector (L"TavrinLumbrookPortWatch"),
          onChange (std::move (onChangeToUse))
    {}

private:
    void systemDeviceChanged() override { onChange (MidiPortService::Change::portsChanged); }

    std::function<void (MidiPortService::Change)> onChange;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DeviceChangeWatch)
};
#endif
} // namespace

JuceMidiPortService& JuceMidiPortService::getInstance()
{
    static JuceMidiPortService instance;
    return instance;
}

juce::Array<juce::MidiDeviceInfo> JuceMidiPortService::getOutputPorts()
{
#if JUCE_LINUX && JUCE_ALSA
    // The framework opens the sequencer to list; where it cannot, the program
    // says why in its own words.
    AlsaPortWatch::silenceLibraryErrors();
#endif
    auto ports = juce::MidiOutput::getAvailableDevices();

#if JUCE_LINUX && JUCE_ALSA
    // A port at an address where one has gone before is another device (the
    // amplifier switched off and on, however quickly): its identifier says so.
    for (auto& port : ports)
        if (const auto gone = departures.find (port.identifier); gone != departures.end())
            port.identifier << generationMark << gone->second;
#endif

    return ports;
}

std::unique_ptr<MidiOutputPort> JuceMidiPortService::openOutput (const juce::String& identifier)
{
#if JUCE_LINUX && JUCE_ALSA
    // The framework's own output on the sequencer takes a refused connection for
    // an open port, and cannot tell a port that has gone from its successor.
    return sequencerOutputs.open (identifier.upToFirstOccurrenceOf (generationMark, false, false));
#else
    if (auto output = juce::MidiOutput::openDevice (identifier))
        return std::make_unique<JuceMidiOutputPort> (std::move (output));

    return nullptr;
#endif
}

juce::String JuceMidiPortService::getMachineKey (const juce::MidiDeviceInfo& port)
{
    // The count of departures is this process's own.
    return port.identifier.upToFirstOccurrenceOf (generationMark, false, false) + "\n" + port.name;
}

std::unique_ptr<MidiPortService::Watch> JuceMidiPortService::watchPorts (std::function<void (Change)> onChange)
{
#if JUCE_LINUX
    // Listing through the framework makes and drops a sequencer client each time,
    // which every other program watching the sequencer sees, so it is never polled.
    return AlsaPortWatch::open (std::move (onChange), [this] (int client, int port) {
        ++departures[juce::String (client) + "-" + juce::String (port)];
    });
#elif JUCE_WINDOWS
    return std::make_unique<DeviceChangeWatch> (std::move (onChange));
#else
    // Listing has no side effects here; a look once a second.
    return std::make_unique<PolledPortWatch> (
        1000,
        [] {
            juce::StringArray names;

            for (const auto& port : juce::MidiOutput::getAvailableDevices())
                names.add (port.identifier + "\t" + port.name);

            return names.joinIntoString ("\n");
        },
        std::move (onChange));
#endif
}
