#include "support/IgnoredXErrors.h"
#include "support/PanelFixture.h"

#include "panel/PortNames.h"

#if JUCE_LINUX || JUCE_BSD
#    include <X11/Xlib.h>
#    include <fontconfig/fontconfig.h>
#    undef KeyPress // Xlib's event type, not JUCE's class
#endif

namespace
{
using NamedCases::operator<<;

const juce::String ellipsis = juce::String::charToString (0x2026);

/** A name of 500 characters whose start and end differ from its middle. */
juce::String longName() { return "TAVRIN Left " + juce::String::repeatedString ("middle ", 69) + "end-A1"; }

struct ItemTextCase
{
    const char* name;
    std::vector<const char*> ports;
    std::vector<const char*> expected;
};

const ItemTextCase itemTextCases[] = {
    { "distinct names stay as they are", { "Synth A", "TAVRIN" }, { "Synth A", "TAVRIN" } },
    { "later duplicates are numbered in port order",
      { "TAVRIN USB", "Synth", "TAVRIN USB", "TAVRIN USB" },
      { "TAVRIN USB", "Synth", "TAVRIN USB (2)", "TAVRIN USB (3)" } },
    { "a number never makes another port's name", { "Amp", "Amp", "Amp (2)" }, { "Amp", "Amp (3)", "Amp (2)" } },
    { "only white space is no name", { "   ", "\t ", "", "Synth" }, { "", "", "", "Synth" } },
    { "spaces around a name are kept", { " Synth ", "Synth" }, { " Synth ", "Synth" } },
    { "names in other scripts are compared as they are",
      { "\xe9\x9f\xb3\xe6\xba\x90", "\xe9\x9f\xb3\xe6\xba\x90", "\xed\x95\x9c" },
      { "\xe9\x9f\xb3\xe6\xba\x90", "\xe9\x9f\xb3\xe6\xba\x90 (2)", "\xed\x95\x9c" } },
};

class ItemTexts : public ::testing::TestWithParam<ItemTextCase>
{};

juce::StringArray fromUtf8 (const std::vector<const char*>& texts)
{
    juce::StringArray result;

    for (auto* t : texts)
        result.add (juce::String::fromUTF8 (t));

    return result;
}

using PortNameTest = PanelFixture;

/** Every component under c, depth first. */
void collect (juce::Component& c, juce::Array<juce::Component*>& found)
{
    for (auto* child : c.getChildren())
    {
        found.add (child);
        collect (*child, found);
    }
}
} // namespace

TEST_P (ItemTexts, TellPortsApartAndKeepTheirNames)
{
    const auto& c = GetParam();
    EXPECT_EQ (PortNames::makeItemTexts (fromUtf8 (c.ports)), fromUtf8 (c.expected));
}

INSTANTIATE_TEST_SUITE_P (PortNames, ItemTexts, ::testing::ValuesIn (itemTextCases), testNameOf<ItemTextCase>);

TEST (ShortenInMiddle, KeepsTheStartAndTheEndOfANameTooLongForItsRoom)
{
    const juce::ScopedJuceInitialiser_GUI gui;
    const juce::Font font (15.0f);

    EXPECT_EQ (PortNames::shortenInMiddle ("Synth A", font, 200.0f), "Synth A");

    for (const auto room : { 40.0f, 180.0f, 560.0f })
    {
        SCOPED_TRACE (room);
        const auto shown = PortNames::shortenInMiddle (longName(), font, room);
        EXPECT_LE (font.getStringWidthFloat (shown), room);
        ASSERT_EQ (shown.indexOf (ellipsis), shown.lastIndexOf (ellipsis));
        const auto head = shown.upToFirstOccurrenceOf (ellipsis, false, false);
        const auto tail = shown.fromFirstOccurrenceOf (ellipsis, false, false);
        EXPECT_TRUE (longName().startsWith (head) && longName().endsWith (tail)) << shown;
        // Both ends get about the same room.
        EXPECT_NEAR (font.getStringWidthFloat (head), font.getStringWidthFloat (tail), 12.0f) << shown;
    }

    // Nothing fills more of a wide room than a shortened name would.
    EXPECT_TRUE (PortNames::shortenInMiddle (longName(), font, 180.0f).startsWith ("TAVRIN Left"));
    EXPECT_TRUE (PortNames::shortenInMiddle (longName(), font, 180.0f).endsWith ("end-A1"));
}

