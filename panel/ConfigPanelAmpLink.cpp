#include "panel/ConfigPanel.h"

#include "panel/PortNames.h"

//==============================================================================
void ConfigPanel::sendParameter (juce::uint8 parameter, juce::uint8 value)
{
    if (auto* output = link.getOutput())
        voice.sendChange (*output, parameter, value);
}

//==============================================================================
void ConfigPanel::refreshDeviceList()
{
    link.refresh();
    deviceSelect->clear (juce::sendNotificationAsync);
    listPorts();

    // The amplifier's port is opened once the box's notification arrives.
    if (link.getState() == LinkEngine::State::pending)
        deviceSelect->setSelectedId (link.getChosenPosition() + 1, juce::sendNotificationAsync);

    portChanges->setRetrying (false);
    updateLinkStatus();
    reportOpenPort();
}

void ConfigPanel::listPorts()
{
    const auto& ports = link.getListedPorts();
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
    takeOutcome (link.choose (id != 0 ? link.getListedPorts()[id - 1] : juce::MidiDeviceInfo()));
}

void ConfigPanel::followPortChanges (int reasons) { takeOutcome (link.follow (reasons)); }

void ConfigPanel::takeOutcome (LinkEngine::Outcome outcome)
{
    if (outcome.listChanged)
        listPorts();

    showChosenPort();

    // A device newly opened (one switched on again, say) has no parameter
    // selected, whatever the last connection selected.
    if (outcome.opened)
        voice.forgetSelection();

    portChanges->setRetrying (link.wantsRetry());
    updateLinkStatus();

    if (outcome.chosen)
        applyMode();

    reportOpenPort();
}

void ConfigPanel::reportOpenPort()
{
    const auto* output = link.getOutput();
    const auto takesAmplifier = link.getState() == LinkEngine::State::noPort;

    if (reported && output == reportedOutput && takesAmplifier == reportedTakesAmplifier)
        return;

    if (onOpenPortChange == nullptr)
        return;

    reported = true;
    reportedOutput = output;
    reportedTakesAmplifier = takesAmplifier;

    onOpenPortChange (output != nullptr ? &link.getChosenPort() : nullptr, takesAmplifier);
}

void ConfigPanel::showChosenPort()
{
    const auto position = link.getChosenPosition();
    const auto gone = link.getState() == LinkEngine::State::gone;

    if (position >= 0 && ! gone)
        deviceSelect->setSelectedId (position + 1, juce::dontSendNotification);
    else if (link.getChosenPort().identifier.isNotEmpty())
        deviceSelect->setText (link.getChosenPort().name, juce::dontSendNotification);
}

void ConfigPanel::updateLinkStatus()
{
    // A port that failed to open still shows its controls, so without this line
    // it would look exactly like a working one.
    statusLine->setLinkState (link.getStatus(), link.getChosenPort().name, link.isChosenAmplifier());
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
