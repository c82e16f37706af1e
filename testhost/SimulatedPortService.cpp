#include "testhost/SimulatedPortService.h"

#include "app/StandardError.h"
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
} // namespace

SimulatedPortService::SimulatedPortService (std::ostream& eventStream)
    : SimulatedPorts (
        [&eventStream] (const Event& event) { eventStream << event.describe (true).toStdString() << std::endl; }),
      marks (eventStream)
{}

void SimulatedPortService::mark (const char* what) const { marks << "# " << what << std::endl; }

juce::Array<juce::MidiDeviceInfo> SimulatedPortService::getOutputPorts()
{
    auto ports = SimulatedPorts::getOutputPorts();

    // The service lives as long as the program (testhost/Main.cpp): nothing
    // posted here outlives it.
    juce::MessageManager::callAsync ([this] { juce::MessageManager::callAsync ([this] { mark ("listed"); }); });
    return ports;
}

void SimulatedPortService::setPortsFile (const juce::File& file) { portsFile = file; }

void SimulatedPortService::addBusyPort (const juce::String& name) { setBusy (name); }

// The file is read again at each use, as the system is asked: a line removed is
// a port unplugged even before the watch has looked.
void SimulatedPortService::refreshListing (bool forOpenPort)
{
    setListing (parsePorts (portsFile.existsAsFile() ? readPortsFile (! forOpenPort) : juce::String()));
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

std::unique_ptr<MidiPortService::Watch> SimulatedPortService::watchPorts (std::function<void (Change)> callback)
{
    // The contents, not the file's date and size: an edit within the same
    // second that keeps the size is an edit too. Each look also notes the
    // lines that have gone, as the system notes a device unplugged.
    return std::make_unique<PolledPortWatch> (
        portsFileLookMilliseconds,
        [this, lastText = juce::String()]() mutable {
            auto text = portsFile.existsAsFile() ? readPortsFile (false) : juce::String();

            if (text != lastText)
                setListing (parsePorts (text));

            lastText = text;
            return text;
        },
        [this, callback = std::move (callback)] (Change change) {
            mark ("announced");
            callback (change);
        });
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
