#include "RecordingPortService.h"

namespace
{
class RecordingOutputPort final : public MidiOutputPort
{
public:
    RecordingOutputPort (RecordingPortService& serviceToUse, juce::String portName)
        : service (serviceToUse),
          name (std::move (portName)),
          departuresAtOpening (service.departuresOf (name))
    {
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
        const auto hex = juce::String::toHexString (data, message.getRawDataSize()).toUpperCase();

        // Sent to a device that has gone, it reaches nothing.
        if (isGone())
        {
            service.events.add ("lost " + hex);
            return;
        }

        service.sent.push_back ({ name, { data, data + message.getRawDataSize() } });
        service.events.add ("send " + hex);
    }

    // A port whose name went from the list is gone, even once a port of that name
    // is back: that is another device.
    bool isGone() const override { return service.departuresOf (name) != departuresAtOpening; }

private:
    RecordingPortService& service;
    juce::String name;
    int departuresAtOpening;
};
} // namespace

void RecordingPortService::setPorts (const juce::StringArray& names)
{
    for (const auto& name : portNames)
        if (! names.contains (name))
            ++departures[name];

    portNames = names;
}

int RecordingPortService::departuresOf (const juce::String& name) const
{
    const auto found = departures.find (name);
    return found != departures.end() ? found->second : 0;
}

void RecordingPortService::setBusy (const juce::String& name, bool busy)
{
    if (busy)
        busyNames.addIfNotAlreadyThere (name);
    else
        busyNames.removeString (name);
}

void RecordingPortService::announceChange (Change change)
{
    if (onChange != nullptr)
        onChange (change);
}

std::unique_ptr<MidiPortService::Watch> RecordingPortService::watchPorts (std::function<void (Change)> callback)
{
    struct RecordingWatch final : Watch
    {
        explicit RecordingWatch (RecordingPortService& s)
            : service (s)
        {}

        ~RecordingWatch() override { service.onChange = nullptr; }

        RecordingPortService& service;
    };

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
    const auto name = identifier.fromFirstOccurrenceOf ("id:", false, false);

    if (! portNames.contains (name) || busyNames.contains (name))
    {
        events.add ("open-failed " + name);
        return nullptr;
    }

    events.add ("open " + name);
    return std::make_unique<RecordingOutputPort> (*this, name);
}
