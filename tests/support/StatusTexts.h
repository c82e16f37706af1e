#pragma once

#include "panel/LinkStatusLine.h"

//==============================================================================
// The status line's texts as a user reads them, written out here rather than
// asked of the line, so that a changed wording fails the tests that show it.

/** What the line says of the link where ports are followed; "(hidden)" for a
    working one. `port` names a port that has gone.
*/
inline juce::String linkStatusText (LinkStatusLine::LinkState state, const juce::String& port = {})
{
    using State = LinkStatusLine::LinkState;

    switch (state)
    {
        case State::working:
            return "(hidden)";
        case State::noPorts:
#if JUCE_LINUX || JUCE_BSD
            return "No MIDI ports: connect the amplifier by USB and switch it on.";
#else
            return "No MIDI ports found: connect the amplifier by USB and switch it on.";
#endif
        case State::noAmplifier:
            return "No amplifier found: connect it by USB and switch it on.";
        case State::openFailed:
            return "This port could not be opened: another program may be using it.";
        case State::disconnected:
            return "Disconnected: " + (port.isEmpty() ? juce::String ("the port") : port)
                   + (port.containsIgnoreCase ("TAVRIN") ? " is gone. The amplifier is set again once it is back."
                                                         : " is gone. It is connected again once it is back.");
    }

    return "(no such state)";
}

/** What the line says of a settings problem with the file at `path`. */
inline juce::String
settingsProblemText (SettingsProblem problem, const juce::String& path, const juce::String& why = {})
{
    switch (problem)
    {
        case SettingsProblem::cannotSave:
            return (why.isNotEmpty() ? "Settings cannot be saved (" + why + "): "
                                     : juce::String ("Settings cannot be saved: "))
                   + path;
        case SettingsProblem::readOnly:
            return "Settings not saved: the file is read-only. " + path;
        case SettingsProblem::cannotRead:
            return "Settings file cannot be read, so nothing is saved over it: " + path;
        case SettingsProblem::setAside:
            return "Settings file damaged; what could be read is used. It was kept as " + path;
        case SettingsProblem::damaged:
            return "Settings file damaged: it could not be read whole: " + path;
        case SettingsProblem::none:
            break;
    }

    return {};
}
