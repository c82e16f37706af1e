#pragma once

#include <juce_graphics/juce_graphics.h>

//==============================================================================
/**
    How port names are shown. A name is the user's data, in any script: it is
    never cut at its end, squeezed or changed beyond what telling ports apart
    needs.
*/
namespace PortNames
{
/** The text of each port's item, by position: a name of only white space is
    empty (such a port gets no item, like one without a name), and each later
    port with the same text as an earlier one gets " (2)", " (3)" and so on. The
    numbers follow the ports' order, so the same ports always get the same texts.
*/
juce::StringArray makeItemTexts (const juce::StringArray& portNames);

/** The text as it is when it fits the width in this font; otherwise its start
    and its end with an ellipsis between them, as much of both as fits. Letters
    are never parted from the marks that belong to them.
*/
juce::String shortenInMiddle (const juce::String& text, const juce::Font& font, float maxWidth);
} // namespace PortNames
