#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

//==============================================================================
/**
    One open MIDI output port. Destroying the object closes the port.
*/
class MidiOutputPort
{
public:
    virtual ~MidiOutputPort() = default;

    /** Sends one complete message at once, on the calling thread. A refusal by the
        platform is not reported.
    */
    virtual void sendMessageNow (const juce::MidiMessage& message) = 0;
};
