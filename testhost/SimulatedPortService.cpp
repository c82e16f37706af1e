#include "testhost/SimulatedPortService.h"

#include "app/StandardError.h"
#include "midi/PolledPortWatch.h"

#include <iostream>
#include <unordered_map>
#include <unordered_set>

namespace
{
// Far beyond any list of ports, and small enough that a device or an endless
// file (--ports-file /dev/zero) is given up at once instead of filling memory.
constexpr int maxPortsFileBytes = 64 * 1024;

// How often the file is looked at for changes: a plugged-in port shows within
// this time, as the system's announcements would tell at once.
constexpr int portsFileLookMilliseconds = 250;

class SimulatedOutputPort final : public MidiOutputPort
{
public:
    SimulatedOutputPort (SimulatedPortService& serviceToUse, juce::String identifierToUse, juce::String portName)
        : service (serviceToUse),
          identifier (std::move (identifierToUse)),
          name (std::move (portName)),
          departuresAtOpening (service.departuresOf (identifier))
    {}

    ~SimulatedOutputPort() override { service.report ("close " + name); }

    // A port whose line has gone takes messages into the void, as a real port
    // whose device was unplugged does: they are reported as lost. A line that
    // comes back is a new port, which this opening never reaches.
    void sendMessageNow (const juce::MidiMessage& message) override
    {
        service.report ((isGone() ? "lost " : "send ")
                        + juce::String::toHexString (message.getRawData(), message.getRawDataSize()).toUpperCase());
    }

    bool isGone() const override
    {
        return ! service.isPresent (identifier) || service.departuresOf (identifier) != departuresAtOpening;
    }

private:
    SimulatedPortService& service;
    juce::String identifier, name;
    int departuresAtOpening;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SimulatedOutputPort)
};
} // namespace

SimulatedPortService::SimulatedPortService (std::ostream& eventStream)
    : events (eventStream)
{}

void SimulatedPortService::setPortsFile (const juce::File& file) { portsFile = file; }

void SimulatedPortService::addBusyPort (const juce::String& name) { busyPorts.add (name); }

juce::Array<juce::MidiDeviceInfo> SimulatedPortService::getOutputPorts() { return readPorts (true); }

juce::Array<juce::MidiDeviceInfo> SimulatedPortService::readPorts (bool reportOversize)
{
    const auto ports = parsePorts (portsFile.existsAsFile() ? readPortsFile (reportOversize) : juce::String());
    noteDepartures (ports);
    return ports;
}

void SimulatedPortService::noteDepartures (const juce::Array<juce::MidiDeviceInfo>& ports)
{
    std::unordered_set<juce::String> present;

    for (const auto& port : ports)
        present.insert (port.identifier);

    for (const auto& identifier : lastPresent)
        if (present.count (identifier) == 0)
            ++departures[identifier];

    lastPresent = std::move (present);
}

int SimulatedPortService::departuresOf (const juce::String& identifier) const
{
    const auto found = departures.find (identifier);
    return found != departures.end() ? found->second : 0;
}

juce::Array<juce::MidiDeviceInfo> SimulatedPortService::parsePorts (juce::String text)
{
    juce::Array<juce::MidiDeviceInfo> ports;

    if (text.isEmpty())
        return ports;

    // A final line feed ends the last line; it does not start an empty one.
    if (text.endsWithChar ('\n'))
        text = text.dropLastCharacters (1);

    auto names = juce::StringArray::fromLines (text);

    if (names.isEmpty())
        names.add ({});

    // A port is known by its name and how many of that name come before it, so
    // that lines added or removed elsewhere in the file leave it the same port,
    // as a device's port stays the same while others come and go.
    std::unordered_map<juce::String, int> seen;

    for (const auto& name : names)
        ports.add ({ name, juce::String (++seen[name]) + ":" + name });

    return ports;
}

bool SimulatedPortService::isPresent (const juce::String& identifier)
{
    for (const auto& port : readPorts (false))
        if (port.identifier == identifier)
            return true;

    return false;
}

std::unique_ptr<MidiOutputPort> SimulatedPortService::openOutput (const juce::String& identifier)
{
    const auto ports = getOutputPorts();
    const auto name = identifier.fromFirstOccurrenceOf (":", false, false);
    int lineNumber = 0;

    for (int i = 0; i < ports.size() && lineNumber == 0; ++i)
        if (ports.getReference (i).identifier == identifier)
            lineNumber = i + 1;

    if (lineNumber == 0 || busyPorts.contains (name))
    {
        report ("open-failed " + (lineNumber == 0 ? juce::String ("-") : juce::String (lineNumber)) + " " + name);
        return nullptr;
    }

    report ("open " + juce::String (lineNumber) + " " + name);
    return std::make_unique<SimulatedOutputPort> (*this, identifier, name);
}

std::unique_ptr<MidiPortService::Watch> SimulatedPortService::watchPorts (std::function<void (Change)> onChange)
{
    // The contents, not the file's date and size: an edit within the same
    // second that keeps the size is an edit too. Each look also notes the
    // lines that have gone, as the system notes a device unplugged.
    return std::make_unique<PolledPortWatch> (
        portsFileLookMilliseconds,
        [this, lastText = juce::String()]() mutable {
            auto text = portsFile.existsAsFile() ? readPortsFile (false) : juce::String();

            if (text != lastText)
                noteDepartures (parsePorts (text));

            lastText = text;
            return text;
        },
        std::move (onChange));
}

juce::String SimulatedPortService::readPortsFile (bool reportOversize) const
{
    juce::FileInputStream in (portsFile);

    if (! in.openedOk())
        return {};

    juce::MemoryBlock bytes;
    const auto read = in.readIntoMemoryBlock (bytes, maxPortsFileBytes + 1);

    if (read <= (size_t) maxPortsFileBytes)
        return juce::String::createStringFromData (bytes.getData(), (int) bytes.getSize());

    // Only whole lines of the part read count: a name cut at the limit would be a
    // port that is not in the file.
    const auto* data = static_cast<const char*> (bytes.getData());
    auto end = maxPortsFileBytes;

    while (end > 0 && data[end - 1] != '\n')
        --end;

    if (reportOversize)
        StandardError::sayLine ("ports file " + portsFile.getFullPathName() + ": longer than "
                                + juce::String (maxPortsFileBytes) + " bytes; only the lines within them are read");

    return juce::String::createStringFromData (data, end);
}

void SimulatedPortService::report (const juce::String& line) const { events << line.toStdString() << std::endl; }
