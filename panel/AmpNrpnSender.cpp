/*
 * Turns parameter values into control-change messages: sendState() picks the parameters for the
 * mode, and send() selects each one before its value unless the port has it selected already.
 */
#include "panel/AmpNrpnSender.h"

namespace
{
// NRPN: CC 99 and 98 select the parameter, CC 6 (Data Entry MSB) carries its value.
constexpr juce::uint8 nrpnMsbController = 99;
constexpr juce::uint8 nrpnLsbController = 98;
constexpr juce::uint8 dataEntryController = 6;

// Every amplifier parameter lives under NRPN MSB 1.
constexpr int ampNrpnMsb = 1;
} // namespace

void AmpNrpnSender::send (MidiOutputPort& port, juce::uint8 parameter, juce::uint8 value)
{
    const auto status = juce::uint8 (0xb0 + midiChannel);

    // selectedMsb starts at -1, so the first send selects even parameter 1, where selectedLsb
    // starts.
    if (selectedMsb != ampNrpnMsb || parameter != selectedLsb)
    {
        port.sendMessageNow (juce::MidiMessage (status, nrpnMsbController, ampNrpnMsb));
        port.sendMessageNow (juce::MidiMessage (status, nrpnLsbController, parameter));
        selectedMsb = ampNrpnMsb;
        selectedLsb = parameter;
    }

    port.sendMessageNow (juce::MidiMessage (status, dataEntryController, value));
}

void AmpNrpnSender::sendState (MidiOutputPort& port, const PanelSettings& values)
{
    // With volumeMix 4 and nothing selected, the controller/value pairs are 99/1, 98/8, 6/0, 99/1,
    // 98/9, 6/4.
    if (values.stereoMode)
    {
        send (port, routingMode, 0);
        send (port, mixSensitivity, (juce::uint8) values.volumeMix);
    }
    else
    {
        send (port, routingMode, 1);
        send (port, ch1Sensitivity, (juce::uint8) values.volumeCh1);
        send (port, ch2Sensitivity, (juce::uint8) values.volumeCh2);
    }
}
