"""A picture of the window at start with no MIDI ports, written to
<build-dir>/screenshot.png, and a few structural pixels checked on it.

    python3 tests/e2e/screenshot.py <build-dir>
"""

import os
import time

from x11session import (BACKGROUND, PANEL_H, PANEL_ORIGIN, PANEL_W, Image, X11Session, check, colour_close,
                        hexcolour, like, run)

SEPARATOR_DARK = (0x00, 0x00, 0x00)
SEPARATOR_LIGHT = (0xA7, 0xA7, 0xA7)


def window_at_start_without_ports(build_dir):
    with X11Session(build_dir) as s:
        app = s.start(s.program)
        w = s.wait_window(app)
        # The controls that need a port stay hidden; their area shows the background.
        s.wait_hidden(w, ["stereo", "split", "slider1", "caption1", "slider2", "caption2"])
        s.wait_shown(w, ["device", "refresh", "info", "version"])
        time.sleep(0.5)  # let the last repaint land before the picture is kept

        shot = os.path.join(os.path.abspath(build_dir), "screenshot.png")
        w.crop(s.screenshot("start"), shot)
        image = Image(shot)
        check((image.width, image.height) == (w.width, w.height),
              "screenshot is %dx%d, the window %dx%d" % (image.width, image.height, w.width, w.height))

        def at(px, py):
            return image.pixel(PANEL_ORIGIN[0] + px, PANEL_ORIGIN[1] + py)

        expectations = [(0, 0, BACKGROUND, "panel corner"), (PANEL_W - 1, PANEL_H - 1, BACKGROUND, "panel corner"),
                        (40, 250, BACKGROUND, "background left of the mode buttons"),
                        (300, 290, BACKGROUND, "background above the separator"),
                        (20, 300, SEPARATOR_DARK, "separator, dark line"),
                        (551, 301, SEPARATOR_DARK, "separator, dark line"),
                        (20, 302, SEPARATOR_LIGHT, "separator, light line"),
                        (551, 303, SEPARATOR_LIGHT, "separator, light line"),
                        (19, 300, BACKGROUND, "left of the separator"),
                        (552, 302, BACKGROUND, "right of the separator"),
                        (300, 304, BACKGROUND, "below the separator")]
        for px, py, colour, what in expectations:
            check(colour_close(at(px, py), colour, 6), "%s at panel (%d, %d) is %s, expected %s"
                  % (what, px, py, hexcolour(at(px, py)), hexcolour(colour)))

        # The logo stays within its area: the rows just above and below it and
        # the columns beside it are plain background.
        background = like(BACKGROUND, 6)
        outside = [(x, 10) for x in range(0, PANEL_W)] + [(x, y) for y in range(12, 144) for x in (66, 546)]
        stray = [(x, y) for x, y in outside if not background(at(x, y))]
        check(not stray, "drawing outside the logo's area, e.g. at panel %s" % (stray[:3],))
        inside = sum(1 for y in range(12, 144, 2) for x in range(68, 544, 2) if not background(at(x, y)))
        check(inside > 2000, "no logo drawn (only %d pixels differ from the background)" % inside)
        print("  wrote " + shot)


if __name__ == "__main__":
    run(window_at_start_without_ports)
