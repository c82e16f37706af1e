/*
 * Chooses the single line of text that reports a broken link or settings that cannot be saved.
 * Each setter stores its value and calls update(), which works out text, tooltip and visibility
 * again from the stored fields, so the setters may come in any order. Unsaved settings hide the
 * link state without losing it: it shows again once the file is cleared.
 */
#include "panel/LinkStatusLine.h"

#include "panel/CaptionStyle.h"
#include "panel/PortNames.h"

LinkStatusLine::LinkStatusLine()
    : juce::Label ("Link Status", {})
{
    applyCaptionStyle (*this);
    // Agrees with the initial state, working, which has no text to show.
    setVisible (false);
}

void LinkStatusLine::setLinkState (LinkState newState)
{
    state = newState;
    update();
}

void LinkStatusLine::setPortsFollowed (bool followed)
{
    portsFollowed = followed;
    update();
}

void LinkStatusLine::setUnsavedSettings (const juce::File& file, bool fileIsReadOnly)
{
    unsavedSettingsFile = file;
    unsavedFileIsReadOnly = fileIsReadOnly;
    update();
}

void LinkStatusLine::resized()
{
    juce::Label::resized();
    // The room for a shortened path depends on the width, so the text is made again.
    update();
}

void LinkStatusLine::update()
{
    if (unsavedSettingsFile == juce::File())
    {
        setText (describe (state, portsFollowed), juce::dontSendNotification);
        // Removes the full path that an earlier unsaved-settings message may have left here.
        setTooltip ({});
        setVisible (state != LinkState::working);
        return;
    }

    // The path is shortened in the middle to fit; the tooltip has it whole.
    const auto path = unsavedSettingsFile.getFullPathName();
    // The sentence is measured with an empty path, and the path gets what is left: 400 pixels
    // inside the border less 250 for the sentence leaves 150.
    const auto room = (float) getBorderSize().subtractedFrom (getLocalBounds()).getWidth()
                      - getFont().getStringWidthFloat (describeUnsavedSettings ({}, unsavedFileIsReadOnly));
    setText (describeUnsavedSettings (PortNames::shortenInMiddle (path, getFont(), room), unsavedFileIsReadOnly),
             juce::dontSendNotification);
    setTooltip (describeUnsavedSettings (path, unsavedFileIsReadOnly));
    setVisible (true);
}

juce::String LinkStatusLine::describeUnsavedSettings (const juce::String& path, bool fileIsReadOnly)
{
    // Both sentences end with the path, so the width measured without it holds for the text in
    // front.
    return fileIsReadOnly ? TRANS ("Settings not saved: the file is read-only. ") + path
                          : TRANS ("Settings cannot be saved to ") + path;
}

juce::String LinkStatusLine::describe (LinkState linkState, bool followed)
{
    switch (linkState)
    {
        case LinkState::noPorts:
#if JUCE_LINUX || JUCE_BSD
            // Without the ALSA sequencer the framework lists no ports at all, not
            // even the kernel's "Midi Through", which is there whenever it runs;
            // nor can ports be followed then.
            if (! followed)
                return TRANS ("No MIDI ports: is the ALSA sequencer (snd-seq) loaded? Connect the amp, press Refresh.");

            return TRANS ("No MIDI ports: connect the amplifier by USB and switch it on.");
#else
            return followed ? TRANS ("No MIDI ports found: connect the amplifier by USB and switch it on.")
                            : TRANS ("No MIDI ports found: connect the amplifier by USB, then press Refresh.");
#endif
        case LinkState::noAmplifier:
            return followed ? TRANS ("No amplifier found: connect it by USB and switch it on.")
                            : TRANS ("No amplifier found: connect it and press Refresh.");
        case LinkState::openFailed:
            return TRANS ("This port could not be opened: another program may be using it.");
        case LinkState::disconnected:
            return followed ? TRANS ("Disconnected: the port is gone. The amplifier is set again once it is back.")
                            : TRANS ("Disconnected: the port is gone. Connect it again and press Refresh.");
        case LinkState::working:
            break;
    }

    return {};
}