TEST (ShortenInMiddle, NeverPartsALetterFromItsMarks)
{
    const juce::ScopedJuceInitialiser_GUI gui;
    const juce::Font font (15.0f);
    // "é" as e and a combining acute accent, a family emoji joined by ZWJs, and
    // Hindi.
    const auto accented = juce::String::repeatedString (juce::String::fromUTF8 ("e\xcc\x81"), 80);
    const auto family = juce::String::repeatedString (
        juce::String::fromUTF8 ("\xf0\x9f\x91\xa9\xe2\x80\x8d\xf0\x9f\x91\xa7\xe2\x80\x8d\xf0\x9f\x91\xa6"), 30);

    // "की" as ka and the vowel sign ii.
    const auto hindi = juce::String::repeatedString (juce::String::fromUTF8 ("\xe0\xa4\x95\xe0\xa5\x80"), 60);

    for (const auto& text : { accented, family, hindi })
    {
        for (const auto room : { 30.0f, 61.0f, 97.0f })
        {
            const auto shown = PortNames::shortenInMiddle (text, font, room);
            const auto tail = shown.fromFirstOccurrenceOf (ellipsis, false, false);
            const auto head = shown.upToFirstOccurrenceOf (ellipsis, false, false);
            EXPECT_TRUE (tail.isEmpty() || (tail[0] != 0x0301 && tail[0] != 0x200d && tail[0] != 0x0940)) << room;
            EXPECT_TRUE (head.isEmpty() || head.getLastCharacter() != 0x200d) << room;
            EXPECT_TRUE (text.startsWith (head) && text.endsWith (tail)) << room;
        }
    }
}

TEST_F (PortNameTest, TheBoxShowsALongNameShortenedWithTheWholeNameInItsTooltip)
{
    ports.setPorts ({ "Synth", longName() });
    makePanel();
    pump();

    auto& box = child<juce::ComboBox> ("Device Select");
    ASSERT_EQ (box.getSelectedId(), 2);
    EXPECT_EQ (box.getText(), longName()) << "screen readers read the whole name";

    juce::Array<juce::Component*> parts;
    collect (box, parts);
    auto* label = [&]() -> PortListBox::NameLabel* {
        for (auto* c : parts)
            if (auto* l = dynamic_cast<PortListBox::NameLabel*> (c))
                return l;
        return nullptr;
    }();
    ASSERT_NE (label, nullptr);

    EXPECT_TRUE (label->getTooltip().startsWith (longName() + "\n")) << label->getTooltip();
    EXPECT_TRUE (label->getTooltip().endsWith (box.getTooltip()));

    // Drawn, the text stays inside the box's text area: no ink right of it.
    const auto image = box.createComponentSnapshot (box.getLocalBounds());
    const auto textArea = label->getBounds();
    const auto background = image.getPixelAt (textArea.getRight() - 2, 2);
    int inkRightOfText = 0, ink = 0;

    for (int y = textArea.getY() + 2; y < textArea.getBottom() - 2; ++y)
    {
        for (int x = textArea.getX(); x < textArea.getRight() - 4; ++x)
        {
            const auto isInk = image.getPixelAt (x, y).getBrightness() < background.getBrightness() - 0.3f;
            ink += isInk ? 1 : 0;
            inkRightOfText += isInk && x > textArea.getRight() - 8 ? 1 : 0;
        }
    }

    EXPECT_GT (ink, 100);
    EXPECT_EQ (inkRightOfText, 0);

    // A short name keeps the box's own tooltip.
    ports.setPorts ({ "TAVRIN" });
    click ("Refresh");
    EXPECT_EQ (label->getTooltip(), box.getTooltip());
}

