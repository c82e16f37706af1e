"""The window under real window managers: its icon and names as task bars read
them, a size no fullscreen or maximise request bends, centring on the usable
area beside a panel's strut, a move by its own title bar, and a second start
that brings a minimised panel back to the front.

    python3 tests/e2e/desktops.py <build-dir> <window manager>

The window manager is one of x11session.WINDOW_MANAGERS; CTest runs one test
per window manager (e2e.desktops.<name>), side by side.
"""

import os
import re
import signal
import subprocess
import sys
import time

from behaviour import Panel
from x11session import (CONVERT, MODE_OFF, MODE_ON, PANEL_H, PANEL_ORIGIN, PANEL_W, SCREEN_H, SCREEN_W,
                        WINDOW_MANAGERS, WINDOW_TITLE, Failure, X11Session, check, face,
                        not_shown_by_the_compositor, run, screen_pixel, send_client_message, split_state,
                        stereo_state, sync_counter_value)

HERE = os.path.dirname(os.path.abspath(__file__))
ICONS = os.path.join(HERE, "..", "..", "resources", "icons")
DESKTOP_ENTRY = os.path.join(HERE, "..", "..", "resources", "linux", "com.dunmorvel.TavrinLumbrook.desktop")
ICON_SIZES = (16, 32, 48, 64, 128, 256)
# The outer window: the panel, a 1 px frame and the 26 px title bar.
FIXED = (PANEL_W + 2 * PANEL_ORIGIN[0], PANEL_H + PANEL_ORIGIN[1] + PANEL_ORIGIN[0])
STRUT = 78  # a top panel's height and its strut: xev's window is at least this tall
# Set to a folder to keep pictures of the panel there: started at each scale of
# the table, and at 1.5 and 2 after a change while open.
PICTURES = os.environ.get("TAVRIN_DESKTOP_PICTURES")
FRAMEWORK_BANNER = re.compile(r"JUCE v[0-9.]+")


def wait_for(what, probe, timeout=5.0):
    """Polls probe() until it returns None (met) or the time is up; fails with
    what it last returned."""
    deadline = time.monotonic() + timeout
    while True:
        problem = probe()
        if problem is None:
            return
        check(time.monotonic() < deadline, "%s: %s" % (what, problem))
        time.sleep(0.1)


def prop(s, wid, name, fmt=None):
    argv = ["xprop", "-notype", "-len", "1000000"] + (["-f", name, fmt] if fmt else []) + (["-id", wid] if wid != "root" else ["-root"])
    return s.x(*(argv + [name]), check_rc=False)


def artwork(size):
    """The icon's pixels as (a, r, g, b) tuples, row by row."""
    raw = subprocess.run([CONVERT, os.path.join(ICONS, "%d.png" % size), "-depth", "8", "rgba:-"],
                         capture_output=True, check=True, timeout=30).stdout
    return [(raw[i + 3], raw[i], raw[i + 1], raw[i + 2]) for i in range(0, len(raw), 4)]


def icon_names_and_class_as_the_desktop_reads_them(s, w):
    values = [int(v) for v in re.findall(r"\d+", prop(s, w.wid, "_NET_WM_ICON", "32c").partition("=")[2])]
    check(values, "no _NET_WM_ICON")
    sizes, i = [], 0
    while i + 2 <= len(values):
        width, height = values[i], values[i + 1]
        pixels = values[i + 2:i + 2 + width * height]
        i += 2 + width * height
        sizes.append(width)
        check(width == height and width in ICON_SIZES, "an icon of %dx%d" % (width, height))
        expected = artwork(width)
        got = [((v >> 24) & 255, (v >> 16) & 255, (v >> 8) & 255, v & 255) for v in pixels]
        # Held premultiplied by the framework: a faint pixel's colour may be a step or two off.
        off = [n for n, (a, b) in enumerate(zip(got, expected))
               if abs(a[0] - b[0]) > 1 or (b[0] > 8 and max(abs(x - y) for x, y in zip(a[1:], b[1:])) > 24)]
        check(len(got) == len(expected) and not off,
              "the %d px icon differs from the artwork at %d pixels, first at %s"
              % (width, len(off), divmod(off[0], width) if off else "-"))
    check(sorted(sizes) == list(ICON_SIZES), "icon sizes %s, expected %s" % (sizes, list(ICON_SIZES)))

    check(('_NET_WM_NAME = "%s"' % WINDOW_TITLE) in prop(s, w.wid, "_NET_WM_NAME"),
          "_NET_WM_NAME: " + prop(s, w.wid, "_NET_WM_NAME"))
    with open(DESKTOP_ENTRY) as f:
        wm_class = re.search(r"^StartupWMClass=(.*)$", f.read(), re.M).group(1)
    classes = re.findall(r'"([^"]*)"', prop(s, w.wid, "WM_CLASS"))
    check(len(classes) == 2 and classes[1] == wm_class,
          "WM_CLASS %s, the desktop entry's StartupWMClass %r" % (classes, wm_class))


