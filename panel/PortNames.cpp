#include "panel/PortNames.h"

namespace
{
// The vowel signs, viramas and nasal signs of the Indic scripts from Devanagari
// to Malayalam, which share one layout within their 128-character blocks.
bool isIndicSign (juce::juce_wchar c)
{
    if (c < 0x0900 || c > 0x0d7f)
        return false;

    const auto offset = c & 0x7f;
    return (offset >= 0x01 && offset <= 0x03) || offset == 0x3c || (offset >= 0x3e && offset <= 0x4d)
           || (offset >= 0x55 && offset <= 0x57) || offset == 0x62 || offset == 0x63;
}

// A character that belongs to the one before it: combining marks, Indic and Thai
// vowel signs, Hangul's medial and final jamo, joiners and variation selectors
// (emoji sequences, skin tones).
bool continuesCluster (juce::juce_wchar c)
{
    return (c >= 0x0300 && c <= 0x036f) || (c >= 0x1ab0 && c <= 0x1aff) || (c >= 0x1dc0 && c <= 0x1dff)
           || (c >= 0x20d0 && c <= 0x20ff) || (c >= 0xfe20 && c <= 0xfe2f) || (c >= 0xfe00 && c <= 0xfe0f)
           || (c >= 0xe0100 && c <= 0xe01ef) || (c >= 0x1f3fb && c <= 0x1f3ff) || c == 0x200d || c == 0x200c
           || isIndicSign (c) || c == 0x0e31 || (c >= 0x0e34 && c <= 0x0e3a) || (c >= 0x0e47 && c <= 0x0e4e)
           || (c >= 0x1160 && c <= 0x11ff);
}

// Is the place before index a boundary between two characters a reader sees apart?
bool isBoundary (const juce::String& text, int index)
{
    if (index <= 0 || index >= text.length())
        return true;

    return ! continuesCluster (text[index]) && text[index - 1] != 0x200d;
}
} // namespace

juce::StringArray PortNames::makeItemTexts (const juce::StringArray& portNames)
{
    juce::StringArray texts;

    for (const auto& name : portNames)
    {
        if (! name.containsNonWhitespaceChars())
        {
            texts.add ({});
            continue;
        }

        // A suffix never makes the text of another port's own name.
        auto text = name;
        int n = 1;

        while (texts.contains (text) || (n > 1 && portNames.contains (text)))
            text = name + " (" + juce::String (++n) + ")";

        texts.add (text);
    }

    return texts;
}

juce::String PortNames::shortenInMiddle (const juce::String& text, const juce::Font& font, float maxWidth)
{
    if (font.getStringWidthFloat (text) <= maxWidth)
        return text;

    const auto ellipsis = juce::String::charToString (0x2026);
    const auto length = text.length();

    // The text keeping `kept` characters: half from its start, half from its end,
    // each moved to the nearest boundary inwards.
    const auto keeping = [&] (int kept) {
        auto headEnd = (kept + 1) / 2;
        auto tailStart = length - kept / 2;

        while (! isBoundary (text, headEnd))
            --headEnd;

        while (! isBoundary (text, tailStart))
            ++tailStart;

        return text.substring (0, headEnd).trimEnd() + ellipsis + text.substring (tailStart).trimStart();
    };

    int fits = 0, tooLong = length;

    while (tooLong - fits > 1)
    {
        const auto kept = (fits + tooLong) / 2;

        if (font.getStringWidthFloat (keeping (kept)) <= maxWidth)
            fits = kept;
        else
            tooLong = kept;
    }

    return keeping (fits);
}
