#include "testhost/SimulatedPortService.h"

#include "midi/PolledPortWatch.h"

#include <iostream>
#include <unordered_map>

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
          name (std::move (portName))
    {}

    ~SimulatedOutputPort() override { service.report ("close " + name); }

    // A port whose line has gone takes messages into the void, as a real port
    // whose device was unplugged does: they are reported as lost.
    void sendMessageNow (const juce::MidiMessage& message) override
    {
        const auto present = service.isPresent (identifier);
        service.report ((present ? "send " : "lost ")
                        + juce::String::toHexString (message.getRawData(), message.getRawDataSize()).toUpperCase());
    }

private:
    SimulatedPortService& service;
    juce::String identifier, name;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SimulatedOutputPort)
};
} // namespace

SimulatedPortService::SimulatedPortService (std::ostream& eventStream)
    : events (eventStream)
{}

void SimulatedPortService::setPortsFile (const juce::File& file) { portsFile = file; }

void SimulatedPortService::addBusyPort (const juce::String& name) { busyPorts.add (name); }

juce::Array<juce::MidiDeviceInfo> SimulatedPortService::getOutputPorts() { return readPorts (true); }

juce::Array<juce::MidiDeviceInfo> SimulatedPortService::readPorts (bool reportOversize) const
{
    juce::Array<juce::MidiDeviceInfo> ports;

    if (! portsFile.existsAsFile())
        return ports;

    auto text = readPortsFile (reportOversize);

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

bool SimulatedPortService::isPresent (const juce::String& identifier) const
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

std::unique_ptr<MidiPortService::Watch> SimulatedPortService::watchPorts (std::function<void()> onChange)
{
    // The file's date and size tell of an edit without reading it.
    return std::make_unique<PolledPortWatch> (
        portsFileLookMilliseconds,
        [file = portsFile] {
            return file.existsAsFile() ? juce::String (file.getLastModificationTime().toMilliseconds()) + " "
                                             + juce::String (file.getSize())
                                       : juce::String();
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
        std::cerr << "ports file " << portsFile.getFullPathName() << ": longer than " << maxPortsFileBytes
                  << " bytes; only the lines within them are read" << std::endl;

    return juce::String::createStringFromData (data, end);
}

void SimulatedPortService::report (const juce::String& line) const { events << line.toStdString() << std::endl; }
