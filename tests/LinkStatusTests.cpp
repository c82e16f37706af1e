/*
 * Checks the line in the panel that tells the user why nothing reaches the amplifier or why
 * settings are not saved. The first tests drive a panel through the fixture's recording ports and
 * compare the line with the text for the expected link state, along with its fit and its place.
 * Later ones open the program's window over a real settings file, make saving fail or the file
 * unreadable, and save by hand where the program would wait. The last sets link states and
 * settings problems directly on the line and can write a table and a picture of the results.
 */
#include "app/Dunmorvel_TavrinApplication.h"
#include "support/IgnoredXErrors.h"
#include "support/PanelFixture.h"
#include "support/StatusTexts.h"

namespace
{
using NamedCases::operator<<;

class LinkStatusTest : public PanelFixture
{
protected:
    LinkStatusLine& statusLine() { return child<LinkStatusLine> ("Link Status"); }

    /** What the line shows: its text, or "(hidden)". */
    juce::String shown() { return statusLine().isVisible() ? statusLine().getText() : "(hidden)"; }

    // Changes the system's ports and then presses the button, so the panel takes the new list by
    // the user's way and not by following the change.
    void refresh (const juce::StringArray& portNames)
    {
        ports.setPorts (portNames);
        click ("Refresh");
    }
};

using State = LinkStatusLine::LinkState;

// The recording port service is watched, as the platform's is.
juce::String textOf (State state) { return linkStatusText (state); }

struct StartCase
{
    const char* name;
    std::vector<const char*> ports;
    // The port that refuses to open, or nullptr when none does.
    const char* busy;
    State expected;
};

// Ports without a name count as no ports at all: { "", "" } must give the same text as an empty
// list. A busy amplifier gives openFailed and not noAmplifier, since the port was found.
const StartCase startCases[] = {
    { "no ports at all", {}, nullptr, State::noPorts },
    { "only ports without a name", { "", "" }, nullptr, State::noPorts },
    { "ports but no amplifier", { "Synth A", "Midi Through Port-0" }, nullptr, State::noAmplifier },
    { "the amplifier's port busy", { "Synth A", "TAVRIN USB MIDI" }, "TAVRIN USB MIDI", State::openFailed },
    { "the amplifier's port opened", { "Synth A", "TAVRIN USB MIDI" }, nullptr, State::working },
};

// The fixture already brings the test base class, so only the parameter interface is added;
// TestWithParam would bring that base in a second time.
class LinkStatusAtStart : public LinkStatusTest, public ::testing::WithParamInterface<StartCase>
{};
} // namespace

TEST_P (LinkStatusAtStart, SaysWhyNothingReachesTheAmplifier)
{
    const auto& c = GetParam();
    // Ports and their busy marks are set before the panel is made, because the case is about what
    // the panel finds as it starts.
    ports.setPorts (juce::StringArray (c.ports.data(), (int) c.ports.size()));

    if (c.busy != nullptr)
        ports.setBusy (c.busy);

    makePanel();
    pump();

    EXPECT_EQ (shown(), textOf (c.expected));
}

INSTANTIATE_TEST_SUITE_P (LinkStates, LinkStatusAtStart, ::testing::ValuesIn (startCases), testNameOf<StartCase>);

TEST_F (LinkStatusTest, FollowsTheLinkThroughRefreshAndChoices)
{
    const auto noPorts = textOf (State::noPorts), noAmplifier = textOf (State::noAmplifier);
    const auto openFailed = textOf (State::openFailed);

    makePanel();
    pump();
    EXPECT_EQ (shown(), noPorts);

    refresh ({ "Synth A" });
    EXPECT_EQ (shown(), noAmplifier);

    // A port chosen by hand that opens is a working link, whatever its name.
    chooseDevice (1);
    EXPECT_EQ (shown(), "(hidden)");

    // The amplifier turning up does not displace the port chosen by hand, which still works, so
    // there is nothing to say.
    refresh ({ "Synth A", "TAVRIN" });
    EXPECT_EQ (shown(), "(hidden)");

    // Marking the port busy changes nothing by itself. Choosing the same entry again makes a new
    // attempt to open it, and that attempt fails.
    ports.setBusy ("Synth A");
    chooseDevice (1);
    EXPECT_EQ (shown(), openFailed);
    // The controls stay for the port, as they do when it opens.
    EXPECT_TRUE (child<juce::TextButton> ("btnStereo").isVisible());

    // The second entry is TAVRIN, which is not busy, so a good choice clears the earlier failure.
    chooseDevice (2);
    EXPECT_EQ (shown(), "(hidden)");

    // Refreshing without the chosen amplifier ends in "no amplifier" and not in "disconnected",
    // which is what the line says when a port's loss is noticed by following.
    refresh ({ "Synth A" });
    EXPECT_EQ (shown(), noAmplifier);

    refresh ({});
    EXPECT_EQ (shown(), noPorts);
}

