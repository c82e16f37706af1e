/*
 * Keeps a record of what happens on the simulated ports. The base class reports each event through
 * the callback given to its constructor, and record() updates the lists and counters from it.
 */
#include "RecordingPortService.h"

// The base is built before the lists record() fills, so the callback must not run during its
// construction.
RecordingPortService::RecordingPortService()
    : SimulatedPorts ([this] (const Event& event) { record (event); })
{}

void RecordingPortService::setPorts (const juce::StringArray& names)
{
    juce::Array<juce::MidiDeviceInfo> ports;

    for (const auto& name : names)
        ports.add ({ name, "id:" + name });

    setListing (ports);
}

juce::Array<juce::MidiDeviceInfo> RecordingPortService::getOutputPorts()
{
    ++listings;
    return SimulatedPorts::getOutputPorts();
}

void RecordingPortService::record (const Event& event)
{
    events.add (event.describe (false));

    switch (event.kind)
    {
        case Event::Kind::open:
            mostOpenAtOnce = juce::jmax (mostOpenAtOnce, ++openCount);
            askedToOpen.add (event.port.identifier);
            break;
        // A failed opening counts as asked for, but leaves openCount alone.
        case Event::Kind::openFailed:
            askedToOpen.add (event.port.identifier);
            break;
        case Event::Kind::close:
            --openCount;
            break;
        case Event::Kind::send:
            sent.push_back ({ event.port.name, event.bytes });
            break;
        // Appears in events only, not in sent.
        case Event::Kind::lost:
            break;
    }
}
