#include "panel/LinkStatusLine.h"

#include "panel/CaptionStyle.h"
#include "panel/PortNames.h"
#include "panel/StaticTextHandler.h"

LinkStatusLine::LinkStatusLine()
    : juce::Label ("Link Status", {})
{
    applyCaptionStyle (*this);
    setMinimumHorizontalScale (minimumSquash);
    // Read out as it changes, without breaking into what is being said.
    getProperties().set ("accessibleLiveRegion", "polite");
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

void LinkStatusLine::setSettingsProblem (SettingsProblem problem, const juce::File& file, const juce::String& why)
{
    settingsProblem = problem;
    settingsFile = file;
    saveFailure = why;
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
    const auto linkText = describe (state, portsFollowed, goneName, goneIsAmplifier);
    const auto path = settingsFile.getFullPathName();
    const auto settingsText = describe (settingsProblem, path, saveFailure);
    const auto lineFont = getFont();
    const auto room = (float) getBorderSize().subtractedFrom (getLocalBounds()).getWidth();
    // What the label may still draw whole, squeezed as far as minimumSquash.
    const auto squeezedRoom = room / minimumSquash;
    const auto width = [&lineFont] (const juce::String& s) { return lineFont.getStringWidthFloat (s); };

    juce::String shown;

    if (linkText.isEmpty() && settingsText.isNotEmpty())
    {
        // The settings file's problem alone: whole, its path shortened from the
        // start, so that the file's name stays; failing room for that, the few words.
        const auto prefix = describe (settingsProblem, {}, saveFailure);
        const auto pathRoom = squeezedRoom - width (prefix);

        shown = pathRoom >= width (juce::String (juce::CharPointer_UTF8 ("\xe2\x80\xa6/")) + settingsFile.getFileName())
                    ? prefix + shortenPathFromStart (path, lineFont, pathRoom)
                    : summariseSettingsProblem (settingsProblem).substring (0, 1).toUpperCase()
                          + summariseSettingsProblem (settingsProblem).substring (1);
    }
    else if (linkText.isNotEmpty())
    {
        // The link's state whole; the settings file's problem in a few words
        // after it. Only a port's name too long for the line is shortened, in
        // its middle.
        const auto tail = settingsText.isNotEmpty() ? juce::String (juce::CharPointer_UTF8 (" \xc2\xb7 "))
                                                          + summariseSettingsProblem (settingsProblem)
                                                    : juce::String();
        shown = linkText + tail;

        if (width (shown) > squeezedRoom && goneName.isNotEmpty())
        {
            const auto nameRoom = squeezedRoom - (width (shown) - width (goneName));
            shown =
                describe (
                    state, portsFollowed, PortNames::shortenInMiddle (goneName, lineFont, nameRoom), goneIsAmplifier)
                + tail;
        }
    }

    wholeText = shown.isNotEmpty() ? (linkText + "\n" + settingsText).trim() : juce::String();
    setText (shown, juce::dontSendNotification);
    setTooltip (shown != wholeText ? wholeText : juce::String());
    setVisible (shown.isNotEmpty());

    // Screen readers say the line as it changes.
    if (auto* handler = isShowing() ? getAccessibilityHandler() : nullptr)
        handler->notifyAccessibilityEvent (juce::AccessibilityEvent::textChanged);
}

juce::String LinkStatusLine::shortenPathFromStart (const juce::String& path, const juce::Font& font, float maxWidth)
{
    if (font.getStringWidthFloat (path) <= maxWidth)
        return path;

    const juce::String ellipsis (juce::CharPointer_UTF8 ("\xe2\x80\xa6"));
    const auto separator = juce::File::getSeparatorChar();

    // From the first folder's name that leaves room, else within the file's name.
    for (int i = path.indexOfChar (1, separator); i >= 0; i = path.indexOfChar (i + 1, separator))
        if (font.getStringWidthFloat (ellipsis + path.substring (i)) <= maxWidth)
            return ellipsis + path.substring (i);

    for (int i = path.lastIndexOfChar (separator) + 1; i < path.length(); ++i)
        if (font.getStringWidthFloat (ellipsis + path.substring (i)) <= maxWidth)
            return ellipsis + path.substring (i);

    return ellipsis;
}

std::unique_ptr<juce::AccessibilityHandler> LinkStatusLine::createAccessibilityHandler()
{
    return std::make_unique<StaticTextHandler> (
        *this,
        juce::AccessibilityRole::staticText,
        StaticTextHandler::Texts { [this] { return getText(); },
                                   [this] { return getText(); },
                                   // Everything, where the line says only some of it.
                                   [this] { return getWholeText().replace ("\n", " "); },
                                   {} });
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
