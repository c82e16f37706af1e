"""Draw the Tavrin Lumbrook artwork and write it next to this script.

    logo.png  714 x 198, palette PNG with a transparency table: the
              wordmark and the two-bar mark, light on transparent, for the
              dark panel header.
    logo-2x.png  the same at 1428 x 396, for displays scaled to 200 %.
    icon.png  256 x 256 RGBA application icon: two level bars (grey and
              green) on a rounded dark tile; icons/N.png holds it at the
              sizes of a desktop icon theme.
    windows/wizard.bmp  164 x 314, the Windows setup program's welcome and
              finish pages: the icon and the logo on the panel's dark header.
    windows/header.bmp  150 x 57, its other pages' header: the icon on white.

The images are committed; the build does not run this. To redraw them:

    /usr/bin/python3 resources/draw_artwork.py

Needs Pillow (Debian: python3-pil) and the DejaVu fonts (fonts-dejavu-core).
Output is deterministic: the same bytes on every run.
"""

from pathlib import Path

from PIL import Image, ImageDraw, ImageFont

HERE = Path(__file__).resolve().parent
FONT_DIR = Path("/usr/share/fonts/truetype/dejavu")

SS = 4  # supersampling factor; everything is drawn large and scaled down

WHITE = (244, 244, 242, 255)
GREY = (184, 186, 188, 255)
GREEN = (124, 218, 143, 255)
TILE = (42, 42, 42, 255)
TILE_EDGE = (74, 76, 78, 255)


def draw_bars(d, x, y, w, h, gap, radius):
    """Two level bars on a common baseline at y + h: the left channel full
    height in grey, the right one lower in green."""
    bw = (w - gap) / 2
    d.rounded_rectangle([x, y, x + bw, y + h], radius=radius, fill=GREY)
    gx = x + bw + gap
    d.rounded_rectangle([gx, y + h * 0.4, gx + bw, y + h],
                        radius=radius, fill=GREEN)


def tracked_text(d, x, baseline, text, fnt, tracking, fill):
    """Draw text letter by letter with extra spacing; return ink width."""
    for ch in text:
        d.text((x, baseline), ch, font=fnt, fill=fill, anchor="ls")
        x += fnt.getlength(ch) + tracking
    return x - tracking


def tracked_width(text, fnt, tracking):
    return sum(fnt.getlength(ch) for ch in text) + tracking * (len(text) - 1)


def to_palette(img, inks):
    """Convert RGBA art drawn in a few flat inks to an indexed image.

    Entry 0 is fully transparent; each ink then gets 85 alpha steps, which
    keeps antialiased edges smooth while the ink colours stay exact."""
    steps = 255 // len(inks)
    palette, alphas = [0, 0, 0], [0]
    for ink in inks:
        for k in range(1, steps + 1):
            palette += ink[:3]
            alphas.append(round(k * 255 / steps))

    def index(px):
        k = round(px[3] * steps / 255)
        if k == 0:
            return 0
        near = min(range(len(inks)), key=lambda i: sum(
            (a - b) ** 2 for a, b in zip(px[:3], inks[i][:3])))
        return 1 + near * steps + k - 1

    out = Image.new("P", img.size)
    out.putpalette(palette)
    out.putdata([index(px) for px in img.getdata()])
    out.info["transparency"] = bytes(alphas)
    return out


