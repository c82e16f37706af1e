#include "panel/LinkStatusLine.h"

#include "panel/CaptionStyle.h"
#include "panel/PortNames.h"

LinkStatusLine::LinkStatusLine()
    : juce::Label ("Link Status", {})
{
    applyCaptionStyle (*this);
    setVisible (false);
}

void LinkStatusLine::setLinkState (LinkState newState, const juce::String& goneNameToShow, bool goneIsAmplifierPort)
{
    state = newState;
    goneName = goneNameToShow;
    goneIsAmplifier = goneIsAmplifierPort;
    update();
}

void LinkStatusLine::setPortsFollowed (bool followed)
{
    portsFollowed = followed;
    update();
}

void LinkStatusLine::setSettingsProblem (SettingsProblem problem, const juce::File& file)
{
    settingsProblem = problem;
    settingsFile = file;
    update();
}

void LinkStatusLine::resized()
{
    juce::Label::resized();
    update();
}

void LinkStatusLine::update()
{
    const auto linkText = describe (state, portsFollowed, goneName, goneIsAmplifier);
    const auto path = settingsFile.getFullPathName();
    const auto settingsText = describe (settingsProblem, path);
    const auto lead = linkText.isNotEmpty() && settingsText.isNotEmpty() ? linkText + "  " : linkText;
    const auto lineFont = getFont();
    const auto room = (float) getBorderSize().subtractedFrom (getLocalBounds()).getWidth();

    // The link's state first, whole where it can be; then the settings file's
    // problem with its path shortened in the middle (its end names the file), or
    // failing room for that, the whole line shortened in the middle. The tooltip
    // says both whole.
    auto shown = lead + settingsText;

    if (settingsText.isNotEmpty() && lineFont.getStringWidthFloat (shown) > room)
    {
        const auto prefix = lead + describe (settingsProblem, {});

        if (const auto pathRoom = room - lineFont.getStringWidthFloat (prefix); pathRoom >= lineFont.getHeight() * 6.0f)
            shown = prefix + PortNames::shortenInMiddle (path, lineFont, pathRoom);
    }

    shown = PortNames::shortenInMiddle (shown, lineFont, room);
    setText (shown, juce::dontSendNotification);
    setTooltip (shown != lead + settingsText || settingsText.isNotEmpty() ? (linkText + "\n" + settingsText).trim()
                                                                          : juce::String());
    setVisible (lead.isNotEmpty() || settingsText.isNotEmpty());
}

juce::String LinkStatusLine::describe (LinkState linkState, bool followed, const juce::String& gone, bool goneIsAmp)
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
        {
            const auto what = TRANS ("Disconnected: ") + (gone.isNotEmpty() ? gone : TRANS ("the port")) + " ";

            if (! followed)
                return what + TRANS ("is gone. Connect it again and press Refresh.");

            return what
                   + (goneIsAmp ? TRANS ("is gone. The amplifier is set again once it is back.")
                                : TRANS ("is gone. It is connected again once it is back."));
        }
        case LinkState::working:
            break;
    }

    return {};
}
