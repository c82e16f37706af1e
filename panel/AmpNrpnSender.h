#pragma once

#include "midi/MidiOutputPort.h"
#include "panel/PanelSettings.h"

//==============================================================================
/**
    Puts the amplifier's parameters on the wire: each as an NRPN under MSB 1,
    on MIDI channel 1. The panel, `--apply` and `--background` all send through
    it, so the amplifier hears the same bytes from each.

    It remembers which parameter the port has selected, and selects again only
    when another is sent; a port newly opened has none selected.
*/
class AmpNrpnSender
{
public:
    /** The amplifier's parameters: NRPN LSBs under NRPN MSB 1. */
    enum Parameter : juce::uint8
    {
        routingMode = 8,    // 0 = Stereo Mix, 1 = Split
        mixSensitivity = 9, // whole dB, 0 to 10
        ch1Sensitivity = 10,
        ch2Sensitivity = 11
    };

    /** Sends one parameter's value, selecting the parameter first where needed. */
    void send (MidiOutputPort& port, juce::uint8 parameter, juce::uint8 value);

    /** Sends the routing mode and then the sensitivities that mode uses: all the
        amplifier needs to be set as these values say.
    */
    void sendState (MidiOutputPort& port, const PanelSettings& values);

    /** For a port just opened: the next parameter sent is selected first. */
    void forgetSelection() noexcept { selectedMsb = -1; }

private:
    int midiChannel = 0;
    int selectedMsb = -1;
    int selectedLsb = 1;
};
