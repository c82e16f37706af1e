#pragma once

#include <juce_graphics/juce_graphics.h>

//==============================================================================
/**
    A typeface read from font data in memory with FreeType itself, where JUCE
    7.0.5 on Linux would first scan every font file of the machine (a second or
    more on a desktop with many fonts) before it draws any text. A character the
    font lacks is taken from the system font that fontconfig names for it, which
    the framework's typeface from memory cannot do; one that no font has shows
    as the font's box. Elsewhere it is the framework's typeface from memory.

    It can go once the framework loads a font from memory without scanning the
    machine's fonts and falls back per character; TypefaceTests and the
    benchmark's start-up figures with many fonts tell.
*/
juce::Typeface::Ptr createFreeTypeTypeface (const void* fontData, size_t fontDataSize);
