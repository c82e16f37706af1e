"""The window under sway, a tiling Wayland compositor, through its XWayland:
floated and centred at its own size, that size back after fullscreen and a
spell in the tiling layout, moved by its own title bar, and left where it was
moved after a rest, with a click then landing on the control drawn there.

    python3 tests/e2e/sway.py <build-dir>

sway runs on the session's X display through its X11 back end (with the pixel
renderer), so that the pointer and the keys reach it as a user's would, and
what it shows is that display's picture; the program runs on sway's XWayland.
sway refuses to run as root: as root it runs in a user namespace of its own, as
an ordinary user of it.
"""

import glob
import json
import os
import shutil
import subprocess
import time

from desktops import FIXED, wait_for
from x11session import (PANEL_ORIGIN, SCREEN_H, SCREEN_W, WINDOW_TITLE, Failure, Skip, X11Session, centre, check,
                        run, screen_pixel, split_state, stereo_state, window_geometry)

CONFIG = """xwayland force
output X11-1 resolution {w}x{h} position 0,0
default_border normal
focus_follows_mouse no
"""


class Sway:
    """sway on a session's display, and its XWayland."""

    def __init__(self, s):
        self.s = s
        missing = [t for t in ("sway", "swaymsg", "Xwayland", "unshare") if shutil.which(t) is None]
        if missing:
            raise Skip("missing tools: " + ", ".join(missing))
        runtime = os.path.join(s.tmp, "runtime")
        os.makedirs(runtime, mode=0o700)
        config = s.write_file("sway.conf", CONFIG.format(w=SCREEN_W, h=SCREEN_H))
        command = ["env", "XDG_RUNTIME_DIR=" + runtime, "WLR_BACKENDS=x11", "WLR_RENDERER=pixman",
                   "WLR_X11_OUTPUTS=1", "sway", "--config", config]
        if os.geteuid() == 0:
            command = ["unshare", "--user", "--map-user=1000", "--map-group=1000"] + command
        self.process = s.start(*command)

        deadline = time.monotonic() + 20
        while not glob.glob(os.path.join(runtime, "sway-ipc.*.sock")):
            check(self.process.running() and time.monotonic() < deadline,
                  "sway did not start:\n" + self.process.stderr_text()[-2000:])
            time.sleep(0.05)
        self.socket = glob.glob(os.path.join(runtime, "sway-ipc.*.sock"))[0]

        # Its XWayland's display, as sway gives it to what it starts.
        told = os.path.join(s.tmp, "xwayland-display")
        self.command("exec echo $DISPLAY > %s.part && mv %s.part %s" % (told, told, told))
        while not os.path.exists(told):
            check(time.monotonic() < deadline, "sway did not start a command")
            time.sleep(0.05)
        with open(told) as f:
            self.display = f.read().strip()
        check(self.display.startswith(":"), "sway gave XWayland the display %r" % self.display)
        self.env = dict(s.env, DISPLAY=self.display)

    def msg(self, *args):
        done = subprocess.run(["swaymsg", "--socket", self.socket, "--raw"] + list(args), capture_output=True,
                              text=True, timeout=15)
        if done.returncode != 0:
            raise Failure("swaymsg %s failed: %s%s" % (" ".join(args), done.stdout, done.stderr))
        return json.loads(done.stdout)

    def command(self, text):
        for answer in self.msg(text):
            check(answer.get("success"), "sway refused %r: %s" % (text, answer))

    def container(self):
        """The panel's container in sway's tree: a dict with its kind ("con" tiled,
        "floating_con"), its rect (with sway's own frame) and its fullscreen mode."""
        found = []

        def walk(node):
            if node.get("name") == WINDOW_TITLE and node.get("type") in ("con", "floating_con"):
                found.append(node)
            for child in node.get("nodes", []) + node.get("floating_nodes", []):
                walk(child)
        walk(self.msg("-t", "get_tree"))
        check(len(found) == 1, "sway's tree holds %d windows titled %r" % (len(found), WINDOW_TITLE))
        return found[0]

    def x(self, *argv):
        """Runs an X client on XWayland; returns its stdout."""
        done = subprocess.run(argv, env=self.env, capture_output=True, text=True, timeout=15)
        if done.returncode != 0:
            raise Failure("%s failed (%d): %s" % (" ".join(argv), done.returncode, done.stderr.strip()))
        return done.stdout

    def start(self, *argv):
        return self.s.start("env", "DISPLAY=" + self.display, *argv)


