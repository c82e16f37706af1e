"""The panel on a desktop scaled to 200 %, against the same desktop at 100 %:
the window doubles, the logo's edges stay as sharp, and clicks land where the
controls are drawn.

    python3 tests/e2e/scale.py <build-dir>
"""

from behaviour import Panel
from x11session import (MODE_OFF, MODE_ON, PANEL_H, PANEL_ORIGIN, PANEL_W, X11Session, check, face, run,
                        split_state, stereo_state)

# Where the logo is drawn, reduced and centred in its place (panel coordinates).
LOGO = (68, 12, 476, 132)


def edge_sharpness(window, image):
    """How steep the logo's edges are: over every step between neighbouring
    pixels inside the logo, the sum of the squared steps over the sum of the
    steps. An edge of contrast C spread over w pixels contributes C / w, so the
    figure falls as edges blur, whatever the size of the logo."""
    x0, y0 = window.panel_to_screen(LOGO[0], LOGO[1])
    x1, y1 = window.panel_to_screen(LOGO[0] + LOGO[2], LOGO[1] + LOGO[3])
    rows = [[sum(image.pixel(x, y)) for x in range(x0, x1)] for y in range(y0, y1)]
    steps = [b - a for row in rows for a, b in zip(row, row[1:])]
    steps += [b - a for above, below in zip(rows, rows[1:]) for a, b in zip(above, below)]
    total = sum(abs(d) for d in steps)
    check(total > 0, "no logo drawn")
    return sum(d * d for d in steps) / total


def peak_memory_kib(app):
    with open("/proc/%d/status" % app.pid) as f:
        for line in f:
            if line.startswith("VmHWM:"):
                return int(line.split()[1])
    return None


def look_at(build_dir, scale):
    """Starts the test host on a desktop at this scale; returns the logo's edge
    sharpness after a click on Split at the scaled place."""
    with X11Session(build_dir) as s:
        s.start_desktop(scale)
        ports = s.write_file("ports.txt", "TAVRIN USB MIDI\n")
        p = Panel(s, s.start(s.testhost, "--ports-file", ports))
        p.expect("the start", ["open 1 TAVRIN USB MIDI"] + stereo_state(0))

        size = (p.w.width, p.w.height)
        expected = (scale * (PANEL_W + 2 * PANEL_ORIGIN[0]), scale * (PANEL_H + PANEL_ORIGIN[1] + PANEL_ORIGIN[0]))
        check(size == expected, "at %d %% the window is %dx%d, expected %dx%d" % ((scale * 100,) + size + expected))

        p.click("split")
        p.expect("a click on Split at %d %%" % (scale * 100), split_state(0, 0) + split_state(0, 0))
        image = s.wait_pixels(p.w, [(*face("split"), MODE_ON, "Split button"),
                                    (*face("stereo"), MODE_OFF, "Stereo Mix button")])
        sharpness = edge_sharpness(p.w, image)
        print("  at %d %%: logo edge sharpness %.1f, peak memory (VmHWM) %s KiB"
              % (scale * 100, sharpness, peak_memory_kib(p.app)), flush=True)
        return sharpness


def the_logo_stays_sharp_and_clicks_land_at_200_percent(build_dir):
    normal = look_at(build_dir, 1)
    doubled = look_at(build_dir, 2)
    check(doubled >= 0.85 * normal,
          "the logo's edges are softer at 200 %% (sharpness %.1f) than at 100 %% (%.1f)" % (doubled, normal))


if __name__ == "__main__":
    run(the_logo_stays_sharp_and_clicks_land_at_200_percent)
