/*
 * Feeds argument lists to CommandLine::parse() and checks the mode, the problem text, the
 * arguments left over as unknown and whether output goes to a console. A table covers how
 * arguments combine, and a second test takes misspelt mode options one at a time. In both, a
 * problem comes with the panel mode, so the mode alone does not tell a plain start from a refused
 * one.
 */
#include "support/PanelFixture.h"

#include "app/CommandLine.h"

namespace
{
using NamedCases::operator<<;
using Mode = CommandLine::Mode;

struct ParseCase
{
    const char* name;
    std::vector<const char*> arguments;
    Mode mode;
    const char* problem;
    std::vector<const char*> unknown;
    // False just for the cases where the panel opens without a problem; a problem is written to
    // the console even though its mode is panel.
    bool toConsole = true; // on Windows, joins the console that started it
};

// The argument is quoted as typed and the option meant is not: unknown option "APPLY": did you
// mean --apply?
juce::String mistyped (const char* argument, const char* meant)
{
    return "unknown option \"" + juce::String (argument) + "\": did you mean " + meant + "?";
}

// Help and version are settled first, so they leave no problem even beside a mistyped mode or two
// modes. The same mode given twice is still one mode.
const ParseCase parseCases[] = {
    { "nothing opens the panel", {}, Mode::panel, "", {}, false },
    { "short help", { "-h" }, Mode::help, "", {} },
    { "short version", { "-V" }, Mode::version, "", {} },
    { "help wins over a mistyped mode", { "--Apply", "-h" }, Mode::help, "", {} },
    { "version wins over two modes", { "--apply", "--background", "-V" }, Mode::version, "", {} },
    { "apply given twice", { "--apply", "--apply" }, Mode::apply, "", {} },
    { "two modes", { "--background", "--apply" }, Mode::panel, "choose one of --background and --apply", {} },
    { "a mistyped mode beside the right one",
      { "--apply", "--background2" },
      Mode::panel,
      "unknown option \"--background2\": did you mean --background?",
      {} },
    // Only the first of several is named: the line is one.
    { "two mistyped modes",
      { "apply", "--Background" },
      Mode::panel,
      "unknown option \"apply\": did you mean --apply?",
      {} },
    // Near misses that are no mode's option open the panel, as any unknown argument.
    { "other unknown arguments",
      { "--from-the-session-manager", "-apply", "--app", "applying", "-v", "-H", "--help=1" },
      Mode::panel,
      "",
      { "--from-the-session-manager", "-apply", "--app", "applying", "-v", "-H", "--help=1" },
      false },
    { "unknown arguments beside a mode", { "--background", "-psn_0_1" }, Mode::background, "", { "-psn_0_1" } },
};

class CommandLineParse : public ::testing::TestWithParam<ParseCase>
{};
} // namespace

TEST_P (CommandLineParse, ReadsTheModeAndTheProblems)
{
    const auto& c = GetParam();
    juce::StringArray arguments, unknown;

    for (auto* a : c.arguments)
        arguments.add (a);

    for (auto* a : c.unknown)
        unknown.add (a);

    // The unknown arguments are compared in order, so they must come back as they were given.
    const auto result = CommandLine::parse (arguments);
    EXPECT_EQ (result.mode, c.mode);
    EXPECT_EQ (result.problem, juce::String (c.problem));
    EXPECT_EQ (result.unknownArguments, unknown);
    EXPECT_EQ (result.writesToConsole(), c.toConsole);
}

INSTANTIATE_TEST_SUITE_P (Cases, CommandLineParse, ::testing::ValuesIn (parseCases), testNameOf<ParseCase>);

// A mode's option written in any other case, with anything after it, or without
// its dashes, is a mistake to stop at, not an argument to pass over.
TEST (CommandLineMistypedMode, IsAProblemNamingTheOptionMeant)
{
    // With its dashes, an option followed by anything counts as mistyped (--applyx); without them
    // only the whole word does, so "apply" is here while "applying" is among the unknown arguments
    // in the table above.
    const std::pair<const char*, const char*> cases[] = {
        { "--Apply", "--apply" },
        { "--APPLY", "--apply" },
        { "--apply=1", "--apply" },
        { "--applyx", "--apply" },
        { "apply", "--apply" },
        { "APPLY", "--apply" },
        { "--Background", "--background" },
        { "--backgrounds", "--background" },
        { "--background2", "--background" },
        { "--BACKGROUND=yes", "--background" },
        { "background", "--background" },
        { "Background", "--background" },
    };

    for (const auto& [argument, meant] : cases)
    {
        SCOPED_TRACE (argument);
        const auto result = CommandLine::parse ({ argument });
        EXPECT_EQ (result.mode, Mode::panel);
        EXPECT_EQ (result.problem, mistyped (argument, meant));
        // A mistyped mode is told once, as the problem, and is not listed as unknown too.
        EXPECT_TRUE (result.unknownArguments.isEmpty());
    }
}
