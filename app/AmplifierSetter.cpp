/*
 * Settles whether an amplifier's port is to be set, and words the lines that say what came of it.
 * Only a toSend decision carries the stored values; a refusal leaves them at their defaults and
 * gives its reason in line.
 */
#include "app/AmplifierSetter.h"

AmplifierSetter::Decision AmplifierSetter::decide (const juce::MidiDeviceInfo& port, bool panelHasPortOpen)
{
    Decision decision;

    if (panelHasPortOpen)
    {
        decision.result = Result::setByPanel;
        decision.line = "the panel is open and sets " + port.name + "; nothing sent";
        return decision;
    }

    // Read at each call, once the panel's claim is ruled out.
    const auto stored = StoredSettings::read();

    if (! stored.canBeSent())
    {
        decision.result = Result::settingsUntrusted;
        decision.line = stored.describeProblem() + "; nothing sent to " + port.name;
        return decision;
    }

    decision.values = stored.values;
    return decision;
}

juce::String AmplifierSetter::describeSent (const juce::MidiDeviceInfo& port)
{
    return "set " + port.name + " from the stored settings";
}

juce::String AmplifierSetter::describeOpenFailed (const juce::MidiDeviceInfo& port)
{
    return "the amplifier's port " + port.name + " could not be opened; another program may hold it";
}