TEST_F (LinkStatusTest, EveryTextFitsTheLineInTheCaptionsStyle)
{
    makePanel();
    auto& line = statusLine();
    const auto& caption = child<juce::Label> ("AmpSelect");

    EXPECT_EQ (line.getFont(), caption.getFont());
    EXPECT_EQ (line.findColour (juce::Label::textColourId), caption.findColour (juce::Label::textColourId));

    // The width left for text once the label's border is taken off.
    const auto room = line.getBorderSize().subtractedFrom (line.getLocalBounds()).getWidth();

    for (const auto followed : { false, true })
    {
        // The working state is left out because it has no text to measure.
        for (const auto state : { State::noPorts, State::noAmplifier, State::openFailed, State::disconnected })
        {
            const auto text = LinkStatusLine::describe (state, followed, "TAVRIN USB MIDI 1");
            SCOPED_TRACE (text);
            // Measured at the font's full width, so these texts fit without being squeezed.
            EXPECT_LE (line.getFont().getStringWidthFloat (text), (float) room);
            // Only where ports are not followed does Refresh have to be pressed.
            EXPECT_EQ (text.contains ("Refresh"), ! followed && state != State::openFailed);
        }
    }

#if JUCE_LINUX || JUCE_BSD
    // Here the text has to name the system service that provides the ports.
    const auto noPorts = LinkStatusLine::describe (State::noPorts, false);
    EXPECT_TRUE (noPorts.contains ("ALSA sequencer")) << noPorts;
#endif
}

TEST_F (LinkStatusTest, LiesInTheFreeBandAboveTheSeparator)
{
    ports.setPorts ({ "TAVRIN" });
    // Written before the panel is made, so that it starts in split mode.
    writeSettings (userFile, { { "StereoMode", "0" } });
    makePanel();
    pump();

    const auto band = statusLine().getBounds();
    EXPECT_GE (band.getY(), child<juce::Slider> ("Slider2").getBottom());
    EXPECT_LE (band.getBottom(), 300) << "the separator's top";

    // Visibility is not checked, so hidden children count too: a control that appears only in
    // another mode must also keep clear of the line.
    for (auto* c : panel->getChildren())
    {
        if (c != &statusLine())
        {
            EXPECT_FALSE (c->getBounds().intersects (band)) << c->getName();
        }
    }
}

