#include "panel/ConfigPanel.h"

#include "panel/AmplifierPort.h"
#include "panel/PortNames.h"

//==============================================================================
void ConfigPanel::sendParameter (juce::uint8 parameter, juce::uint8 value)
{
    if (midiOutput != nullptr)
        nrpnSender.send (*midiOutput, parameter, value);
}

//==============================================================================
namespace
{
// The first port with a name that matches; ports without a name are not listed.
const juce::MidiDeviceInfo* findPort (const juce::Array<juce::MidiDeviceInfo>& ports,
                                      const std::function<bool (const juce::MidiDeviceInfo&)>& matches)
{
    for (const auto& port : ports)
        if (port.name.isNotEmpty() && matches (port))
            return &port;

    return nullptr;
}

// A port is known by its identifier while it is present, even if it is renamed.
int indexOfPort (const juce::Array<juce::MidiDeviceInfo>& ports, const juce::MidiDeviceInfo& port)
{
    for (int i = 0; i < ports.size(); ++i)
        if (port.identifier.isNotEmpty() && ports.getReference (i).identifier == port.identifier)
            return i;

    return -1;
}
} // namespace

void ConfigPanel::refreshDeviceList()
{
    const auto ports = midiPorts.getOutputPorts();

    midiOutput.reset();
    deviceSelect->clear (juce::sendNotificationAsync);
    listPorts (ports);

    // Refresh starts afresh: the amplifier's port is chosen, or none, whatever
    // was chosen before. The port is opened once the box's notification arrives.
    const auto* match = findPort (ports, AmplifierPort::matches);
    chosenPort = match != nullptr ? *match : juce::MidiDeviceInfo();
    chosenPortGone = false;
    connectionPending = match != nullptr;

    if (match != nullptr)
        deviceSelect->setSelectedId (indexOfPort (ports, *match) + 1, juce::sendNotificationAsync);

    updateLinkStatus();
}

void ConfigPanel::listPorts (const juce::Array<juce::MidiDeviceInfo>& ports)
{
    listedPorts = ports;
    deviceSelect->clear (juce::dontSendNotification);

    juce::StringArray names;

    for (const auto& port : ports)
        names.add (port.name);

    const auto itemTexts = PortNames::makeItemTexts (names);

    // An item with an empty text is not added; the ids of later ports still
    // follow their positions.
    for (int position = 0; position < ports.size(); ++position)
        if (itemTexts[position].isNotEmpty())
            deviceSelect->addPortItem (itemTexts[position], position + 1);
}

void ConfigPanel::comboBoxChanged (juce::ComboBox* box)
{
    if (box != deviceSelect.get())
        return;

    const auto id = deviceSelect->getSelectedId();
    connect (id != 0 ? listedPorts[id - 1] : juce::MidiDeviceInfo());
}

void ConfigPanel::connect (const juce::MidiDeviceInfo& port)
{
    midiOutput.reset();
    chosenPort = port;
    chosenPortGone = false;
    connectionPending = false;

    // Ports are opened by the identifier they had when listed, so a list that has
    // changed since never opens another port than the one shown.
    if (port.identifier.isNotEmpty())
    {
        midiOutput = midiPorts.openOutput (port.identifier);

        // A device newly opened (one switched on again, say) has no parameter
        // selected, whatever the last connection selected.
        if (midiOutput != nullptr)
            nrpnSender.forgetSelection();

        // One that has gone since the listing is not blamed on another program:
        // the list is brought up to date, and the port shown as gone.
        if (midiOutput == nullptr)
        {
            const auto ports = midiPorts.getOutputPorts();

            if (indexOfPort (ports, port) < 0)
            {
                chosenPortGone = true;
                listPorts (ports);
                showChosenPort();
            }
        }
    }

    updateLinkStatus();
    applyMode();
}

void ConfigPanel::followPortChanges()
{
    const auto ports = midiPorts.getOutputPorts();
    // A port that went and came back within the settle time lists as before.
    const auto outputGone = midiOutput != nullptr && midiOutput->isGone();
    // News that leaves the list as it was may be the end of a connection that
    // held the chosen port.
    const auto tryAgain =
        ports == listedPorts && midiOutput == nullptr && chosenPort.identifier.isNotEmpty() && ! chosenPortGone;

    if (ports == listedPorts && ! outputGone && ! tryAgain)
        return;

    listPorts (ports);
    showChosenPort();

    if (chosenPort.identifier.isNotEmpty() && ! chosenPortGone && (outputGone || indexOfPort (ports, chosenPort) < 0))
    {
        midiOutput.reset();
        chosenPortGone = true;
    }

    // A port that is here stays chosen, whatever else comes, and one that could
    // not be opened is not tried again while other ports come and go. With none
    // chosen the amplifier's port is taken, as at start. One that has gone comes
    // back by its name or, if it was the amplifier's, as any amplifier port: the
    // amplifier has forgotten its settings, so they are all sent again.
    const juce::MidiDeviceInfo* next = nullptr;

    if (chosenPort.identifier.isEmpty())
    {
        next = findPort (ports, AmplifierPort::matches);
    }
    else if (chosenPortGone)
    {
        next = findPort (ports, [this] (const auto& port) { return port.name == chosenPort.name; });

        if (next == nullptr && AmplifierPort::matches (chosenPort))
            next = findPort (ports, AmplifierPort::matches);
    }
    else if (tryAgain)
    {
        next = findPort (ports, [this] (const auto& port) { return port.identifier == chosenPort.identifier; });
    }

    if (next == nullptr)
    {
        updateLinkStatus();
        return;
    }

    deviceSelect->setSelectedId (indexOfPort (ports, *next) + 1, juce::dontSendNotification);
    connect (*next);
}

void ConfigPanel::showChosenPort()
{
    const auto position = indexOfPort (listedPorts, chosenPort);

    if (position >= 0 && ! chosenPortGone)
        deviceSelect->setSelectedId (position + 1, juce::dontSendNotification);
    else if (chosenPort.identifier.isNotEmpty())
        deviceSelect->setText (chosenPort.name, juce::dontSendNotification);
}

void ConfigPanel::updateLinkStatus()
{
    // A port that failed to open still shows its controls, so without this line
    // it would look exactly like a working one.
    using State = LinkStatusLine::LinkState;
    statusLine->setLinkState (chosenPort.identifier.isEmpty()
                                  ? (deviceSelect->getNumItems() == 0 ? State::noPorts : State::noAmplifier)
                              : midiOutput != nullptr || connectionPending ? State::working
                              : chosenPortGone                             ? State::disconnected
                                                                           : State::openFailed,
                              chosenPort.name,
                              AmplifierPort::matches (chosenPort));
}

bool ConfigPanel::isUserBusy() const
{
    if (deviceSelect->isPopupActive())
        return true;

    for (auto* slider : { Slider1.get(), Slider2.get() })
        if (slider->isMouseButtonDown (true) || slider->isBeingEdited())
            return true;

    return false;
}
