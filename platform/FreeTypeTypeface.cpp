/*
 * Supplies a typeface from font data in memory, filling the framework's glyph table one character
 * at a time. On Linux and BSD a character is looked up in the given font, then in a system font
 * found through fontconfig, and failing both it gets the given font's glyph 0. OutlineReader
 * converts outlines from any of these faces to the same units, so they can share one table.
 * Kerning is added only between glyphs of the given font. Other platforms hand the data to JUCE's
 * own loader.
 */
#include "platform/FreeTypeTypeface.h"

#if JUCE_LINUX || JUCE_BSD
#    include <fontconfig/fontconfig.h>
#    include <ft2build.h>
#    include FT_FREETYPE_H
#    include FT_OUTLINE_H

#    include <map>

namespace
{
//==============================================================================
/** Glyph outlines in the framework's units: the face's height (ascender minus
    descender) is 1, y grows downwards from the baseline.
*/
class OutlineReader
{
public:
    // Adds the glyph's outline to path, which should arrive empty, and sets advance only on
    // success. With an ascender of 800 and a descender of -200 the scale is 1/1000, so an advance
    // of 500 becomes 0.5.
    static bool read (FT_Face face, FT_UInt glyphIndex, juce::Path& path, float& advance)
    {
        // Unscaled loading gives coordinates in font units, so no pixel size has to be set on the
        // face first.
        constexpr auto flags = FT_LOAD_NO_SCALE | FT_LOAD_NO_BITMAP | FT_LOAD_IGNORE_TRANSFORM | FT_LOAD_NO_HINTING;

        if (FT_Load_Glyph (face, glyphIndex, flags) != 0 || face->glyph->format != FT_GLYPH_FORMAT_OUTLINE)
            return false;

        OutlineReader reader { path, 1.0f / (float) (face->ascender - face->descender) };

        FT_Outline_Funcs funcs {};
        funcs.move_to = moveTo;
        funcs.line_to = lineTo;
        funcs.conic_to = conicTo;
        funcs.cubic_to = cubicTo;

        if (FT_Outline_Decompose (&face->glyph->outline, &funcs, &reader) != 0)
            return false;

        // Each move closes the contour before it, but no move follows the last one. A blank glyph
        // such as a space has an empty path and still gets its advance.
        if (! path.isEmpty())
            path.closeSubPath();

        advance = (float) face->glyph->metrics.horiAdvance * reader.scale;
        return true;
    }

private:
    OutlineReader (juce::Path& p, float s)
        : path (p),
          scale (s)
    {}

    juce::Path& path;
    float scale;

    // FreeType's y grows upwards, hence the minus: at a scale of 1/1000, (500, 800) becomes (0.5,
    // -0.8).
    juce::Point<float> point (const FT_Vector* v) const { return { (float) v->x * scale, (float) -v->y * scale }; }

    static OutlineReader& self (void* user) { return *static_cast<OutlineReader*> (user); }

    static int moveTo (const FT_Vector* to, void* user)
    {
        auto& r = self (user);

        if (! r.path.isEmpty())
            r.path.closeSubPath();

        r.path.startNewSubPath (r.point (to));
        // Zero tells FreeType to go on; any other value from these callbacks would stop the
        // decomposition.
        return 0;
    }

    static int lineTo (const FT_Vector* to, void* user)
    {
        auto& r = self (user);
        r.path.lineTo (r.point (to));
        return 0;
    }

    static int conicTo (const FT_Vector* control, const FT_Vector* to, void* user)
    {
        auto& r = self (user);
        r.path.quadraticTo (r.point (control), r.point (to));
        return 0;
    }

    static int cubicTo (const FT_Vector* c1, const FT_Vector* c2, const FT_Vector* to, void* user)
    {
        auto& r = self (user);
        r.path.cubicTo (r.point (c1), r.point (c2), r.point (to));
        return 0;
    }
};

//==============================================================================
class FreeTypeTypeface final : public juce::CustomTypeface
{
public:
    // FreeType reads the font in place and makes no copy, so fontData must stay valid as long as
    // this typeface exists. If either step fails, face stays null and loadGlyphIfPossible refuses
    // every character.
    FreeTypeTypeface (const void* fontData, size_t fontDataSize)
    {
        if (FT_Init_FreeType (&library) != 0)
        {
            library = nullptr;
            return;
        }

        if (FT_New_Memory_Face (library, static_cast<const FT_Byte*> (fontData), (FT_Long) fontDataSize, 0, &face) != 0)
        {
            face = nullptr;
            return;
        }

        // The ascent is a share of the face's height: 800 above and 200 below the baseline give
        // 0.8.
        setCharacteristics (face->family_name,
                            face->style_name,
                            (float) face->ascender / (float) (face->ascender - face->descender),
                            L' ');
    }

    ~FreeTypeTypeface() override
    {
        // Faces go before the library, because FT_Done_FreeType also destroys the faces still open
        // in it.
        for (auto& [file, fallback] : fallbackFaces)
            if (fallback != nullptr)
                FT_Done_Face (fallback);

        if (face != nullptr)
            FT_Done_Face (face);

        if (library != nullptr)
            FT_Done_FreeType (library);
    }

