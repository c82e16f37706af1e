#include "app/AmplifierKeeper.h"

#include "app/AmplifierSetter.h"
#include "panel/AmplifierPort.h"

AmplifierKeeper::AmplifierKeeper (MidiPortService& portsToUse,
                                  std::function<bool()> isPanelOpenToUse,
                                  std::function<void (const juce::String&)> reportToUse)
    : ports (portsToUse),
      isPanelOpen (std::move (isPanelOpenToUse)),
      report (std::move (reportToUse)),
      follower (
          ports,
          [] { return false; },
          [this] { followPorts(); })
{
    if (follower.isWatching())
        followPorts();
}

void AmplifierKeeper::followPorts()
{
    // The panel's rule: the first amplifier port. One with an identifier not seen
    // before is a device that has just come (a port back after a power cycle is a
    // new port), and has forgotten its settings.
    const auto amplifier = AmplifierPort::findFirst (ports.getOutputPorts());

    if (amplifier.identifier == amplifierSeen)
        return;

    amplifierSeen = amplifier.identifier;

    if (amplifier.identifier.isEmpty())
        return;

    if (isPanelOpen())
    {
        report (amplifier.name + " appeared; the panel is open and sets it");
        return;
    }

    const auto result = AmplifierSetter::setFromStoredSettings (ports, amplifier);
    report (result == AmplifierSetter::Result::sent ? "set " + amplifier.name + " from the stored settings"
                                                    : AmplifierSetter::describe (result, amplifier));
}
