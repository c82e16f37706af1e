/*
 * Stands in for the system's MIDI ports and logs what is done with them. Opened outputs write
 * their messages, events and open counts back into the service, so the service must outlive them.
 * A test changes the port list with setPorts, which notifies nobody; announceChange then calls the
 * watch's callback.
 */
#include "RecordingPortService.h"

namespace
{
class RecordingOutputPort final : public MidiOutputPort
{
public:
    RecordingOutputPort (RecordingPortService& serviceToUse, juce::String portName)
        : service (serviceToUse),
          name (std::move (portName))
    {
        // Opening a second output before closing the first raises the peak to 2; closing first
        // keeps it at 1.
        service.mostOpenAtOnce = juce::jmax (service.mostOpenAtOnce, ++service.openCount);
    }

    ~RecordingOutputPort() override
    {
        --service.openCount;
        service.events.add ("close " + name);
    }

    void sendMessageNow (const juce::MidiMessage& message) override
    {
        const auto* data = message.getRawData();
        service.sent.push_back ({ name, { data, data + message.getRawDataSize() } });
        service.events.add ("send " + juce::String::toHexString (data, message.getRawDataSize()).toUpperCase());
    }

private:
    RecordingPortService& service;
    juce::String name;
};
} // namespace

void RecordingPortService::setPorts (const juce::StringArray& names) { portNames = names; }

void RecordingPortService::setBusy (const juce::String& name, bool busy)
{
    if (busy)
        busyNames.addIfNotAlreadyThere (name);
    else
        busyNames.removeString (name);
}

void RecordingPortService::announceChange()
{
    if (onChange != nullptr)
        onChange();
}

std::unique_ptr<MidiPortService::Watch> RecordingPortService::watchPorts (std::function<void()> callback)
{
    struct RecordingWatch final : Watch
    {
        explicit RecordingWatch (RecordingPortService& s)
            : service (s)
        {}

        // Destroying the watch drops the callback, so later announcements cannot call into its
        // former owner.
        ~RecordingWatch() override { service.onChange = nullptr; }

        RecordingPortService& service;
    };

    // One callback is held at a time; a new watch replaces the earlier one.
    onChange = std::move (callback);
    return std::make_unique<RecordingWatch> (*this);
}

juce::Array<juce::MidiDeviceInfo> RecordingPortService::getOutputPorts()
{
    ++listings;
    juce::Array<juce::MidiDeviceInfo> ports;

    for (const auto& name : portNames)
        ports.add ({ name, "id:" + name });

    return ports;
}

std::unique_ptr<MidiOutputPort> RecordingPortService::openOutput (const juce::String& identifier)
{
    // Reverses the identifier made in getOutputPorts: "id:Synth" gives "Synth", and an identifier
    // without the prefix gives an empty name.
    const auto name = identifier.fromFirstOccurrenceOf ("id:", false, false);

    // Both checks apply only when opening; outputs already open keep recording after their port is
    // removed or marked busy.
    if (! portNames.contains (name) || busyNames.contains (name))
    {
        events.add ("open-failed " + name);
        return nullptr;
    }

    events.add ("open " + name);
    return std::make_unique<RecordingOutputPort> (*this, name);
}
