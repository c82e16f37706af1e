"""Make the panel's typeface: a subset of DejaVu Sans Condensed, written next
to this script as fonts/DejaVuSansCondensed-Panel.ttf.

The subset holds the Latin letters (Basic Latin, Latin-1 Supplement, Latin
Extended-A) and common punctuation: every text the panel shows, and the port
names of most Western machines. Characters beyond it come from the system's
fonts at run time, so no port name is left unreadable.

The font is committed; the build does not run this. To make it again:

    /usr/bin/python3 resources/make_font.py

Needs fontTools (Debian: python3-fonttools) and DejaVu Sans Condensed
(fonts-dejavu-extra). Output is deterministic: the same bytes on every run.
"""

from pathlib import Path

from fontTools import subset
from fontTools.ttLib import TTFont

HERE = Path(__file__).resolve().parent
SOURCE = Path("/usr/share/fonts/truetype/dejavu/DejaVuSansCondensed.ttf")
TARGET = HERE / "fonts" / "DejaVuSansCondensed-Panel.ttf"

UNICODES = (
    list(range(0x20, 0x7F))       # Basic Latin
    + list(range(0xA0, 0x180))    # Latin-1 Supplement, Latin Extended-A
    + [0x2013, 0x2014, 0x2018, 0x2019, 0x201A, 0x201C, 0x201D, 0x201E,
       0x2022, 0x2026, 0x2039, 0x203A, 0x20AC, 0x2122, 0xFFFD]
)


def main():
    options = subset.Options()
    options.layout_features = ["kern"]
    options.legacy_kern = True  # FreeType kerns from the old table
    options.name_IDs = ["*"]
    options.name_legacy = True
    options.notdef_outline = True  # a missing character shows as a box, as before
    options.recalc_timestamp = False
    options.drop_tables += ["FFTM"]  # the tool's own timestamps

    font = TTFont(SOURCE, recalcTimestamp=False)
    subsetter = subset.Subsetter(options)
    subsetter.populate(unicodes=UNICODES)
    subsetter.subset(font)

    TARGET.parent.mkdir(exist_ok=True)
    font.save(TARGET)
    print("%s: %d glyphs, %d bytes" % (TARGET.name, len(font.getGlyphOrder()), TARGET.stat().st_size))


if __name__ == "__main__":
    main()
