#include "panel/ConfigPanel.h"

#include "panel/PortNames.h"

namespace
{
// NRPN: CC 99 and 98 select the parameter, CC 6 (Data Entry MSB) carries its value.
constexpr juce::uint8 nrpnMsbController = 99;
constexpr juce::uint8 nrpnLsbController = 98;
constexpr juce::uint8 dataEntryController = 6;

// Every amplifier parameter lives under NRPN MSB 1.
constexpr int ampNrpnMsb = 1;

// The amplifier's port carries this mark somewhere in its name, in any case.
const char* const amplifierMark = "TAVRIN";
} // namespace

//==============================================================================
void ConfigPanel::sendParameter (juce::uint8 parameter, juce::uint8 value)
{
    if (midiOutput == nullptr)
        return;

    const auto status = juce::uint8 (0xb0 + midiChannel);

    if (selectedNrpnMsb != ampNrpnMsb || parameter != selectedNrpnLsb)
    {
        midiOutput->sendMessageNow (juce::MidiMessage (status, nrpnMsbController, ampNrpnMsb));
        midiOutput->sendMessageNow (juce::MidiMessage (status, nrpnLsbController, parameter));
        selectedNrpnMsb = ampNrpnMsb;
        selectedNrpnLsb = parameter;
    }

    midiOutput->sendMessageNow (juce::MidiMessage (status, dataEntryController, value));
}

//==============================================================================
void ConfigPanel::refreshDeviceList()
{
    const auto ports = midiPorts.getOutputPorts();

    midiOutput.reset();
    deviceSelect->clear (juce::sendNotificationAsync);
    listedPortIds.clearQuick();

    juce::StringArray names;

    for (const auto& port : ports)
        names.add (port.name);

    const auto itemTexts = PortNames::makeItemTexts (names);
    int match = -1;

    for (int position = 0; position < ports.size(); ++position)
    {
        const auto& port = ports.getReference (position);
        listedPortIds.add (port.identifier);

        // An item with an empty text is not added; the ids of later ports still
        // follow their positions.
        if (itemTexts[position].isEmpty())
            continue;

        deviceSelect->addPortItem (itemTexts[position], position + 1);

        if (match < 0 && port.name.containsIgnoreCase (amplifierMark))
            match = position;
    }

    if (match >= 0)
        deviceSelect->setSelectedId (match + 1, juce::sendNotificationAsync);

    // With a match the connection that follows decides what the line says.
    using State = LinkStatusLine::LinkState;
    statusLine->setLinkState (deviceSelect->getNumItems() == 0 ? State::noPorts
                              : match < 0                      ? State::noAmplifier
                                                               : State::working);
}

void ConfigPanel::comboBoxChanged (juce::ComboBox* box)
{
    if (box != deviceSelect.get())
        return;

    midiOutput.reset();

    // Ports are opened by the identifier they had at the last refresh, so a list
    // that has changed since never opens another port than the one shown.
    const auto id = deviceSelect->getSelectedId();

    if (id != 0)
        midiOutput = midiPorts.openOutput (listedPortIds[id - 1]);

    // A port that failed to open still shows its controls, so without this line
    // it would look exactly like a working one.
    using State = LinkStatusLine::LinkState;
    statusLine->setLinkState (id == 0 ? (deviceSelect->getNumItems() == 0 ? State::noPorts : State::noAmplifier)
                              : midiOutput == nullptr ? State::openFailed
                                                      : State::working);

    applyMode();
}
