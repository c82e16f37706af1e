#pragma once

#include "midi/MidiPortService.h"

//==============================================================================
/**
    The amplifier link's rules, without a GUI: which port is chosen, what became
    of it, and which port to close or open when the ports change. The panel,
    `--apply` and `--background` each drive one, so the rules are the same for
    all three.

    It keeps at most one output open, the chosen port's. A port stays chosen
    while it is gone (unplugged, switched off), so that it is set again when it
    is back; ports are opened by the identifier they had when listed, so a list
    that has changed since never opens another port than the one shown.
*/
class LinkEngine
{
public:
    explicit LinkEngine (MidiPortService& ports);
    ~LinkEngine();

    enum class State
    {
        noPort,     // none chosen
        pending,    // chosen by Refresh, opened when the choice arrives (choose())
        open,       // opened, or left to another sender (see mayOpen)
        openFailed, // chosen and listed, but it would not open
        gone        // chosen, and gone since
    };

    /** What the status line says of the link. */
    enum class Status
    {
        working, // a port is open, or about to be
        noPorts,
        noAmplifier,
        openFailed,
        disconnected
    };

    /** What an event did. */
    struct Outcome
    {
        bool listChanged = false; ///< the listing differs from the one shown before
        bool chosen = false;      ///< a port was chosen anew and opened, or tried
        bool opened = false;      ///< a port has just been opened: it needs the whole state
    };

    /** Asked before a port is opened; false leaves it unopened, as though set
        (another sender sets it, or there is nothing to send). By default, true.
    */
    std::function<bool (const juce::MidiDeviceInfo&)> mayOpen;

    //==============================================================================
    /** Reads the ports afresh and chooses the amplifier's (pending), or none; the
        open port is closed.
    */
    Outcome refresh();

    /** Closes the open port, then chooses this one (none for an empty identifier)
        and opens it.
    */
    Outcome choose (const juce::MidiDeviceInfo& port);

    /** After the ports changed (PortChangeFollower's reasons): a port that has
        gone is closed; with none chosen, the amplifier's port is chosen and
        opened; a port gone comes back by its name or, if it was the
        amplifier's, as any amplifier port; one that would not open is tried
        again when a connection was released or a retry is due. A port chosen
        and here stays chosen, whatever else comes.
    */
    Outcome follow (int reasons);

    /** Closes the output but keeps the port chosen as set (the window-less modes
        hold no port between times).
    */
    void closeOutput();

    //==============================================================================
    State getState() const noexcept { return state; }
    const juce::MidiDeviceInfo& getChosenPort() const noexcept { return chosenPort; }
    const juce::Array<juce::MidiDeviceInfo>& getListedPorts() const noexcept { return listedPorts; }
    MidiOutputPort* getOutput() const noexcept { return output.get(); }

    /** The chosen port's position in the listing, or -1. */
    int getChosenPosition() const;

    /** Whether the chosen port would not open and is still listed: the system
        does not say when another program lets go of it, so it is tried again.
    */
    bool wantsRetry() const;

    Status getStatus() const;

    /** Whether the chosen port is the amplifier's. */
    bool isChosenAmplifier() const;

private:
    Outcome connect (const juce::MidiDeviceInfo& port);

    MidiPortService& ports;
    State state = State::noPort;
    juce::MidiDeviceInfo chosenPort;
    juce::Array<juce::MidiDeviceInfo> listedPorts;
    std::unique_ptr<MidiOutputPort> output;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LinkEngine)
};
