#include "testhost/SimulatedPortService.h"

#include <iostream>

namespace
{
// Far beyond any list of ports, and small enough that a device or an endless
// file (--ports-file /dev/zero) is given up at once instead of filling memory.
constexpr int maxPortsFileBytes = 64 * 1024;

juce::String makeIdentifier (int lineNumber, const juce::String& name)
{
    return juce::String (lineNumber) + ":" + name;
}

class SimulatedOutputPort final : public MidiOutputPort
{
public:
    SimulatedOutputPort (juce::String portName, std::function<void (const juce::String&)> reportToUse)
        : name (std::move (portName)),
          report (std::move (reportToUse))
    {}

    ~SimulatedOutputPort() override { report ("close " + name); }

    void sendMessageNow (const juce::MidiMessage& message) override
    {
        report ("send " + juce::String::toHexString (message.getRawData(), message.getRawDataSize()).toUpperCase());
    }

private:
    juce::String name;
    std::function<void (const juce::String&)> report;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SimulatedOutputPort)
};
} // namespace

SimulatedPortService::SimulatedPortService (std::ostream& eventStream)
    : events (eventStream)
{}

void SimulatedPortService::setPortsFile (const juce::File& file) { portsFile = file; }

void SimulatedPortService::addBusyPort (const juce::String& name) { busyPorts.add (name); }

juce::Array<juce::MidiDeviceInfo> SimulatedPortService::getOutputPorts()
{
    juce::Array<juce::MidiDeviceInfo> ports;

    if (! portsFile.existsAsFile())
        return ports;

    auto text = readPortsFile();

    if (text.isEmpty())
        return ports;

    // A final line feed ends the last line; it does not start an empty one.
    if (text.endsWithChar ('\n'))
        text = text.dropLastCharacters (1);

    auto names = juce::StringArray::fromLines (text);

    if (names.isEmpty())
        names.add ({});

    for (int i = 0; i < names.size(); ++i)
        ports.add ({ names[i], makeIdentifier (i + 1, names[i]) });

    return ports;
}

std::unique_ptr<MidiOutputPort> SimulatedPortService::openOutput (const juce::String& identifier)
{
    const auto lineNumber = identifier.upToFirstOccurrenceOf (":", false, false).getIntValue();
    const auto name = identifier.fromFirstOccurrenceOf (":", false, false);

    bool present = false;

    for (const auto& port : getOutputPorts())
        present = present || port.identifier == identifier;

    if (! present || busyPorts.contains (name))
    {
        report ("open-failed " + juce::String (lineNumber) + " " + name);
        return nullptr;
    }

    report ("open " + juce::String (lineNumber) + " " + name);
    return std::make_unique<SimulatedOutputPort> (name, [this] (const juce::String& line) { report (line); });
}

juce::String SimulatedPortService::readPortsFile() const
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

    std::cerr << "ports file " << portsFile.getFullPathName() << ": longer than " << maxPortsFileBytes
              << " bytes; only the lines within them are read" << std::endl;

    return juce::String::createStringFromData (data, end);
}

void SimulatedPortService::report (const juce::String& line) { events << line.toStdString() << std::endl; }
