#pragma once

#include <juce_core/juce_core.h>

//==============================================================================
/*
    What the amplifier is sent for a whole state, message by message as
    sentBytes() shows them ("B0 63 01"): the routing first, then each
    sensitivity that routing uses, every parameter with its select pair. Written
    out from the amplifier's protocol, not from the program's encoder, so that a
    fault in the encoder shows.
*/

/** Routing 0 (Stereo Mix), then the mix sensitivity. */
juce::StringArray stereoState (int mix);

/** Routing 1 (Split), then the channel 1 and channel 2 sensitivities. */
juce::StringArray splitState (int ch1, int ch2);

/** The same messages as the recording ports' events: "send B0 63 01". */
juce::StringArray sentEvents (const juce::StringArray& messages);
