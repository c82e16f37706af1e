"""The README's pictures, taken from the real window and checked at a few
structural pixels:

- <build-dir>/screenshot.png: the test host connected to a simulated amplifier
  port, in Split, with both channels' sensitivities typed in;
- <build-dir>/screenshot-no-port.png: the program at start with no MIDI ports,
  its status line saying so above the separator;
- <build-dir>/screenshot-port-names.png: the test host's port list open, with
  names in Chinese, Japanese and Korean, one of 500 characters, two alike and
  one of spaces only; the list must be no wider than the window, and the long
  name's item must show a tooltip when the pointer rests on it.

    python3 tests/e2e/screenshot.py <build-dir>

docs/ holds copies of the three, and as docs/screenshot-windows.png the first
one as the Windows build takes it under Wine (windows.e2e.screenshot).
"""

import os
import subprocess
import time

from behaviour import Panel, start
from x11session import (BACKGROUND, CONVERT, LAYOUT, MODE_OFF, MODE_ON, PANEL_H, PANEL_ORIGIN, PANEL_W, Image,
                        X11Session, check, colour_close, face, hexcolour, like, nrpn_select, nrpn_value, run,
                        split_state)

SEPARATOR_DARK = (0x00, 0x00, 0x00)
SEPARATOR_LIGHT = (0xA7, 0xA7, 0xA7)
PORTS = "Midi Through Port-0\nTAVRIN USB MIDI 1\n"
CH1_DB, CH2_DB = 4, 7


def take_picture(s, w, build_dir, name):
    """Crops the window out of a screenshot into <build-dir>/name; returns a
    function giving the picture's pixel at panel coordinates."""
    s.move(0, 0)  # the pointer off the window, so that no control shows its hover look
    time.sleep(0.5)  # let the last repaint land before the picture is kept
    shot = os.path.join(os.path.abspath(build_dir), name)
    w.crop(s.screenshot(name.split(".")[0]), shot)
    image = Image(shot)
    check((image.width, image.height) == (w.width, w.height),
          "%s is %dx%d, the window %dx%d" % (name, image.width, image.height, w.width, w.height))
    print("  wrote " + shot)
    return lambda px, py: image.pixel(PANEL_ORIGIN[0] + px, PANEL_ORIGIN[1] + py)


# The status line's band, between the lowest slider and the separator.
STATUS_BAND = (23, 280, 530, 20)