class SwayWindow:
    """The panel's X window on XWayland. Its place there is its place on the
    session's screen, where sway's one output shows it."""

    def __init__(self, sway, app):
        self.sway = sway
        deadline = time.monotonic() + 15
        ids = []
        while not ids:
            check(app.running() and time.monotonic() < deadline,
                  "no window titled %r on XWayland (process %s; stderr:\n%s)"
                  % (WINDOW_TITLE, "running" if app.running() else "ended", app.stderr_text()[-2000:]))
            time.sleep(0.1)
            done = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", "^%s$" % WINDOW_TITLE],
                                  env=sway.env, capture_output=True, text=True, timeout=15)
            ids = done.stdout.split()
        self.wid = ids[0]
        self.refresh()

    def refresh(self):
        self.x, self.y, self.width, self.height = window_geometry(self.sway.x("xwininfo", "-id", self.wid))

    def panel_to_screen(self, px, py):
        return self.x + PANEL_ORIGIN[0] + px, self.y + PANEL_ORIGIN[1] + py


def point_at(sway, x, y):
    """The pointer to (x, y) by two moves, until XWayland's own pointer is there:
    sway gives a surface the pointer on a motion over it, and a press right after
    the first motion onto the window was at times not the window's."""
    s = sway.s
    s.move(x - 3, y - 3)
    s.move(x, y)
    wait_for("XWayland's pointer at %d,%d" % (x, y), lambda: None if (
        location := sway.x("xdotool", "getmouselocation", "--shell")).startswith("X=%d\nY=%d\n" % (x, y))
        else location.replace("\n", " "))


def click(sway, x, y):
    point_at(sway, x, y)
    sway.s.x("xdotool", "click", "1")


