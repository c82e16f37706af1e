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

    /** True once the port has gone since it was opened (its device unplugged or
        switched off), even when a port of the same name, or at the same place,
        has come since: that is another port, which this opening never reaches.
        Where the platform cannot tell, false.
    */
    virtual bool isGone() const { return false; }
};