def check_frame(at, status_shown=False):
    """What every picture shows: the background at the corners, the separator
    above the info area, and the logo within its area; the band above the
    separator holds the status line's text only when it is shown."""
    expectations = [(0, 0, BACKGROUND, "panel corner"), (PANEL_W - 1, PANEL_H - 1, BACKGROUND, "panel corner"),
                    (40, 250, BACKGROUND, "background left of the mode buttons"),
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

    # The rows just above and below the logo and the columns beside it are plain background.
    background = like(BACKGROUND, 6)
    outside = [(x, 10) for x in range(0, PANEL_W)] + [(x, y) for y in range(12, 144) for x in (66, 546)]
    stray = [(x, y) for x, y in outside if not background(at(x, y))]
    check(not stray, "drawing outside the logo's area, e.g. at panel %s" % (stray[:3],))
    inside = sum(1 for y in range(12, 144, 2) for x in range(68, 544, 2) if not background(at(x, y)))
    check(inside > 2000, "no logo drawn (only %d pixels differ from the background)" % inside)

    x, y, w, h = STATUS_BAND
    band = [(px, py) for py in range(y, y + h) for px in range(x, x + w)]
    ink = [(px, py) for px, py in band if not background(at(px, py))]
    if not status_shown:
        check(not ink, "drawing in the status line's band, e.g. at panel %s" % (ink[:3],))
        return
    # A line of light text, most of the band's width long, whole inside the band.
    white = like((0xFF, 0xFF, 0xFF), 40)
    check(sum(1 for p in ink if white(at(*p))) > 100, "the status line shows no white text")
    xs = [px for px, _ in ink]
    check(max(xs) - min(xs) > w // 2, "the status line's text spans only x %d..%d" % (min(xs), max(xs)))
    for py in (y, y + h - 1):
        edge = [px for px in range(x, x + w) if not background(at(px, py))]
        check(not edge, "the status line's text touches the band's edge at y %d" % py)


def panel_in_split_with_both_sensitivities_set(build_dir):
    with X11Session(build_dir) as s:
        p = start(s, PORTS)
        p.click("split")
        p.expect("a click on Split", split_state(0, 0) + split_state(0, 0))
        p.type_into("slider1", str(CH1_DB))
        p.expect("%d typed for channel 1" % CH1_DB, nrpn_select(10) + nrpn_value(CH1_DB))
        p.type_into("slider2", str(CH2_DB))
        p.expect("%d typed for channel 2" % CH2_DB, nrpn_select(11) + nrpn_value(CH2_DB))
        p.mode_shown(split=True)

        at = take_picture(s, p.w, build_dir, "screenshot.png")
        check_frame(at)
        for look, name in ((MODE_ON, "split"), (MODE_OFF, "stereo")):
            got = at(*face(name))
            check(look(got), "%s button in the picture is %s, expected %s" % (name, hexcolour(got), look.name))


def window_at_start_without_ports(build_dir):
    with X11Session(build_dir) as s:
        app = s.start(s.program)
        w = s.wait_window(app)
        # The controls that need a port stay hidden; their area shows the background.
        s.wait_hidden(w, ["stereo", "split", "slider1", "caption1", "slider2", "caption2"])
        s.wait_shown(w, ["device", "refresh", "info", "version"])
        check_frame(take_picture(s, w, build_dir, "screenshot-no-port.png"), status_shown=True)


AMP_NAME = "TAVRIN \u97f3\u6e90 \u30a2\u30f3\u30d7 \uc570\ud504"  # 音源 アンプ 앰프
LONG_NAME = "Studio B patch bay " + "very long name " * 31 + "port 12"
NAMES = ["Midi Through Port-0", AMP_NAME, LONG_NAME, "Synth", "Synth", "   "]
ITEMS = 5  # the name of spaces only gets no item


def port_list_with_names_in_any_script(build_dir):
    with X11Session(build_dir) as s:
        ports = s.path("ports.txt")
        with open(ports, "w", encoding="utf-8") as f:
            f.write("\n".join(NAMES) + "\n")
        p = Panel(s, s.start(s.testhost, "--ports-file", ports))
        p.new_lines(r"open 2 .*")
        w = p.w
        s.move(0, 0)
        time.sleep(0.5)
        before = Image(s.screenshot("list-closed"))

        p.click("device")
        # The list opens below the box, as a window of its own.
        box_x, box_y, _, box_h = LAYOUT["device"]
        below = w.panel_to_screen(box_x + 20, box_y + box_h + 12)

        def opened(image):
            return [] if image.pixel(*below) != before.pixel(*below) else ["the port list is not open"]
        after = s.wait_screen(w, opened, name="list-open")
        time.sleep(0.5)
        shot = s.screenshot("list-open")
        after = Image(shot)

        # The list: what changed on the screen below the window's device row,
        # but for what only got darker: the shadow that Windows gives the list
        # as windows of their own.
        def list_pixel(x, y):
            now, then = after.pixel(x, y), before.pixel(x, y)
            return now != then and not all(a <= b for a, b in zip(now, then))
        top = below[1] - 11
        changed = [(x, y) for y in range(top, after.height, 2) for x in range(0, after.width, 2) if list_pixel(x, y)]
        check(changed, "nothing changed on the screen when the list opened")
        left, right = min(x for x, _ in changed), max(x for x, _ in changed) + 2
        bottom = max(y for _, y in changed) + 2
        check(right - left <= w.width, "the list is %d px wide, the window %d px" % (right - left, w.width))
        print("  the list is %d px wide, the window %d px" % (right - left, w.width))
        rows = (bottom - top) / float(LAYOUT["device"][3] - 2)
        check(ITEMS - 0.5 < rows < ITEMS + 1, "the list is %d px high, about %.1f items; expected %d"
              % (bottom - top, rows, ITEMS))

        out = os.path.join(os.path.abspath(build_dir), "screenshot-port-names.png")
        x0, y0 = min(w.x, left), w.y
        x1, y1 = max(w.x + w.width, right), max(w.y + w.height, bottom)
        subprocess.run([CONVERT, shot, "-crop", "%dx%d+%d+%d" % (x1 - x0, y1 - y0, x0, y0), "+repage", "-strip", out],
                       check=True, timeout=30)
        print("  wrote " + out)

        # Resting on the long name's item shows its whole name as a tooltip
        # (the application's tooltip window, 0xffeeeebb, after 700 ms).
        row = LAYOUT["device"][3] - 2
        item = (left + (right - left) // 2, top + 2 * row + row // 2)
        s.move(*item)
        s.move(item[0] + 3, item[1])
        tip = like((0xEE, 0xEE, 0xBB), 8)

        def tooltip_shown(image):
            found = sum(1 for y in range(0, image.height, 4) for x in range(0, image.width, 4)
                        if tip(image.pixel(x, y)))
            return [] if found > 300 else ["no tooltip (%d tooltip-coloured samples)" % found]
        s.wait_screen(w, tooltip_shown, timeout=5.0, name="tooltip")


if __name__ == "__main__":
    run(panel_in_split_with_both_sensitivities_set, window_at_start_without_ports,
        port_list_with_names_in_any_script)
