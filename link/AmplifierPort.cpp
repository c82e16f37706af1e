#include "link/AmplifierPort.h"

namespace
{
// The amplifier's port carries this mark somewhere in its name, in any case.
const char* const amplifierMark = "TAVRIN";
} // namespace

bool AmplifierPort::matches (const juce::MidiDeviceInfo& port) { return port.name.containsIgnoreCase (amplifierMark); }

juce::MidiDeviceInfo AmplifierPort::findFirst (const juce::Array<juce::MidiDeviceInfo>& ports)
{
    for (const auto& port : ports)
        if (port.name.isNotEmpty() && matches (port))
            return port;

    return {};
}
