/*
 * Keeps a made-up list of MIDI ports and turns each opening, closing and message into an event for
 * the sink, with no device behind it. The listing is replaced whole, and each replacement counts a
 * departure against every identifier it drops. An open port notes that count when it is made and
 * compares it later, which is how it learns that it was unplugged even if its identifier is listed
 * again. Open ports and the watch refer back to the service, so they must be destroyed before it.
 */
#include "testhost/SimulatedPorts.h"

#include <algorithm>

//==============================================================================
class SimulatedPorts::Output final : public MidiOutputPort
{
public:
    Output (SimulatedPorts& portsToUse, juce::MidiDeviceInfo openedPort)
        : ports (portsToUse),
          port (std::move (openedPort)),
          departuresAtOpening (ports.departuresOf (port.identifier))
    {}

    // A close is told even for a port that is gone, so every "open" gets its "close".
    ~Output() override { ports.sink ({ Event::Kind::close, port }); }

    // A gone port takes messages into the void, as a real port whose device
    // was unplugged does.
    void sendMessageNow (const juce::MidiMessage& message) override
    {
        const auto* data = message.getRawData();
        ports.sink (
            { isGone() ? Event::Kind::lost : Event::Kind::send, port, 0, { data, data + message.getRawDataSize() } });
    }

    bool isGone() const override
    {
        // Opened at a count of 0, dropped and listed again, an identifier is back in the listing
        // but its count is 1, so this opening stays gone.
        ports.refreshListing (true);
        return ! ports.isListed (port.identifier) || ports.departuresOf (port.identifier) != departuresAtOpening;
    }

private:
    SimulatedPorts& ports;
    const juce::MidiDeviceInfo port;
    const int departuresAtOpening;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Output)
};

//==============================================================================
class SimulatedPorts::WatchOfPorts final : public Watch
{
public:
    explicit WatchOfPorts (SimulatedPorts& portsToUse)
        : ports (portsToUse)
    {}

    ~WatchOfPorts() override { ports.onPortsChange = nullptr; }

private:
    SimulatedPorts& ports;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (WatchOfPorts)
};

//==============================================================================
juce::String SimulatedPorts::Event::describe (bool withPlace) const
{
    // toHexString puts a space between bytes and writes lower case: b0 63 01 becomes "B0 63 01".
    const auto hex = juce::String::toHexString (bytes.data(), (int) bytes.size()).toUpperCase();
    const auto opening = [this, withPlace] (const char* word) {
        return juce::String (word) + " " + (withPlace ? (place > 0 ? juce::String (place) : "-") + " " : "")
               + port.name;
    };

    switch (kind)
    {
        case Kind::open:
            return opening ("open");
        case Kind::openFailed:
            return opening ("open-failed");
        case Kind::close:
            return "close " + port.name;
        case Kind::send:
            return "send " + hex;
        case Kind::lost:
            return "lost " + hex;
    }

    return {};
}

//==============================================================================
SimulatedPorts::SimulatedPorts (std::function<void (const Event&)> sinkToUse)
    : sink (std::move (sinkToUse))
{}

SimulatedPorts::~SimulatedPorts() = default;

void SimulatedPorts::setListing (const juce::Array<juce::MidiDeviceInfo>& ports)
{
    // Runs before the listing is replaced, since only the old one shows who left. Ports are
    // compared by identifier, so a new order or a new name is no departure.
    for (const auto& port : listing)
    {
        const auto stays = std::any_of (ports.begin(), ports.end(), [&port] (const juce::MidiDeviceInfo& p) {
            return p.identifier == port.identifier;
        });

        if (! stays)
            ++seen[port.identifier].departures;
    }

    // Entries are never removed: a port that has left keeps its last name and its count, so
    // openOutput() can still name it when it fails.
    for (const auto& port : ports)
        seen[port.identifier].name = port.name;

    listing = ports;
}

void SimulatedPorts::setBusy (const juce::String& name, bool busy)
{
    if (busy)
        busyNames.addIfNotAlreadyThere (name);
    else
        busyNames.removeString (name);
}

int SimulatedPorts::departuresOf (const juce::String& identifier) const
{
    // find() adds no entry for an identifier never listed, which has left 0 times.
    const auto found = seen.find (identifier);
    return found != seen.end() ? found->second.departures : 0;
}

bool SimulatedPorts::isListed (const juce::String& identifier) const
{
    return std::any_of (listing.begin(), listing.end(), [&identifier] (const juce::MidiDeviceInfo& port) {
        return port.identifier == identifier;
    });
}

void SimulatedPorts::announceChange (Change change)
{
    if (onPortsChange != nullptr)
        onPortsChange (change);
}

juce::Array<juce::MidiDeviceInfo> SimulatedPorts::getOutputPorts()
{
    refreshListing (false);
    return listing;
}

std::unique_ptr<MidiOutputPort> SimulatedPorts::openOutput (const juce::String& identifier)
{
    refreshListing (false);
    const auto found = seen.find (identifier);
    // Starts as a failure and becomes "open" only once both checks below are passed.
    Event event (Event::Kind::openFailed, { found != seen.end() ? found->second.name : juce::String(), identifier });

    // Places count from 1, so 0 still means not found and ends the search at the first match. A
    // busy port keeps its place in the failure: "open-failed 2 NAME".
    for (int i = 0; i < listing.size() && event.place == 0; ++i)
        if (listing.getReference (i).identifier == identifier)
            event.place = i + 1;

    if (event.place == 0 || busyNames.contains (event.port.name))
    {
        sink (event);
        return nullptr;
    }

    event.kind = Event::Kind::open;
    // Told before the port exists, so "open" comes ahead of anything sent through it.
    sink (event);
    return std::make_unique<Output> (*this, event.port);
}

std::unique_ptr<MidiPortService::Watch> SimulatedPorts::watchPorts (std::function<void (Change)> callback)
{
    // A single callback is kept, so at most one watch may be alive at a time.
    onPortsChange = std::move (callback);
    return std::make_unique<WatchOfPorts> (*this);
}
