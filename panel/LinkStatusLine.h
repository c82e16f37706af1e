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

    A problem with the settings file is said too, after the link's state, as a
    few words ("settings not saved"); alone, it is said whole, its path
    shortened from the start so that the file's name stays. The tooltip, and
    what screen readers read as the line's description, say everything whole;
    the line's own text is read as it is shown, spoken as it changes.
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
    void setSettingsProblem (SettingsProblem problem, const juce::File& file, const juce::String& why = {});

    /** The path, shortened from its start where it is wider than `maxWidth`,
        at a folder's name where it can be: "…/Dunmorvel/DunmorvelTavrin.settings".
    */
    static juce::String shortenPathFromStart (const juce::String& path, const juce::Font& font, float maxWidth);

    /** How narrow the line's text may be drawn before anything is shortened. */
    static constexpr float minimumSquash = 0.75f;

    /** What the line says in a state; empty for a working link. */
    static juce::String
    describe (LinkState state, bool portsFollowed, const juce::String& goneName = {}, bool goneIsAmplifier = true);

    /** What the line says of a settings problem, with the file's path: the
        store's own wording.
    */
    static juce::String describe (SettingsProblem problem, const juce::String& path, const juce::String& why = {})
    {
        return describeSettingsProblem (problem, path, why);
    }

    /** Everything the line has to say, the settings file's problem in full; its
        tooltip where the line says less.
    */
    const juce::String& getWholeText() const noexcept { return wholeText; }

    void resized() override;

private:
    void update();
    std::unique_ptr<juce::AccessibilityHandler> createAccessibilityHandler() override;

    LinkState state = LinkState::working;
    juce::String goneName;
    bool goneIsAmplifier = true;
    bool portsFollowed = false;
    SettingsProblem settingsProblem = SettingsProblem::none;
    juce::File settingsFile;
    juce::String saveFailure;
    juce::String wholeText;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LinkStatusLine)
};
