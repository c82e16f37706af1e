/*
 * Turns the program's arguments into a mode or a problem, and lays out the help text, both from
 * the tables in CommandLine. parse tries each argument as an exact option, then as a mistyped
 * window-less one, and keeps what is left as unknown; only after the last argument does it choose
 * between what it gathered. usage builds its columns from the same tables, so a new row shows up
 * there without a change here.
 */
#include "app/CommandLine.h"

namespace
{
using Option = CommandLine::Option;
using Mode = CommandLine::Mode;

// The match is exact, letter case included; the pointer returned is into the static table, so it
// stays valid.
const Option* optionNamed (const juce::String& argument)
{
    for (const auto& option : CommandLine::options)
        if (argument == option.longName || (option.shortName != nullptr && argument == option.shortName))
            return &option;

    return nullptr;
}

bool runsWithoutWindow (Mode mode) { return mode == Mode::apply || mode == Mode::background; }

// Empty for a mode without a row in the table, such as panel.
juce::String nameOf (Mode mode)
{
    for (const auto& option : CommandLine::options)
        if (option.mode == mode)
            return option.longName;

    return {};
}

// A mode's option written wrongly would otherwise open the panel, where a script
// or a user unit meant to set the amplifier and end. Returns the option meant, or
// nothing.
juce::String modeMeantBy (const juce::String& argument)
{
    for (const auto& option : CommandLine::options)
    {
        const juce::String name (option.longName);

        // --Apply and --apply=1 begin with the name, and apply equals it without its two dashes.
        // The exact --apply would match as well, so parse has to try optionNamed first.
        if (runsWithoutWindow (option.mode)
            && (argument.startsWithIgnoreCase (name) || argument.equalsIgnoreCase (name.substring (2))))
            return name;
    }

    return {};
}

// The words of `text` in lines that fit a terminal of 80 columns, the first
// line after `firstIndent` and the others after `restIndent`.
juce::String wrapped (const juce::String& text, const juce::String& firstIndent, const juce::String& restIndent)
{
    constexpr int width = 79;
    auto words = juce::StringArray::fromTokens (text, " ", "");
    words.removeEmptyStrings();

    juce::String result, line = firstIndent;
    bool lineHasWord = false;

    for (const auto& word : words)
    {
        // The 1 is the joining space. A word too long for the width still goes out whole, since a
        // line that has no word yet is not broken off.
        if (lineHasWord && line.length() + 1 + word.length() > width)
        {
            result << line << "\n";
            line = restIndent;
            lineHasWord = false;
        }

        line << (lineHasWord ? " " : "") << word;
        lineHasWord = true;
    }

    // The last line is still unwritten when the words run out.
    return result + line + "\n";
}
} // namespace

CommandLine CommandLine::parse (const juce::StringArray& arguments)
{
    CommandLine result;
    bool help = false, version = false;
    juce::Array<Mode> modes;
    juce::String mistyped;

    for (const auto& argument : arguments)
    {
        if (const auto* option = optionNamed (argument))
        {
            help = help || option->mode == Mode::help;
            version = version || option->mode == Mode::version;

            // A repeated option counts once: --apply --apply is one mode, not a contradiction.
            if (runsWithoutWindow (option->mode))
                modes.addIfNotAlreadyThere (option->mode);
        }
        else if (const auto meant = modeMeantBy (argument); meant.isNotEmpty())
        {
            if (mistyped.isEmpty())
                mistyped = "unknown option " + argument.quoted() + ": did you mean " + meant + "?";
        }
        else
            result.unknownArguments.add (argument);
    }

    // Help and version come first, so they answer even beside a mistyped option. Where problem is
    // set, mode stays panel, so a caller has to look at problem before it goes by mode.
    if (help)
        result.mode = Mode::help;
    else if (version)
        result.mode = Mode::version;
    else if (mistyped.isNotEmpty())
        result.problem = mistyped;
    else if (modes.size() > 1)
    {
        juce::StringArray names;

        for (const auto m : modes)
            names.add (nameOf (m));

        result.problem = "choose one of " + names.joinIntoString (" and ");
    }
    else if (! modes.isEmpty())
        result.mode = modes[0];

    return result;
}

juce::String CommandLine::usage (const juce::String& programName)
{
    juce::StringArray longNames, names;

    for (const auto& option : options)
    {
        longNames.add (option.longName);
        names.add (option.shortName != nullptr ? juce::String (option.shortName) + ", " + option.longName
                                               : juce::String (option.longName));
    }

    int nameWidth = 0;

    for (const auto& name : names)
        nameWidth = juce::jmax (nameWidth, name.length());

    juce::String text = "Usage: " + programName + " [" + longNames.joinIntoString (" | ") + "]\n\n";
    text << wrapped ("Without an option, opens the panel that sets a Tavrin amplifier's routing (Stereo Mix or "
                     "Split) and sensitivities over its MIDI port (the first port whose name contains \"TAVRIN\"), "
                     "and remembers them.",
                     {},
                     {})
         << "\nOptions:\n";

    // The longest name, "-V, --version", has 13 characters, so the help texts start after 2 + 13 +
    // 2 = 17 columns.
    const juce::String helpIndent (juce::String::repeatedString (" ", 2 + nameWidth + 2));

    for (int i = 0; i < names.size(); ++i)
        text << wrapped (options[i].help, "  " + names[i].paddedRight (' ', nameWidth + 2), helpIndent);

    text << "\n"
         << wrapped ("Neither --apply nor --background opens a window, needs a display or writes the settings "
                     "file. Any other argument opens the panel and is named on standard error, except one that "
                     "looks like --apply or --background (--Apply, --apply=1, apply): that ends with status 2.",
                     {},
                     {})
         << "\nExit status:\n";

    // Each meaning on a line of its own, under its status: "  0  --apply: ...".
    std::optional<ExitStatus> previous;

    for (const auto& meaning : exitStatusMeanings)
    {
        // The status is shown only on the first of its rows, which needs equal statuses side by
        // side in the table; the other rows get five spaces, the width of "  0  ".
        const auto first = meaning.status != previous ? "  " + juce::String (meaning.status) + "  " : "     ";
        const auto said =
            meaning.mode.has_value() ? nameOf (*meaning.mode) + ": " + meaning.meaning : juce::String (meaning.meaning);
        text << wrapped (said, first, "       ");
        previous = meaning.status;
    }

    return text;
}
