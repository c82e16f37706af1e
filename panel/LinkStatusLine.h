#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

//==============================================================================
/**
    One line above the separator that says why nothing reaches the amplifier:
    no MIDI output ports at all, none of them the amplifier's, the chosen port
    refusing to open, or the chosen port gone (unplugged or switched off). It is
    hidden while there is nothing to say (a port is open, or one is about to be),
    so a working link looks as it always did.

    Settings that cannot be saved come first: a change that is not saved is lost
    at the end of the run, and the next start would send the old values.
*/
class LinkStatusLine : public juce::Label
{
public:
    enum class LinkState
    {
        working, // a port is open, or about to be opened
        noPorts,
        noAmplifier,
        openFailed,
        disconnected // the chosen port has gone; it is set again when it is back
    };

    LinkStatusLine();

    void setLinkState (LinkState newState);
    LinkState getLinkState() const noexcept { return state; }

    /** Whether ports coming and going are followed by themselves; if not, the
        texts ask for Refresh.
    */
    void setPortsFollowed (bool followed);

    /** The settings cannot be saved to this file, or it is read-only and so not
        replaced: the line says so, and where, until saving works again (an
        empty file).
    */
    void setUnsavedSettings (const juce::File& file, bool fileIsReadOnly);

    /** What the line says in a state; empty for a working link. */
    static juce::String describe (LinkState state, bool portsFollowed);

    /** What the line says of settings that are not saved, with the file's path. */
    static juce::String describeUnsavedSettings (const juce::String& path, bool fileIsReadOnly);

    void resized() override;

private:
    void update();

    LinkState state = LinkState::working;
    bool portsFollowed = false;
    juce::File unsavedSettingsFile;
    bool unsavedFileIsReadOnly = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LinkStatusLine)
};