TEST_F (PortNameTest, ThePopUpListStaysWithinTheWindowWithTheWholeNameAsTooltipWhereShortened)
{
    ports.setPorts ({ "Synth", longName(), "Synth", "  " });
    makePanel();
    pump();

    auto& box = child<juce::ComboBox> ("Device Select");
    EXPECT_EQ (box.getNumItems(), 3);
    EXPECT_EQ (box.getItemText (2), "Synth (2)");
    EXPECT_EQ (box.getItemId (2), 3);

    // Each item at the size it asks for, as the list shows it: within the
    // window, and with a tooltip only where its name is shortened.
    juce::StringArray tooltips;

    for (juce::PopupMenu::MenuItemIterator it (*box.getRootMenu()); it.next();)
    {
        auto* item = it.getItem().customComponent.get();
        ASSERT_NE (item, nullptr);

        int width = 0, height = 0;
        item->getIdealSize (width, height);
        EXPECT_LE (width, panel->getWidth());
        item->setSize (width, height);

        auto* tip = dynamic_cast<juce::TooltipClient*> (item);
        ASSERT_NE (tip, nullptr);
        tooltips.add (tip->getTooltip());
    }

    EXPECT_EQ (tooltips.joinIntoString ("|"), "|" + longName() + "|");

#if JUCE_LINUX || JUCE_BSD
    // The list as shown. (Under Wine a frameless panel's list does not reliably
    // appear in time, so there only the items are checked.)
    const IgnoredXErrors ignoredXErrors;
    panel->addToDesktop (0);
    panel->setVisible (true);
    box.showPopup();

    // The list is looked at as it opens, before the message loop runs again: it
    // closes itself when its timer finds no window of the program focused, and on
    // a test display without a window manager nothing focuses the panel. (A
    // loaded machine let that timer in first.)

    juce::Component* list = nullptr;

    for (int i = 0; i < juce::Desktop::getInstance().getNumComponents(); ++i)
        if (auto* c = juce::Desktop::getInstance().getComponent (i); c != panel.get() && c->isShowing())
            list = c;

    EXPECT_NE (list, nullptr);

    if (list != nullptr)
    {
        EXPECT_LE (list->getWidth(), panel->getWidth());

        juce::Array<juce::Component*> parts;
        collect (*list, parts);

        for (auto* c : parts)
        {
            if (dynamic_cast<juce::PopupMenu::CustomComponent*> (c) != nullptr)
            {
                EXPECT_LE (c->getRight(), list->getWidth());
            }
        }
    }

    juce::PopupMenu::dismissAllActiveMenus();
    pump();
    panel->removeFromDesktop();
#endif
}

#if JUCE_LINUX || JUCE_BSD
TEST_F (PortNameTest, ChineseJapaneseAndKoreanNamesDrawTheirOwnGlyphsFromASystemFont)
{
    const juce::File font (TAVRIN_TEST_CJK_FONT);

    if (! font.existsAsFile())
        GTEST_SKIP() << "no font for Chinese, Japanese and Korean (the fonts.cjk test unpacks one)";

    ASSERT_TRUE (
        FcConfigAppFontAddFile (nullptr, reinterpret_cast<const FcChar8*> (font.getFullPathName().toRawUTF8())));
    makePanel();

    const auto outline = [] (juce::juce_wchar c) { return outlineOf (juce::String::charToString (c)); };

    // What a character no font has shows: the typeface's box.
    const auto box = outline (0xe000).toString();

    // 音 (Chinese/Japanese), あ (Japanese), 한 (Korean), 源 (Chinese)
    for (const auto c : { 0x97f3, 0x3042, 0xd55c, 0x6e90 })
    {
        SCOPED_TRACE (juce::String::toHexString ((int) c));
        const auto glyph = outline (c);
        EXPECT_FALSE (glyph.isEmpty());
        EXPECT_NE (glyph.toString(), box);
    }
}
#endif