def pictures_marked_where_the_compositor_asks(s, w):
    """Where the window manager offers _NET_WM_FRAME_DRAWN (mutter), the window
    has its two counters and answers _NET_WM_SYNC_REQUEST, and its pictures so
    far are closed (the extended counter even, past 0); elsewhere it has none."""
    counters = [int(v) for v in re.findall(r"\d+", prop(s, w.wid, "_NET_WM_SYNC_REQUEST_COUNTER").partition("=")[2])]
    if "_NET_WM_FRAME_DRAWN" not in prop(s, "root", "_NET_SUPPORTED"):
        check(not counters, "_NET_WM_SYNC_REQUEST_COUNTER %s where the window manager does not ask" % counters)
        return
    check(len(counters) == 2, "_NET_WM_SYNC_REQUEST_COUNTER: %s" % counters)
    check("_NET_WM_SYNC_REQUEST" in prop(s, w.wid, "WM_PROTOCOLS"), "WM_PROTOCOLS: " + prop(s, w.wid, "WM_PROTOCOLS"))
    wait_for("the last picture closed", lambda: None if (value := sync_counter_value(s.display, counters[1])) > 0
             and value % 2 == 0 else "the extended counter is %d" % value)


def size_problem(w):
    w.refresh_geometry()
    if (w.width, w.height) != FIXED:
        return "the window is %dx%d, expected %dx%d" % (w.width, w.height, *FIXED)
    hints = prop(w.session, w.wid, "WM_NORMAL_HINTS")
    for kind in ("minimum", "maximum"):
        if "%s size: %d by %d" % (kind, *FIXED) not in hints:
            return "the %s size in WM_NORMAL_HINTS is not %dx%d:\n%s" % (kind, *FIXED, hints)
    return None


def size_kept_through_fullscreen_and_maximise(s, w):
    for states in (["FULLSCREEN"], ["MAXIMIZED_VERT", "MAXIMIZED_HORZ"]):
        names = ["_NET_WM_STATE_" + state for state in states]
        for action, what in ((1, "asked for"), (0, "withdrawn")):
            # _NET_WM_STATE: action (1 add, 0 remove), two states, source 2 (a pager).
            send_client_message(s.display, w.wid, "_NET_WM_STATE", [action] + names + [0] * (2 - len(names)) + [2],
                                to_root=True)
            time.sleep(0.5)  # time for the window manager to act, and the window to answer
            wait_for("%s %s" % (" and ".join(states).lower(), what), lambda: size_problem(w))