def drag(sway, start, offset, steps=10):
    """A press at `start`, moved by `offset` at a hand's pace (sway follows the
    motion as it comes) and let go; returns once sway has ended its move, which
    the pointer's next motion, reaching XWayland again, tells."""
    s = sway.s
    point_at(sway, *start)
    s.x("xdotool", "mousedown", "1")
    try:
        for i in range(1, steps + 1):
            s.move(start[0] + offset[0] * i // steps, start[1] + offset[1] * i // steps)
            time.sleep(0.03)
    finally:
        s.x("xdotool", "mouseup", "1")
    point_at(sway, start[0] + offset[0] + 3, start[1] + offset[1] + 3)


def floating_at_its_size(sway, w):
    con = sway.container()
    w.refresh()
    if con["type"] != "floating_con" or con.get("fullscreen_mode"):
        return "sway holds it %s%s" % ("tiled" if con["type"] == "con" else "floating",
                                       ", fullscreen" if con.get("fullscreen_mode") else "")
    if (w.width, w.height) != FIXED:
        return "the window is %dx%d, expected %dx%d" % (w.width, w.height, *FIXED)
    hints = sway.x("xprop", "-id", w.wid, "WM_NORMAL_HINTS")
    for kind in ("minimum", "maximum"):
        if "%s size: %d by %d" % (kind, *FIXED) not in hints:
            return "the %s size in WM_NORMAL_HINTS is not %dx%d:\n%s" % (kind, *FIXED, hints)
    return None


def expect(app, seen, what, expected):
    """The lines the test host printed after the first `seen`, once they stop."""
    app.wait_count(seen + len(expected))
    got = app.settle()[seen:]
    check(got == expected, "%s printed:\n    %s\n  expected:\n    %s"
          % (what, "\n    ".join(got) or "(nothing)", "\n    ".join(expected)))
    return seen + len(got)


def the_window_under_sway(build_dir):
    with X11Session(build_dir) as s:
        sway = Sway(s)
        ports = s.write_file("ports.txt", "TAVRIN USB MIDI\n")
        app = sway.start(s.testhost, "--ports-file", ports)
        seen = expect(app, 0, "the start", ["open 1 TAVRIN USB MIDI"] + stereo_state(0))
        w = SwayWindow(sway, app)

        # A window of one size is floated, and centred with sway's frame round it.
        wait_for("the panel floated at its size", lambda: floating_at_its_size(sway, w))
        rect = sway.container()["rect"]
        expected = ((SCREEN_W - rect["width"]) // 2, (SCREEN_H - rect["height"]) // 2)
        check(abs(rect["x"] - expected[0]) <= 1 and abs(rect["y"] - expected[1]) <= 1,
              "sway's frame is at %d,%d, expected %d,%d: centred on the output" % (rect["x"], rect["y"], *expected))

        # Fullscreen, the tiling layout (where sway sizes every window) and back
        # to floating: the window ends at its size each time it floats. sway's
        # answer comes once it has acted; the window's follows.
        for change in ("fullscreen enable", "fullscreen disable", "floating disable", "fullscreen enable",
                       "fullscreen disable", "floating enable"):
            sway.command('[title="^%s$"] %s' % (WINDOW_TITLE, change))
            if sway.container()["type"] == "floating_con":
                wait_for("after %s" % change, lambda: floating_at_its_size(sway, w))

        # Its title bar's drag is sway's move (_NET_WM_MOVERESIZE), which starts
        # where the pointer is when sway hears of it: the drag's first steps may
        # not be followed.
        w.refresh()
        x0, y0 = w.x, w.y
        drag(sway, (x0 + 200, y0 + 12), (200, 100))
        w.refresh()
        x1, y1 = w.x, w.y
        check(120 <= x1 - x0 <= 200 and 60 <= y1 - y0 <= 100,
              "a drag on the title bar by 200,100 moved the window by %d,%d" % (x1 - x0, y1 - y0))
        # Both sway's record of the place and XWayland's.
        def shown_at():
            rect = sway.container()["rect"]
            return rect["x"], rect["y"]
        shown = shown_at()

        def moved():
            w.refresh()
            now = shown_at()
            if (w.x, w.y) == (x1, y1) and now == shown:
                return None
            return "the window is at %d,%d (sway shows it at %d,%d), expected %d,%d (%d,%d) where the drag left it" \
                % (w.x, w.y, *now, x1, y1, *shown)

        # After a rest (longer than the framework keeps its image), the pointer
        # over the panel lights a button up: its first paint then must not ask
        # sway to place the window (sway centres it).
        time.sleep(4)
        stereo = w.panel_to_screen(*centre("stereo"))
        # Left of the pointer, where sway's pointer is not drawn over the button.
        probe = (stereo[0] - 40, stereo[1])
        unlit = screen_pixel(s.display, *probe)
        # Not point_at(), which waits for XWayland's pointer: a window that went
        # from under it is to fail below, saying where it went.
        s.move(stereo[0] - 3, stereo[1] - 3)
        s.move(*stereo)
        wait_for("the first paint after the rest (Stereo Mix lit up under the pointer)",
                 lambda: None if screen_pixel(s.display, *probe) != unlit else "the screen shows no change")
        # Not moving is seen only over time: sway applies a new place in a
        # transaction, which may wait its 200 ms for the window's answer.
        watch_until = time.monotonic() + 1.0
        while time.monotonic() < watch_until:
            problem = moved()
            check(problem is None, "after the rest and the hover: " + str(problem))
            time.sleep(0.1)
        click(sway, *w.panel_to_screen(*centre("split")))
        expect(app, seen, "a click on Split after the rest", split_state(0, 0) + split_state(0, 0))


if __name__ == "__main__":
    run(the_window_under_sway)