//==============================================================================
// The program's window tells its panel how saving goes.
TEST_F (LinkStatusTest, ASaveThatFailsIsSaidAndWhereUntilSavingWorksAgain)
{
    const IgnoredXErrors ignoredXErrors;
    ports.setPorts ({ "TAVRIN" });
    userFile.createDirectory(); // where the file should be: no save can replace a folder
    openStore();
    Dunmorvel_TavrinApplication::MainWindow window ("Tavrin Lumbrook", *store, ports);
    pump();

    auto& shown = *window.getContentComponent();
    LinkStatusLine* line = nullptr;
    juce::Button* split = nullptr;

    // The window builds its own content, so the line and the button are looked up there by name
    // and not through the fixture's panel.
    for (auto* c : shown.getChildren())
    {
        if (c->getName() == "Link Status")
            line = dynamic_cast<LinkStatusLine*> (c);
        else if (c->getName() == "btnSplit")
            split = dynamic_cast<juce::Button*> (c);
    }

    ASSERT_NE (line, nullptr);
    ASSERT_NE (split, nullptr);
    // The folder is already in the way, but nothing has tried to save yet, so there is no failure
    // to report.
    EXPECT_FALSE (line->isVisible());

    // A triggered click is delivered as a message, so the queue must be pumped before saving or
    // there would be no change to save.
    const auto change = [&] {
        split->triggerClick();
        pump();
        store->saveChanges(); // as the store does 3 s after a change
    };

    change();
    EXPECT_TRUE (line->isVisible());
    EXPECT_EQ (line->getWholeText(),
               settingsProblemText (
                   SettingsProblem::cannotSave, userFile.getFullPathName(), "a folder is in the file's place"));

    // A file its owner has made read-only is not replaced, and the line says why.
    userFile.deleteRecursively();
    ASSERT_TRUE (userFile.replaceWithText ("<PROPERTIES/>"));
    userFile.setReadOnly (true);
    change();
    EXPECT_EQ (line->getWholeText(), settingsProblemText (SettingsProblem::readOnly, userFile.getFullPathName()));
    // The content must be exactly what was written above; a save that replaced the file and then
    // reported a problem would fail here.
    EXPECT_EQ (userFile.loadFileAsString(), "<PROPERTIES/>");

    userFile.setReadOnly (false);
    change();
    // One successful save is enough to clear the message, without a restart or a new window.
    EXPECT_FALSE (line->isVisible());
    EXPECT_TRUE (userFile.loadFileAsString().contains ("StereoMode"));
}

namespace
{
// The program's window, over the fixture's store and ports, with its status line.
struct ShownWindow
{
    explicit ShownWindow (PanelFixture& f)
        : window ("Tavrin Lumbrook", *f.store, f.ports)
    {
        PanelFixture::pump();

        for (auto* c : window.getContentComponent()->getChildren())
            if (c->getName() == "Link Status")
                line = dynamic_cast<LinkStatusLine*> (c);
    }

    // A missing line reads as "(hidden)" too, so tests check that the line was found before they
    // trust this text.
    juce::String shown() const { return line != nullptr && line->isVisible() ? line->getText() : "(hidden)"; }

    Dunmorvel_TavrinApplication::MainWindow window;
    // Points into the window's content, so it is valid only as long as the window above.
    LinkStatusLine* line = nullptr;
};
} // namespace

// A settings file set aside is said, with where it was kept, until what was read
// of it has been saved.
TEST_F (LinkStatusTest, ASettingsFileSetAsideIsSaidUntilTheNextSave)
{
    const IgnoredXErrors ignoredXErrors;
    ports.setPorts ({ "TAVRIN" });
    userFile.getParentDirectory().createDirectory();
    // The stray word after the closing tag makes this malformed XML, although the setting in front
    // of it can still be made out.
    ASSERT_TRUE (userFile.replaceWithText ("<PROPERTIES><VALUE name=\"StereoMode\" val=\"0\"/> typo"));
    openStore();
    ShownWindow shown (*this);
    ASSERT_NE (shown.line, nullptr);

    const auto keptAs = userFile.getSiblingFile ("DunmorvelTavrin.settings.unreadable");
    EXPECT_EQ (shown.line->getWholeText(), settingsProblemText (SettingsProblem::setAside, keptAs.getFullPathName()));
    // Only the start is compared, because the line may shorten the path while getWholeText keeps
    // it all.
    EXPECT_TRUE (shown.shown().startsWith (settingsProblemText (SettingsProblem::setAside, {}).substring (0, 30)))
        << shown.shown();

    store->saveChanges(); // as the store does 3 s after the next change
    // The amplifier's port is open, so once the settings message goes there is no link problem
    // left to show.
    EXPECT_EQ (shown.shown(), "(hidden)");
}

