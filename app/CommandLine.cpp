#include "app/CommandLine.h"

namespace
{
// A mode's option written wrongly would otherwise open the panel, where a script
// or a user unit meant to set the amplifier and end. Returns the option meant, or
// nothing.
juce::String modeMeantBy (const juce::String& argument)
{
    for (const juce::String mode : { "--apply", "--background" })
        if (argument != mode
            && (argument.startsWithIgnoreCase (mode) || argument.equalsIgnoreCase (mode.substring (2))))
            return mode;

    return {};
}
} // namespace

CommandLine CommandLine::parse (const juce::StringArray& arguments)
{
    CommandLine result;
    bool help = false, version = false;
    juce::StringArray modes;
    juce::String mistyped;

    for (const auto& argument : arguments)
    {
        if (argument == "--help" || argument == "-h")
            help = true;
        else if (argument == "--version" || argument == "-V")
            version = true;
        else if (argument == "--apply" || argument == "--background")
            modes.addIfNotAlreadyThere (argument);
        else if (const auto meant = modeMeantBy (argument); meant.isNotEmpty())
        {
            if (mistyped.isEmpty())
                mistyped = "unknown option " + argument.quoted() + ": did you mean " + meant + "?";
        }
        else
            result.unknownArguments.add (argument);
    }

    if (help)
        result.mode = Mode::help;
    else if (version)
        result.mode = Mode::version;
    else if (mistyped.isNotEmpty())
        result.problem = mistyped;
    else if (modes.size() > 1)
        result.problem = "choose one of " + modes.joinIntoString (" and ");
    else if (modes.contains ("--apply"))
        result.mode = Mode::apply;
    else if (modes.contains ("--background"))
        result.mode = Mode::background;

    return result;
}

juce::String CommandLine::usage (const juce::String& programName)
{
    return "Usage: " + programName
           + " [--apply | --background | --help | --version]\n"
             "\n"
             "Without an option, opens the panel that sets a Tavrin amplifier's routing\n"
             "(Stereo Mix or Split) and sensitivities over its MIDI port (the first port\n"
             "whose name contains \"TAVRIN\"), and remembers them.\n"
             "\n"
             "  --apply        send the remembered settings to the amplifier once, and end\n"
             "  --background   keep the amplifier set: send it the remembered settings each\n"
             "                 time its port appears (plugged in, switched on), until ended;\n"
             "                 once per user; while the panel is open, the panel does it\n"
             "  -h, --help     print this text\n"
             "  -V, --version  print the version\n"
             "\n"
             "Neither --apply nor --background opens a window, needs a display or writes\n"
             "the settings file. Any other argument opens the panel and is named on\n"
             "standard error, except one that looks like --apply or --background\n"
             "(--Apply, --apply=1, apply): that ends with status 2.\n"
             "\n"
             "Exit status:\n"
             "  0  done: sent, or the panel is open and sets the amplifier itself, or\n"
             "     --background ended by SIGTERM, SIGINT, SIGHUP or log-off\n"
             "  1  --background cannot run: its lock cannot be taken\n"
             "  2  wrong use, nothing done: --apply and --background given together, or\n"
             "     one of them mistyped\n"
             "  3  --apply: no amplifier port (no MIDI output port's name contains \"TAVRIN\")\n"
             "  4  --apply: the amplifier's port could not be opened\n"
             "  5  --apply: the settings file cannot be read whole; nothing was sent\n";
}
