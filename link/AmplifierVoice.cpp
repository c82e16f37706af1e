/*
 * Sends each change or whole state as one turn of the arbiter. Both public senders hand sendUnit()
 * an encoding step, which it runs inside the turn before sending the resulting messages in order.
 */
#include "link/AmplifierVoice.h"

AmplifierVoice::AmplifierVoice (WireArbiter& arbiterToUse)
    : arbiter (arbiterToUse)
{}

void AmplifierVoice::sendChange (MidiOutputPort& port, juce::uint8 parameter, juce::uint8 value)
{
    sendUnit (port, [&] (auto& messages) { encoder.encode (parameter, value, messages); });
}

void AmplifierVoice::sendState (MidiOutputPort& port, const AmplifierState& state)
{
    sendUnit (port, [&] (auto& messages) { encoder.encodeState (state, messages); });
}

void AmplifierVoice::sendUnit (MidiOutputPort& port,
                               const std::function<void (juce::Array<juce::MidiMessage>&)>& encode)
{
    // Encoding waits for the turn because only then is it known whether the remembered selection
    // still holds. The captures are references, so the call must come before speak() returns.
    arbiter.speak ([&] (bool othersSpoke) {
        // Another sender's select pair may stand in the amplifier's register now.
        if (othersSpoke)
            encoder.forgetSelection();

        juce::Array<juce::MidiMessage> messages;
        encode (messages);

        for (const auto& message : messages)
            port.sendMessageNow (message);
    });
}