// The link's state is never hidden behind the settings file's: both are said, the
// link's first.
TEST_F (LinkStatusTest, ALinkProblemAndASettingsProblemAreBothSaid)
{
    const IgnoredXErrors ignoredXErrors;
    ports.setPorts ({ "Synth A", "TAVRIN" });
    writeSettings (userFile, { { "StereoMode", "1" } });
    // Set before the store is opened and left on, so the settings problem is still there when the
    // link fails as well.
    userFile.setReadOnly (true);
    openStore();
    ShownWindow shown (*this);
    ASSERT_NE (shown.line, nullptr);

    for (auto* c : shown.window.getContentComponent()->getChildren())
        if (auto* split = dynamic_cast<juce::Button*> (c); split != nullptr && c->getName() == "btnSplit")
            split->triggerClick();

    pump();
    store->saveChanges();
    const auto settingsText = settingsProblemText (SettingsProblem::readOnly, userFile.getFullPathName());
    // With a working link the settings problem stands alone, with no empty first line for the
    // link.
    EXPECT_EQ (shown.line->getWholeText(), settingsText);

    // Taken in by following the ports, without a click on Refresh, so the link ends as
    // disconnected and the text can name the lost port.
    changePorts ({ "Synth A" });

    const auto linkText = linkStatusText (State::disconnected, "TAVRIN");
    EXPECT_TRUE (shown.shown().startsWith (linkText.substring (0, 20))) << shown.shown();
    // The bytes c2 b7 are a middle dot in UTF-8. Next to a link problem, the settings problem
    // shrinks to a few words after the dot; its full text is in getWholeText.
    EXPECT_TRUE (shown.shown().endsWith (juce::String (juce::CharPointer_UTF8 ("back. \xc2\xb7 settings not saved"))))
        << shown.shown();
    EXPECT_EQ (shown.line->getWholeText(), linkText + "\n" + settingsText);
    userFile.setReadOnly (false);
}

//==============================================================================
namespace
{
struct SettingsCase
{
    const char* name;
    SettingsProblem problem;
    // The reason a save failed, given only with cannotSave; the other problems explain themselves.
    const char* why;
};

// Five link states with these seven rows make 35 pairs. Only a working link with no settings
// problem shows nothing, which leaves 34 to check.
const SettingsCase settingsCases[] = {
    { "none", SettingsProblem::none, "" },
    { "no space", SettingsProblem::cannotSave, "no space left on the disk" },
    { "no permission", SettingsProblem::cannotSave, "no permission to write there" },
    { "a folder in its place", SettingsProblem::cannotSave, "a folder is in the file's place" },
    { "read-only", SettingsProblem::readOnly, "" },
    { "unreadable", SettingsProblem::cannotRead, "" },
    { "set aside", SettingsProblem::setAside, "" },
};
} // namespace

