/*
 * Builds expected wire traffic as upper-case hex text, one string per MIDI message. A parameter
 * change is a triple of controller messages, and a state is its triples joined in sending order.
 */
#include "ExpectedState.h"

namespace
{
// NRPN on MIDI channel 1: CC 99 = 1 and CC 98 select the parameter, CC 6 carries its value.
juce::StringArray nrpn (int parameter, int value)
{
    // Each byte takes two digits: nrpn (10, 3) gives "B0 63 01", "B0 62 0A", "B0 06 03".
    const auto hex = [] (int byte) { return juce::String::toHexString (byte).paddedLeft ('0', 2).toUpperCase(); };
    return { "B0 63 01", "B0 62 " + hex (parameter), "B0 06 " + hex (value) };
}

juce::StringArray joined (std::initializer_list<juce::StringArray> parts)
{
    juce::StringArray all;

    for (const auto& part : parts)
        all.addArray (part);

    return all;
}
} // namespace

juce::StringArray stereoState (int mix) { return joined ({ nrpn (8, 0), nrpn (9, mix) }); }

juce::StringArray splitState (int ch1, int ch2) { return joined ({ nrpn (8, 1), nrpn (10, ch1), nrpn (11, ch2) }); }

juce::StringArray sentEvents (const juce::StringArray& messages)
{
    juce::StringArray events;

    for (const auto& message : messages)
        events.add ("send " + message);

    return events;
}
