#include "panel/LinkStatusLine.h"

LinkStatusLine::LinkStatusLine()
    : juce::Label ("Link Status", {})
{
    // The look of the panel's captions.
    setFont (juce::Font (15.0f, juce::Font::plain));
    setJustificationType (juce::Justification::centredLeft);
    setEditable (false, false, false);
    setColour (juce::Label::textColourId, juce::Colour (0xffffffff));
    setVisible (false);
}

void LinkStatusLine::setLinkState (LinkState newState)
{
    state = newState;
    setText (describe (state), juce::dontSendNotification);
    setVisible (state != LinkState::working);
}

juce::String LinkStatusLine::describe (LinkState linkState)
{
    switch (linkState)
    {
        case LinkState::noPorts:
#if JUCE_LINUX || JUCE_BSD
            // Without the ALSA sequencer the framework lists no ports at all, not
            // even the kernel's "Midi Through", which is there whenever it runs.
            return TRANS ("No MIDI ports: is the ALSA sequencer (snd-seq) loaded? Connect the amp, press Refresh.");
#else
            return TRANS ("No MIDI ports found: connect the amplifier by USB, then press Refresh.");
#endif
        case LinkState::noAmplifier:
            return TRANS ("No amplifier found: connect it and press Refresh.");
        case LinkState::openFailed:
            return TRANS ("This port could not be opened: another program may be using it.");
        case LinkState::working:
            break;
    }

    return {};
}
