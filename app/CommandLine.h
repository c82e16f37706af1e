#pragma once

#include <juce_core/juce_core.h>

#include <optional>

//==============================================================================
/**
    What the program is asked to do by its arguments: open the panel (the
    default), or one of the modes that run without a window.

    An argument the program does not know is named, so that it can be reported,
    and does not stop the panel: a desktop or a session manager may pass some.
    One that looks like a mode's option but is not it (any other letter case, a
    suffix, no dashes) is a problem instead: whoever wrote it wanted no window.

    The options and the exit statuses are told once, in the tables below: --help
    prints them, and the README's and the manual page's tables are checked
    against what it prints (tests/scripts/usage_docs_test.py).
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

    /** The exit statuses of the modes; what each means is in exitStatusMeanings. */
    enum ExitStatus
    {
        success = 0,
        cannotRun = 1,
        wrongUse = 2,
        noAmplifier = 3,
        amplifierNotOpened = 4,
        settingsUnreadable = 5
    };

    //==============================================================================
    struct Option
    {
        Mode mode;
        const char* shortName; ///< nullptr where it has none
        const char* longName;
        const char* help;
    };

    /** In the order --help lists them. */
    static constexpr Option options[] = {
        { Mode::apply, nullptr, "--apply", "send the remembered settings to the amplifier once, and end" },
        { Mode::background,
          nullptr,
          "--background",
          "keep the amplifier set: send it the remembered settings each time its port appears (plugged in, "
          "switched on), until ended; once per user; while the panel is open, the panel does it" },
        { Mode::help, "-h", "--help", "print this text" },
        { Mode::version, "-V", "--version", "print the version" },
    };

    /** What an exit status means at the end of one window-less mode; one without
        a mode means the same for either (a wrong command line, found before
        either runs).
    */
    struct ExitStatusMeaning
    {
        ExitStatus status;
        std::optional<Mode> mode;
        const char* meaning;
    };

    /** In the order of the statuses, as --help lists them. */
    static constexpr ExitStatusMeaning exitStatusMeanings[] = {
        { success, Mode::apply, "sent; or the panel has the amplifier's port open and sets it" },
        { success, Mode::background, "ended by a signal or log-off; or it already runs for this user" },
        { cannotRun, Mode::background, "cannot run: its lock cannot be taken, or the sequencer cannot be waited for" },
        { wrongUse, {}, "--apply and --background given together, or one of them mistyped; nothing done" },
        { noAmplifier, Mode::apply, "no amplifier port (no MIDI output port's name contains \"TAVRIN\")" },
        { amplifierNotOpened, Mode::apply, "the amplifier's port could not be opened (another program may hold it)" },
        { settingsUnreadable,
          Mode::apply,
          "the settings file cannot be read whole; nothing sent (the defaults are not your settings)" },
    };

    //==============================================================================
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

    /** True where the program's answer is lines on its standard streams (a mode
        without a window, or a command line it refuses), which a Windows console
        that started it is to show; false where the panel opens.
    */
    bool writesToConsole() const { return mode != Mode::panel || problem.isNotEmpty(); }

    /** The text --help prints, laid out from the tables above. */
    static juce::String usage (const juce::String& programName);
};
