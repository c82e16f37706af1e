#pragma once

#include <juce_core/juce_core.h>

//==============================================================================
/**
    What the program is asked to do by its arguments: open the panel (the
    default), or one of the modes that run without a window.

    An argument the program does not know is named, so that it can be reported,
    and does not stop the panel: a desktop or a session manager may pass some.
    One that looks like a mode's option but is not it (any other letter case, a
    suffix, no dashes) is a problem instead: whoever wrote it wanted no window.
*/
struct CommandLine
{
    enum class Mode
    {
        panel,
        apply,
        background,
        help,
        version
    };

    /** The documented exit statuses of the modes. */
    enum ExitStatus
    {
        success = 0,            ///< sent; or the panel is open and sets the amplifier; or ended by a signal
        cannotRun = 1,          ///< --background cannot take its lock
        wrongUse = 2,           ///< two modes asked for at once, or a mode's option mistyped
        noAmplifier = 3,        ///< --apply: no MIDI output port's name contains "TAVRIN"
        amplifierNotOpened = 4, ///< --apply: the amplifier's port could not be opened
        settingsUnreadable = 5  ///< --apply: the settings file cannot be read; nothing sent
    };

    Mode mode = Mode::panel;
    juce::StringArray unknownArguments;
    /** Set when the arguments contradict each other or a mode's option is
        mistyped: one line saying how.
    */
    juce::String problem;

    /** Reads the arguments (without the program's own name). --help (-h) and
        --version (-V) win over the others.
    */
    static CommandLine parse (const juce::StringArray& arguments);

    /** The text --help prints. */
    static juce::String usage (const juce::String& programName);
};