def centred_on_the_usable_area(s, w, slack=0):
    """With a top panel's strut, the window is centred below it. At a fractional
    scale its place is worked out in the framework's units: a pixel or two off."""
    w.refresh_geometry()
    area = "%d, %d, %d, %d" % (0, STRUT, SCREEN_W, SCREEN_H - STRUT)
    expected = (SCREEN_W // 2 - w.width // 2, STRUT + (SCREEN_H - STRUT) // 2 - w.height // 2)
    check(abs(w.x - expected[0]) <= slack and abs(w.y - expected[1]) <= slack,
          "the window is at %d,%d, expected %d,%d: centred on the work area %s" % (w.x, w.y, *expected, area))


def start_dock(s):
    """A panel along the top of the screen: a dock-type window with a strut,
    typed before it is mapped, as panels do. Returns once the window manager's
    work area leaves it out (or at once if it publishes none)."""
    dock = s.start("xev", "-geometry", "%dx%d+0+0" % (SCREEN_W, STRUT), "-name", "dock", "-event", "structure")
    deadline = time.monotonic() + 10
    while True:
        ids = s.x("xdotool", "search", "--name", "^dock$", check_rc=False).split()
        if ids:
            break
        check(time.monotonic() < deadline and dock.running(), "the dock window did not appear")
        time.sleep(0.05)
    wid = ids[0]
    s.x("xdotool", "windowunmap", "--sync", wid)
    s.x("xprop", "-id", wid, "-f", "_NET_WM_WINDOW_TYPE", "32a", "-set", "_NET_WM_WINDOW_TYPE",
        "_NET_WM_WINDOW_TYPE_DOCK")
    strut = [0, 0, STRUT, 0, 0, 0, 0, 0, 0, SCREEN_W - 1, 0, 0]
    s.x("xprop", "-id", wid, "-f", "_NET_WM_STRUT_PARTIAL", "32c", "-set", "_NET_WM_STRUT_PARTIAL",
        ", ".join(map(str, strut)))
    s.x("xprop", "-id", wid, "-f", "_NET_WM_STRUT", "32c", "-set", "_NET_WM_STRUT", "0, 0, %d, 0" % STRUT)
    s.x("xdotool", "windowmap", wid)
    wait_for("the work area with the dock's strut",
             lambda: None if ("= 0, %d, %d, %d" % (STRUT, SCREEN_W, SCREEN_H - STRUT)) in prop(s, "root", "_NET_WORKAREA")
             else prop(s, "root", "_NET_WORKAREA").strip())


def moved_by_its_title_bar(s, w):
    """Where the window manager offers _NET_WM_MOVERESIZE, it makes the move;
    either way the window ends where the drag took it, and the pointer moving
    on afterwards leaves it there (the press was let go of)."""
    offered = "_NET_WM_MOVERESIZE" in prop(s, "root", "_NET_SUPPORTED")
    print("    the window manager %s _NET_WM_MOVERESIZE" % ("offers" if offered else "does not offer"), flush=True)
    x0, y0 = w.x, w.y
    s.drag((x0 + 200, y0 + 12), (x0 + 300, y0 + 62))
    moved_to = lambda x, y: lambda: None if (w.refresh_geometry() or (w.x, w.y) == (x, y)) \
        else "the window is at %d,%d, expected %d,%d" % (w.x, w.y, x, y)
    wait_for("a drag on the title bar by 100,50", moved_to(x0 + 100, y0 + 50))
    s.move(x0 + 340, y0 + 90)
    time.sleep(0.3)
    wait_for("the pointer moving on after the drag", moved_to(x0 + 100, y0 + 50))


def title_bar_probe(w):
    """Where title_bar_look reads the title bar: at its lower left."""
    return w.x + 4, w.y + PANEL_ORIGIN[1] - 3


def title_bar_look(w, pixel, active):
    """The title bar's shade at title_bar_probe, as (r, g, b): the framework draws
    it darker (to 0.15 contrast) on the active window than on an inactive one
    (0.05). Anything but the title bar's grey (a window manager's animation, the
    desktop behind) is neither."""
    r, g, b = pixel
    if max(r, g, b) - min(r, g, b) > 8 or min(r, g, b) < 160:
        return ["the title bar is not on screen there (%d,%d,%d)" % pixel]
    looks_active = max(r, g, b) < 192
    if looks_active == active:
        return []
    return ["the title bar looks %s (%d,%d,%d)" % ("active" if looks_active else "inactive", r, g, b)]


def minimised(s, wid):
    return "Iconic" in prop(s, wid, "WM_STATE")


def second_start_brings_the_minimised_panel_forward(s, p):
    w = p.w
    s.x("xdotool", "windowminimize", w.wid)
    wait_for("minimising", lambda: None if minimised(s, w.wid) else "not minimised: " + prop(s, w.wid, "WM_STATE"))

    asked = time.monotonic()
    again = s.start(s.program)
    code = again.wait_exit(10)
    check(code == 0, "the second start ended with %s" % code)
    said = [line for line in again.stderr_text().splitlines() if not FRAMEWORK_BANNER.fullmatch(line)]
    check(not said, "the second start said: " + "\n".join(said))
    wait_for("the panel after a second start", lambda: "still minimised" if minimised(s, w.wid) else None)
    active = "0x%x" % int(w.wid)
    wait_for("the panel's focus after a second start",
             lambda: None if active in prop(s, "root", "_NET_ACTIVE_WINDOW") else prop(s, "root", "_NET_ACTIVE_WINDOW"))
    # The title bar comes to look active once the window manager gives the
    # focus, and stays so (a window manager's restore animation may show the old
    # picture first). The screen is read a pixel at a time: ImageMagick's
    # whole-screen grab alone takes 1.4 s under mutter. How soon it came is
    # printed, not held to a figure: a busy machine's animations are slower.
    w.refresh_geometry()
    given = time.monotonic()
    since = None
    while True:
        wrong = title_bar_look(w, screen_pixel(s.display, *title_bar_probe(w)), active=True)
        now = time.monotonic()
        since = None if wrong else (since or now)
        if since is not None and now - since >= 0.3:
            break
        if now - given >= 10:
            error = "10 s after the window manager gave the focus " + (wrong or ["it changed"])[0]
            probe = title_bar_probe(w)
            if wrong and s.window_holds(w, [(*probe, lambda rgb: not title_bar_look(w, rgb, active=True))]):
                raise not_shown_by_the_compositor(error)
            raise Failure(error)
        time.sleep(0.005)
    print("    the title bar looked active %.2f s after the window manager gave the focus, %.2f s after "
          "the second start began" % (since - given, since - asked), flush=True)
    # And it still answers: a click on Split sends its bytes.
    w.refresh_geometry()
    p.click("split")
    p.expect("a click on Split after the second start", split_state(0, 0) + split_state(0, 0))
    # As in e2e.behaviour: the button going off sends its state first.
    p.click("stereo")
    p.expect("a click on Stereo Mix after the second start", split_state(0, 0) + stereo_state(0))


# How a desktop states its scale: each way, at each of SCALES (1 is the desktop
# of every other check). The README gives the order in which they are heard.
SCALE_WAYS = ("XSETTINGS", "Xft.dpi", "GDK_SCALE")
SCALES = (1.25, 1.5, 1.75, 2)


def xsettings(s, scale, daemon=None):
    """Starts an XSETTINGS daemon announcing the scale as GNOME does (a whole
    window scale, the rest in the font resolution), or tells a running one of a
    new scale; returns it."""
    conf = s.write_file("xsettingsd.conf", "Xft/DPI %d\nGdk/WindowScalingFactor %d\n"
                        % (round(96 * 1024 * scale), int(scale)))
    if daemon is not None:
        before = daemon.stderr_text().count("Loaded")
        daemon.signal(signal.SIGHUP)
        wait_for("xsettingsd reloading", lambda: None if daemon.stderr_text().count("Loaded") > before
                 else daemon.stderr_text()[-300:])
        return daemon
    daemon = s.start("xsettingsd", "-c", conf)
    wait_for("xsettingsd taking the selection",
             lambda: None if "Took ownership of selection" in daemon.stderr_text() else daemon.stderr_text()[-300:])
    return daemon


def scaled_problem(p, scale):
    p.w.refresh_geometry()
    expected = (round(scale * FIXED[0]), round(scale * FIXED[1]))
    if (p.w.width, p.w.height) != expected:
        return "the window is %dx%d, expected %dx%d" % (p.w.width, p.w.height, *expected)
    return None


def split_answers_at(s, p, scale, what):
    s.scale = scale
    wait_for("the window's size at %s" % what, lambda: scaled_problem(p, scale))
    p.click("split")
    p.expect("a click on Split at %s" % what, split_state(0, 0) + split_state(0, 0))
    # A compositing window manager on a busy machine may show the new look late,
    # and a whole-screen grab takes over a second under mutter: a long wait.
    looks = [(*face("split"), MODE_ON, "Split button at %s" % what), (*face("stereo"), MODE_OFF, "Stereo Mix button")]
    try:
        s.wait_pixels(p.w, looks, timeout=15)
    except Failure as e:
        if s.window_holds(p.w, [(*p.w.panel_to_screen(x, y), look) for x, y, look, _ in looks]):
            raise not_shown_by_the_compositor(e)
        raise
    # As in e2e.behaviour: the button going off sends its state first.
    p.click("stereo")
    p.expect("a click on Stereo Mix at %s" % what, split_state(0, 0) + stereo_state(0))


def every_scale_heard(s, ports):
    for way in SCALE_WAYS:
        for scale in SCALES:
            what = "%s %g" % (way, scale)
            env, daemon = dict(s.env), None
            if way == "XSETTINGS":
                daemon = xsettings(s, scale)
            elif way == "Xft.dpi":
                s.x("xprop", "-root", "-f", "RESOURCE_MANAGER", "8s", "-set", "RESOURCE_MANAGER",
                    "Xft.dpi:\t%d\n" % round(96 * scale))
            else:
                s.env["GDK_SCALE"] = "%g" % scale
            try:
                s.scale = scale
                p = Panel(s, s.start(s.testhost, "--ports-file", ports))
                p.expect("the start at " + what, ["open 1 TAVRIN USB MIDI"] + stereo_state(0))
                split_answers_at(s, p, scale, what)
                centred_on_the_usable_area(s, p.w, slack=2)
                kept = PICTURES and way == "XSETTINGS"
                if scale == 2 or kept:
                    _, path = p.w.screenshot("at-%s-%g" % (way, scale))
                    if kept:
                        p.w.crop(path, os.path.join(PICTURES, "panel-%s-started-at-%g.png" % (MANAGER, scale)))
            finally:
                s.env = env
                for app in s.apps[-1:] + ([daemon] if daemon else []):
                    app.stop()
                if way == "Xft.dpi":
                    s.x("xprop", "-root", "-remove", "RESOURCE_MANAGER")
                s.scale = 1


def a_scale_change_while_open_resizes_at_once(s, ports):
    daemon = xsettings(s, 1)
    try:
        p = Panel(s, s.start(s.testhost, "--ports-file", ports))
        p.expect("the start", ["open 1 TAVRIN USB MIDI"] + stereo_state(0))
        for scale in (2, 1.5, 1):
            xsettings(s, scale, daemon)
            split_answers_at(s, p, scale, "XSETTINGS changed to %g while open" % scale)
            if PICTURES and scale != 1:
                image, path = p.w.screenshot("open-at-%g" % scale)
                p.w.crop(path, os.path.join(PICTURES, "panel-%s-%g.png" % (MANAGER, scale)))
    finally:
        for app in s.apps:
            if app.argv[0] in (s.testhost, "xsettingsd"):
                app.stop()
        s.scale = 1


def a_resource_database_change_while_open_resizes_at_once(s, ports):
    """Xft.dpi set, changed and removed while the panel is open, as xrdb does it:
    the root window's RESOURCE_MANAGER rewritten."""
    p = Panel(s, s.start(s.testhost, "--ports-file", ports))
    try:
        p.expect("the start", ["open 1 TAVRIN USB MIDI"] + stereo_state(0))
        for scale in (2, 1.5, 1):
            if scale == 1:
                s.x("xprop", "-root", "-remove", "RESOURCE_MANAGER")
            else:
                s.x("xprop", "-root", "-f", "RESOURCE_MANAGER", "8s", "-set", "RESOURCE_MANAGER",
                    "Xft.dpi:\t%d\n" % round(96 * scale))
            split_answers_at(s, p, scale, "Xft.dpi changed to %g while open" % scale)
    finally:
        p.app.stop()
        s.scale = 1


def the_window_on_this_desktop(build_dir):
    with X11Session(build_dir) as s:
        s.start_desktop(manager=MANAGER)
        start_dock(s)
        ports = s.write_file("ports.txt", "TAVRIN USB MIDI\n")
        p = Panel(s, s.start(s.testhost, "--ports-file", ports))
        p.expect("the start", ["open 1 TAVRIN USB MIDI"] + stereo_state(0))
        checks = [
            ("icon, names and class", lambda: icon_names_and_class_as_the_desktop_reads_them(s, p.w)),
            ("pictures marked for the compositor", lambda: pictures_marked_where_the_compositor_asks(s, p.w)),
            ("centred on the usable area", lambda: centred_on_the_usable_area(s, p.w)),
            ("size through fullscreen and maximise", lambda: size_kept_through_fullscreen_and_maximise(s, p.w)),
            ("moved by its title bar", lambda: moved_by_its_title_bar(s, p.w)),
            ("second start", lambda: second_start_brings_the_minimised_panel_forward(s, p)),
            ("scale change while open", lambda: (p.app.stop(), a_scale_change_while_open_resizes_at_once(s, ports))),
            ("Xft.dpi change while open", lambda: a_resource_database_change_while_open_resizes_at_once(s, ports)),
            ("every scale heard", lambda: every_scale_heard(s, ports)),
        ]
        failures = []
        for name, step in checks:
            try:
                step()
                print("  %s: %s passed" % (MANAGER, name), flush=True)
            except AssertionError as e:
                print("  %s: %s FAILED: %s" % (MANAGER, name, e), flush=True)
                failures.append(name)
            # A row cut short leaves its choices saved; the next starts afresh.
            if os.path.exists(s.settings_file):
                os.remove(s.settings_file)
        check(not failures, "under %s: %s" % (MANAGER, ", ".join(failures)))


if __name__ == "__main__":
    if len(sys.argv) != 3 or sys.argv[2] not in WINDOW_MANAGERS:
        print("usage: %s <build-dir> <%s>" % (os.path.basename(sys.argv[0]), "|".join(WINDOW_MANAGERS)),
              file=sys.stderr)
        sys.exit(2)
    MANAGER = sys.argv.pop(2)
    run(the_window_on_this_desktop)