def draw_logo(scale, name):
    W, H = 714 * scale * SS, 198 * scale * SS
    margin, spacing = 16 * scale * SS, 34 * scale * SS
    gap_k, small_k = 0.26, 0.40  # line gap and LUMBROOK cap height, per cap
    bold = str(FONT_DIR / "DejaVuSans-Bold.ttf")
    book = str(FONT_DIR / "DejaVuSans.ttf")

    # The mark is as tall as the two-line text block and the text fills the
    # rest of the width, so solve for the mark size from TAVRIN's proportions.
    l, t, r, _ = ImageFont.truetype(bold, 1000).getbbox("TAVRIN", anchor="ls")
    c = (-t / (r - l)) * (1 + gap_k + small_k)
    m = round((W - 2 * margin - spacing) * c / (1 + c))
    mx, my = margin, (H - m) // 2
    tx = mx + m + spacing
    text_w = W - margin - tx

    img = Image.new("RGBA", (W, H), (0, 0, 0, 0))
    d = ImageDraw.Draw(img)

    # Mark: outlined tile holding the two channel bars.
    d.rounded_rectangle([mx, my, mx + m, my + m], radius=m * 0.2,
                        outline=GREY, width=round(m * 0.045))
    inset = m * 0.21
    draw_bars(d, mx + inset, my + inset, m - 2 * inset, m - 2 * inset,
              gap=m * 0.09, radius=m * 0.035)

    # Wordmark: bold TAVRIN over a tracked LUMBROOK of the same width.
    big = ImageFont.truetype(bold, round(1000 * text_w / (r - l)))
    l, t, r, _ = big.getbbox("TAVRIN", anchor="ls")
    cap = -t
    ref = ImageFont.truetype(book, 1000)
    ref_cap = -ref.getbbox("L", anchor="ls")[1]
    small = ImageFont.truetype(book, round(1000 * small_k * cap / ref_cap))
    tracking = ((r - l) - tracked_width("LUMBROOK", small, 0)) / 7

    base1 = my + cap
    d.text((tx - l, base1), "TAVRIN", font=big, fill=WHITE, anchor="ls")
    tracked_text(d, tx, my + m, "LUMBROOK", small, tracking, GREY)

    img = img.resize((W // SS, H // SS), Image.Resampling.LANCZOS)
    to_palette(img, (WHITE, GREY, GREEN)).save(
        HERE / name, optimize=True)


def draw_icon():
    # Geometry sits on a 16-unit grid so the 16 x 16 downscale stays crisp.
    S = 256 * SS
    img = Image.new("RGBA", (S, S), (0, 0, 0, 0))
    d = ImageDraw.Draw(img)
    pad = 16 * SS
    d.rounded_rectangle([pad, pad, S - pad, S - pad], radius=44 * SS,
                        fill=TILE, outline=TILE_EDGE, width=6 * SS)
    inset = 48 * SS
    draw_bars(d, inset, inset, S - 2 * inset, S - 2 * inset,
              gap=32 * SS, radius=8 * SS)
    img = img.resize((256, 256), Image.Resampling.LANCZOS)
    img.save(HERE / "icon.png", optimize=True)

    # The sizes a desktop's icon theme looks for.
    (HERE / "icons").mkdir(exist_ok=True)
    for size in (16, 32, 48, 64, 128, 256):
        img.resize((size, size), Image.Resampling.LANCZOS).save(
            HERE / "icons" / f"{size}.png", optimize=True)


def draw_setup_pictures():
    """NSIS's Modern UI takes 24-bit BMPs of these sizes; both are made from
    the icon and the logo drawn above."""
    icon = Image.open(HERE / "icon.png")
    logo = Image.open(HERE / "logo-2x.png").convert("RGBA")

    wizard = Image.new("RGB", (164, 314), TILE[:3])
    mark = icon.resize((112, 112), Image.Resampling.LANCZOS)
    wizard.paste(mark, (26, 64), mark)
    words = logo.resize((148, 41), Image.Resampling.LANCZOS)
    wizard.paste(words, (8, 200), words)
    wizard.save(HERE / "windows" / "wizard.bmp")

    header = Image.new("RGB", (150, 57), (255, 255, 255))
    mark = icon.resize((48, 48), Image.Resampling.LANCZOS)
    header.paste(mark, (150 - 48 - 6, 4), mark)
    header.save(HERE / "windows" / "header.bmp")


if __name__ == "__main__":
    draw_logo(1, "logo.png")
    draw_logo(2, "logo-2x.png")
    draw_icon()
    draw_setup_pictures()