// Every pair of a link's state and a settings file's problem, with a long port
// name and a deep settings path, as the user reads it: the line whole (drawn
// narrower rather than cut), the tooltip and the accessible description with
// everything. TAVRIN_STATUS_TABLE names a file for the table and
// TAVRIN_STATUS_PICTURE one for a picture of some of the lines.
TEST_F (LinkStatusTest, EveryPairOfProblemsIsSaidWholeOrInAFewWords)
{
    const IgnoredXErrors ignoredXErrors;
    ports.setPorts ({ "TAVRIN" });
    makePanel();
    // JUCE gives a component an accessibility handler only when it belongs to a native window, so
    // the panel needs one before the handler is asked for.
    panel->addToDesktop (0);
    pump();
    auto& line = statusLine();
    auto* handler = line.getAccessibilityHandler();
    ASSERT_NE (handler, nullptr);

    const juce::String portName ("TAVRIN Lumbrook MIDI 1");
    const juce::File deep ("/home/a-musician-with-a-long-name/.config/studio/profiles/evening-sessions/Dunmorvel/"
                           "DunmorvelTavrin.settings");
    const auto room = (float) line.getBorderSize().subtractedFrom (line.getLocalBounds()).getWidth();
    const auto ellipsis = juce::String (juce::CharPointer_UTF8 ("\xe2\x80\xa6"));

    juce::String table ("| link | settings file | line | tooltip |\n|---|---|---|---|\n");
    std::vector<juce::Image> pictures;

    for (const auto state :
         { State::working, State::noPorts, State::noAmplifier, State::openFailed, State::disconnected })
    {
        for (const auto& c : settingsCases)
        {
            const auto linkText = LinkStatusLine::describe (state, true, portName);
            SCOPED_TRACE (linkText + " / " + c.name);
            line.setPortsFollowed (true);
            line.setLinkState (state, portName);
            line.setSettingsProblem (c.problem, deep, c.why);

            const auto settingsText = settingsProblemText (c.problem, deep.getFullPathName(), c.why);
            // Trimming drops the line break that is left over when one of the two texts is empty.
            const auto whole = (linkText + "\n" + settingsText).trim();
            const auto text = line.isVisible() ? line.getText() : juce::String();

            if (whole.isEmpty())
            {
                EXPECT_FALSE (line.isVisible());
                continue;
            }

            ASSERT_TRUE (line.isVisible());
            // The line may be wider than its room as long as squeezing it to the smallest
            // permitted scale makes it fit. If that scale were 0.8, for instance, 200 units of
            // room would allow a text of 250.
            EXPECT_LE (line.getFont().getStringWidthFloat (text), room / LinkStatusLine::minimumSquash);
            EXPECT_EQ (line.getWholeText(), whole);
            // A tooltip is set only when the line leaves something out; otherwise it would repeat
            // what can already be read.
            EXPECT_EQ (line.getTooltip(), text != whole ? whole : juce::String());
            EXPECT_EQ (handler->getTitle(), text);
            EXPECT_EQ (handler->getHelp(), whole.replace ("\n", " "));
            EXPECT_EQ (handler->getTextInterface()->getAllText(), text);
            EXPECT_FALSE (handler->getCurrentState().isFocusable());

            if (linkText.isNotEmpty())
            {
                // The link's text is never shortened in favour of the settings problem, which
                // takes only a summary at the end.
                EXPECT_TRUE (text.startsWith (linkText)) << text;
                if (c.problem != SettingsProblem::none)
                {
                    EXPECT_TRUE (text.endsWith (summariseSettingsProblem (c.problem))) << text;
                }
            }
            else
            {
                // Alone, said whole but for the path's start; the file's name stays.
                EXPECT_TRUE (text.startsWith (describeSettingsProblem (c.problem, {}, c.why))) << text;
                const juce::String slash (juce::File::getSeparatorString());
                // The path loses its leading folders at a separator, so a folder name is not cut
                // in the middle.
                EXPECT_TRUE (text.contains (ellipsis + slash)) << text;
                EXPECT_TRUE (text.endsWith (slash + "Dunmorvel" + slash + "DunmorvelTavrin.settings")) << text;
            }

            // A line break would end the table's row, so it is written as a break tag instead.
            table << "| " << (linkText.isEmpty() ? "working" : linkText) << " | " << c.name << " | " << text << " | "
                  << whole.replace ("\n", "<br>") << " |\n";

            // Two settings rows for each state, less the pair that shows nothing, give nine
            // pictures. Each takes in two pixels above and below the line.
            if (c.problem == SettingsProblem::none || c.problem == SettingsProblem::readOnly)
                pictures.push_back (panel->createComponentSnapshot (line.getBounds().expanded (0, 2)));
        }
    }

    // With the variable unset the path is empty and no file is written, so an ordinary run leaves
    // nothing behind.
    if (const auto path = juce::SystemStats::getEnvironmentVariable ("TAVRIN_STATUS_TABLE", {}); path.isNotEmpty())
        juce::File (path).replaceWithText (table);

    if (const auto path = juce::SystemStats::getEnvironmentVariable ("TAVRIN_STATUS_PICTURE", {});
        path.isNotEmpty() && ! pictures.empty())
    {
        // The line keeps its bounds throughout, so the first picture's size holds for them all and
        // they can be stacked at multiples of h.
        const auto w = pictures.front().getWidth(), h = pictures.front().getHeight();
        juce::Image sheet (juce::Image::RGB, w, h * (int) pictures.size(), true);
        juce::Graphics g (sheet);

        for (size_t i = 0; i < pictures.size(); ++i)
            g.drawImageAt (pictures[i], 0, (int) i * h);

        // A JUCE file stream opened on an existing file writes after its old content, so an
        // earlier picture has to be deleted first.
        juce::File (path).deleteFile();
        juce::FileOutputStream out ((juce::File (path)));
        juce::PNGImageFormat().writeImageToStream (sheet, out);
    }

    panel->removeFromDesktop();
}
