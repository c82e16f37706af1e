#pragma once

#include "app/SettingsProblem.h"
#include "link/LinkEngine.h"

#include <juce_gui_basics/juce_gui_basics.h>

//==============================================================================
/**
    One line above the separator that says why nothing reaches the amplifier:
    no MIDI output ports at all, none of them the amplifier's, the chosen port
    refusing to open, or the chosen port gone (unplugged or switched off). It is
    hidden while there is nothing to say (a port is open, or one is about to be),
    so a working link looks as it always did.

    A problem with the settings file is said too, after the link's state: a
    change that is not saved is lost at the end of the run, and the next start
    would send the old values. Where both do not fit, the line is shortened in
    the middle and its tooltip holds both whole.
*/
class LinkStatusLine : public juce::Label
{
public:
    /** What the link's engine says of it. */
    using LinkState = LinkEngine::Status;

    /** The link's state; for a port that has gone, its name and whether it was the
        amplifier's (only then does the line promise the amplifier's return).
    */
    void setLinkState (LinkState newState, const juce::String& goneName = {}, bool goneIsAmplifier = true);

    LinkStatusLine();

    /** Whether ports coming and going are followed by themselves; if not, the
        texts ask for Refresh.
    */
    void setPortsFollowed (bool followed);

    using SettingsProblem = ::SettingsProblem;

    /** The line says the problem, and where: the settings file, or for a file set
        aside, where it was kept; until the problem is none again.
    */
    void setSettingsProblem (SettingsProblem problem, const juce::File& file);

    /** What the line says in a state; empty for a working link. */
    static juce::String
    describe (LinkState state, bool portsFollowed, const juce::String& goneName = {}, bool goneIsAmplifier = true);

    /** What the line says of a settings problem, with the file's path: the
        store's own wording.
    */
    static juce::String describe (SettingsProblem problem, const juce::String& path)
    {
        return describeSettingsProblem (problem, path);
    }

    void resized() override;

private:
    void update();

    LinkState state = LinkState::working;
    juce::String goneName;
    bool goneIsAmplifier = true;
    bool portsFollowed = false;
    SettingsProblem settingsProblem = SettingsProblem::none;
    juce::File settingsFile;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LinkStatusLine)
};
