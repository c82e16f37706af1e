#include "support/PanelFixture.h"

namespace
{
using TypefaceTest = PanelFixture;
} // namespace

TEST_F (TypefaceTest, EveryTextOfTheWindowUsesTheEmbeddedTypeface)
{
    const auto embedded = lookAndFeel.getTypefaceForFont ({});
#if JUCE_LINUX || JUCE_BSD
    EXPECT_EQ (embedded->getName() + " " + embedded->getStyle(), "DejaVu Sans Condensed");
#endif

    // Whatever family, style or size a text asks for.
    for (const auto& font :
         { juce::Font (15.0f), juce::Font (14.0f, juce::Font::bold), juce::Font ("Serif", 12.0f, 0) })
        EXPECT_EQ (font.getTypefacePtr(), embedded) << font.toString();
}

#if JUCE_LINUX || JUCE_BSD
TEST_F (TypefaceTest, CharactersBeyondTheEmbeddedSetComeFromTheSystemsFonts)
{
    // A character that no font has shows as the box; one the embedded set lacks
    // but the machine's fonts have (Cyrillic, in the DejaVu fonts the program
    // depends on) is drawn as its own letter.
    const auto box = outlineOf (juce::String::charToString (0xe000)).getBounds();
    const auto cyrillic = outlineOf (juce::String::charToString (0x0416)).getBounds();

    ASSERT_FALSE (box.isEmpty());
    ASSERT_FALSE (cyrillic.isEmpty());
    EXPECT_NE (cyrillic, box);
}
#endif