    bool loadGlyphIfPossible (juce::juce_wchar character) override
    {
        // Control characters (the line feeds of a multi-line text) have no glyph
        // anywhere; the framework spaces them as its default character.
        if (face == nullptr || character < 0x20 || (character >= 0x7f && character < 0xa0))
            return false;

        juce::Path outline;
        float advance = 0;

        // Index 0 means the face has no glyph for the character.
        if (const auto index = FT_Get_Char_Index (face, (FT_ULong) character); index != 0)
        {
            if (! OutlineReader::read (face, index, outline, advance))
                return false;

            addGlyph (character, outline, advance);
            // Must follow addGlyph, since kerning pairs are stored with the first character's
            // glyph. Fallback glyphs are left out: their indices belong to another face.
            addKerningWithLoadedGlyphs (character, index);
            return true;
        }

        if (auto* fallback = fallbackFaceFor (character))
            if (OutlineReader::read (fallback, FT_Get_Char_Index (fallback, (FT_ULong) character), outline, advance))
            {
                addGlyph (character, outline, advance);
                return true;
            }

        // No font has it: the subset's box, as the framework shows a missing character.
        if (! OutlineReader::read (face, 0, outline, advance))
            return false;

        addGlyph (character, outline, advance);
        return true;
    }

private:
    FT_Library library = nullptr;
    FT_Face face = nullptr;
    std::map<juce::String, FT_Face> fallbackFaces; // by file and face index; null where it failed to open
    juce::Array<std::pair<juce::juce_wchar, FT_UInt>> kernedGlyphs;

    // Kerning for the pairs this glyph makes with the glyphs loaded so far, in
    // both orders: only the characters the window shows, never the whole font.
    void addKerningWithLoadedGlyphs (juce::juce_wchar character, FT_UInt index)
    {
        if (! FT_HAS_KERNING (face))
            return;

        const auto height = (float) (face->ascender - face->descender);
        const auto kerning = [&] (FT_UInt left, FT_UInt right) {
            FT_Vector k {};
            // Kerning uses the same units as the outlines: -50 in a face 1000 high gives -0.05. A
            // failed lookup counts as 0, and the callers skip zeros.
            return FT_Get_Kerning (face, left, right, FT_KERNING_UNSCALED, &k) == 0 ? (float) k.x / height : 0.0f;
        };

        for (const auto& [other, otherIndex] : kernedGlyphs)
        {
            if (const auto k = kerning (index, otherIndex); k != 0)
                addKerningPair (character, other, k);

            if (const auto k = kerning (otherIndex, index); k != 0)
                addKerningPair (other, character, k);
        }

        // The glyph is not in the list yet, so the loop above has not covered a doubled letter
        // such as "AA". Adding it only afterwards keeps that pair from being handled twice.
        if (const auto k = kerning (index, index); k != 0)
            addKerningPair (character, character, k);

        kernedGlyphs.add ({ character, index });
    }

    // The font fontconfig prefers for this character among the machine's sans
    // fonts; only asked for characters the subset lacks.
    FT_Face fallbackFaceFor (juce::juce_wchar character)
    {
        auto* pattern = FcPatternCreate();
        auto* characters = FcCharSetCreate();
        FcCharSetAddChar (characters, (FcChar32) character);
        FcPatternAddString (pattern, FC_FAMILY, reinterpret_cast<const FcChar8*> ("sans-serif"));
        FcPatternAddCharSet (pattern, FC_CHARSET, characters);
        // Both substitutions have to run before FcFontMatch, which expects a pattern completed by
        // the configuration and the defaults.
        FcConfigSubstitute (nullptr, pattern, FcMatchPattern);
        FcDefaultSubstitute (pattern);

        FcResult result = FcResultNoMatch;
        auto* match = FcFontMatch (nullptr, pattern, &result);
        FT_Face fallback = nullptr;

        FcChar8* file = nullptr;
        int faceIndex = 0;
        FcCharSet* covered = nullptr;

        // FcFontMatch returns the closest font even if it lacks the character, so the match's own
        // character set decides.
        if (match != nullptr && FcPatternGetString (match, FC_FILE, 0, &file) == FcResultMatch
            && FcPatternGetCharSet (match, FC_CHARSET, 0, &covered) == FcResultMatch
            && FcCharSetHasChar (covered, (FcChar32) character))
        {
            // A collection file holds several faces, so the index is part of the key; it stays 0
            // if the match names none.
            FcPatternGetInteger (match, FC_INDEX, 0, &faceIndex);
            const auto key =
                juce::String::fromUTF8 (reinterpret_cast<const char*> (file)) + ":" + juce::String (faceIndex);

            if (const auto known = fallbackFaces.find (key); known != fallbackFaces.end())
            {
                fallback = known->second;
            }
            else
            {
                if (FT_New_Face (library, reinterpret_cast<const char*> (file), faceIndex, &fallback) != 0)
                    fallback = nullptr;

                // A failure is stored as null too, so the same file is not tried again for the
                // next character.
                fallbackFaces[key] = fallback;
            }
        }

        // The file string belongs to the match, so the match can be released only after the key is
        // built and the face opened. The face itself stays in fallbackFaces until the destructor.
        if (match != nullptr)
            FcPatternDestroy (match);

        FcCharSetDestroy (characters);
        FcPatternDestroy (pattern);

        // The opened face must map the character as well; otherwise the caller would read glyph 0
        // of the fallback instead of its own.
        return fallback != nullptr && FT_Get_Char_Index (fallback, (FT_ULong) character) != 0 ? fallback : nullptr;
    }

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (FreeTypeTypeface)
};
} // namespace

juce::Typeface::Ptr createFreeTypeTypeface (const void* fontData, size_t fontDataSize)
{
    // The returned reference-counted pointer takes ownership. It is non-null even if the font
    // could not be opened.
    return new FreeTypeTypeface (fontData, fontDataSize);
}

#else

juce::Typeface::Ptr createFreeTypeTypeface (const void* fontData, size_t fontDataSize)
{
    return juce::Typeface::createSystemTypefaceFor (fontData, fontDataSize);
}

#endif
