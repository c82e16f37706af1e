"""Shared harness for the end-to-end tests.

A session owns a fresh temporary folder (the children's HOME and XDG folders),
its own Xvfb display, and every process started in it; leaving the `with` block
ends them all and removes the folder, whatever happened inside. Every wait is
bounded.

Each test script calls `run(case, ...)`, which reads the build folder from the
command line, runs each case and turns the outcome into an exit code: 0 passed,
1 failed, 77 skipped (the machine lacks a tool the test needs).

Set TAVRIN_E2E_KEEP=1 to keep the temporary folders (screenshots, one taken at
a failure, the programs' stderr).

The same scripts drive the Windows build under Wine when given its build folder
(scripts/windows-build's, which holds tavrin-lumbrook.exe): the session then
starts the .exe files through Wine, in the prefix named by $WINEPREFIX, hands
them the ports file as a Windows path, looks for the settings file in the
prefix's roaming application-data folder, and gives its display a window
manager. A case that cannot run there is marked @native_only with the reason,
which run() prints in its place.
"""

import ctypes
import ctypes.util
import fcntl
import functools
import os
import re
import select
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import time
import traceback

SKIP = 77
# A whole script must end well before CTest's limit, so that it still cleans up.
# Under Wine each start takes seconds more.
SCRIPT_DEADLINE = 150
SCRIPT_DEADLINE_UNDER_WINE = 420

WINDOW_TITLE = "Tavrin Lumbrook"
SCREEN_W, SCREEN_H = 1280, 1024
PANEL_W, PANEL_H = 600, 400
# The panel's top-left corner inside the outer window: a 1 px frame and the
# 26 px title bar the program draws itself.
PANEL_ORIGIN = (1, 27)

# The window managers a desktop can have, each as started on the session's
# display: GNOME's and Xfce's in a D-Bus session of their own (their settings
# services are reached through one), Xfce's with its compositor.
WINDOW_MANAGERS = {
    "openbox": ["openbox"],
    "mutter": ["dbus-run-session", "--", "mutter", "--x11", "--replace", "--sm-disable"],
    "xfwm4": ["dbus-run-session", "--", "xfwm4", "--compositor=on", "--replace"],
}

IMPORT = "/usr/bin/import"
CONVERT = "/usr/bin/convert"

# The program's single-instance lock: one per machine, whatever HOME or the user.
INSTANCE_LOCK = "/var/tmp/tavrin-lumbrook.lock"
# The test host's lines that are marks to wait on, not events.
MARK = "# "

SETTINGS_FOLDER, SETTINGS_NAME = "Dunmorvel", "DunmorvelTavrin.settings"

# Panel layout (x, y, w, h in panel coordinates).
LAYOUT = {
    "stereo": (72, 200, 120, 24),
    "split": (72, 224, 120, 24),
    "slider1": (232, 200, 288, 24),
    "caption1": (232, 176, 150, 24),
    "slider2": (232, 256, 288, 24),
    "caption2": (232, 232, 150, 24),
    "device": (232, 144, 216, 24),
    "refresh": (448, 144, 71, 24),
    "info": (24, 312, 520, 80),
    "version": (512, 376, 47, 24),
    # The status line: the band between the lowest slider and the separator.
    "status": (23, 280, 530, 20),
}
SLIDER_TEXT_BOX_W = 80

BACKGROUND = (0x2A, 0x2A, 0x2A)


class Look:
    """What a pixel should look like: a name and a test on (r, g, b)."""

    def __init__(self, name, test):
        self.name = name
        self.test = test

    def __call__(self, rgb):
        return self.test(rgb)


def like(rgb, tolerance=24, name=None):
    return Look(name or hexcolour(rgb), lambda got: colour_close(got, rgb, tolerance))


# The mode buttons are drawn with a vertical shade over their colour
# (0xff7cda8f on, 0xffe1e1e1 off), lighter or darker while the pointer is over
# them, so they are told apart by hue rather than by value.
MODE_ON = Look("green (on)", lambda c: c[1] - c[0] >= 40 and c[1] - c[2] >= 30 and c[1] >= 150)
MODE_OFF = Look("light grey (off)", lambda c: max(c) - min(c) <= 12 and min(c) >= 150)
SHOWS_BACKGROUND = like(BACKGROUND, 6, "background")


class Skip(Exception):
    """The machine lacks something the test needs."""


class Failure(AssertionError):
    """The program did not behave as expected."""


class Interrupted(Exception):
    """The script was told to end, or ran out of time: no further case runs."""


def check(condition, message):
    if not condition:
        raise Failure(message)


def centre(name):
    x, y, w, h = LAYOUT[name]
    return x + w // 2, y + h // 2


def face(name):
    """A point on a button's face clear of its text."""
    x, y, w, h = LAYOUT[name]
    return x + 10, y + h // 2


def thumb_x(slider, v):
    """Panel x of a slider's thumb at value v: the thumb's centre travels from
    9 px inside the track's left end to 9 px inside its right end."""
    x, _, w, _ = LAYOUT[slider]
    left, right = x + SLIDER_TEXT_BOX_W + 9, x + w - 9
    return left + (right - left) * v // 10


def colour_close(actual, expected, tolerance=24):
    return all(abs(a - e) <= tolerance for a, e in zip(actual, expected))


def hexcolour(rgb):
    return "#%02x%02x%02x" % tuple(rgb)


def instance_lock_held():
    """True while some process holds the program's single-instance lock.

    Probes with a lock of our own that is dropped at once; only called while
    no instance of ours is starting.
    """
    try:
        fd = os.open(INSTANCE_LOCK, os.O_RDONLY)
    except OSError:
        return False
    try:
        fcntl.flock(fd, fcntl.LOCK_EX | fcntl.LOCK_NB)
    except OSError:
        return True
    finally:
        os.close(fd)  # closing drops our probe lock
    return False


def is_windows_build(build_dir):
    """True for a build folder of the Windows program (scripts/windows-build)."""
    return os.path.isfile(os.path.join(build_dir, "tavrin-lumbrook.exe"))


_wine_folders = {}


def wine_folder(variable):
    """A folder of the Windows user named by an environment variable (APPDATA,
    PROGRAMDATA), as a path on this machine, in the prefix $WINEPREFIX."""
    prefix = os.environ.get("WINEPREFIX", "")
    if (prefix, variable) not in _wine_folders:
        # The first Wine command of a run has once ended with 1 and said
        # nothing (the same command at once again passed): it is asked again.
        for attempt in range(3):
            done = subprocess.run(["wine", "cmd", "/c", "echo %" + variable + "%"], capture_output=True, text=True,
                                  stdin=subprocess.DEVNULL, timeout=60)
            windows = done.stdout.strip()
            if done.returncode == 0 and re.fullmatch(r"[A-Za-z]:\\.*", windows):
                break
            check(attempt < 2, "Wine did not name %%%s%%: %r %s" % (variable, windows, done.stderr.strip()))
            time.sleep(1)
        drive = os.path.realpath(os.path.join(prefix, "dosdevices", windows[0].lower() + ":"))
        _wine_folders[prefix, variable] = os.path.join(drive, *windows[3:].split("\\"))
    return _wine_folders[prefix, variable]


# Wine's own report lines: the thread, the class and the channel.
WINE_REPORT = re.compile(r"[0-9a-f]{4}:(err|warn|fixme|trace):\w+:.*")


def wine_ended_the_start(app):
    """Whether Wine, not the program, ended the first start of the Windows program
    before its window: with 1 and, on standard error, Wine's own report lines at
    most. Wine 8 ends a program with 1 by itself when its X driver cannot open a
    display for a thread (x11drv_init_thread_data); it reports that to its users
    (err+winediag, which the tests' WINEDEBUG keeps). Each end of the program's
    own with 1 says why on standard error."""
    text = app.stderr_text()
    return (not app.running() and app.proc.returncode == 1 and app.starts == 1
            and all(WINE_REPORT.fullmatch(line) for line in text.splitlines() if line.strip()))


def say_not_under_wine(what, reason):
    """The line that names what is left out under Wine, and why."""
    print("NOT UNDER WINE %s: %s" % (what, reason), flush=True)


def native_only(reason):
    """Marks a case that cannot run on the Windows program under Wine: there
    run() prints its name and the reason in place of running it."""
    def mark(case):
        case.native_only = reason
        return case
    return mark


# ----------------------------------------------------------------------------
def window_geometry(xwininfo_output):
    """(x, y, width, height) of a window, from what `xwininfo -id` printed."""
    values = []
    for key in ("Absolute upper-left X", "Absolute upper-left Y", "Width", "Height"):
        m = re.search(r"^\s*%s:\s*(-?\d+)" % re.escape(key), xwininfo_output, re.M)
        check(m is not None, "xwininfo gave no %r:\n%s" % (key, xwininfo_output))
        values.append(int(m.group(1)))
    return tuple(values)


def parse_ppm(data):
    """(width, height, RGB bytes) of a binary PPM image with 8-bit samples."""
    fields = []
    pos = 0
    while len(fields) < 4:
        while data[pos:pos + 1].isspace():
            pos += 1
        if data[pos:pos + 1] == b"#":
            pos = data.index(b"\n", pos)
            continue
        end = pos
        while not data[end:end + 1].isspace():
            end += 1
        fields.append(data[pos:end])
        pos = end
    check(fields[0] == b"P6" and fields[3] == b"255", "not an 8-bit binary PPM image")
    return int(fields[1]), int(fields[2]), data[pos + 1:]


class Image:
    """A screenshot's pixels, read through ImageMagick as binary PPM."""

    def __init__(self, path):
        self.path = path
        data = subprocess.run([CONVERT, path, "-depth", "8", "ppm:-"],
                              capture_output=True, check=True, timeout=30).stdout
        self.width, self.height, self.pixels = parse_ppm(data)

    def pixel(self, x, y):
        check(0 <= x < self.width and 0 <= y < self.height,
              "pixel (%d, %d) outside the %dx%d image" % (x, y, self.width, self.height))
        i = (y * self.width + x) * 3
        return tuple(self.pixels[i:i + 3])


# ----------------------------------------------------------------------------
class AppProcess:
    """A started executable. A thread collects its stdout line by line, noting the
    monotonic time each line arrived; another blocks in wait(), so that the time
    of its exit is known as closely as that of its start (t_exec, just before the
    exec). The benchmark's timings rest on these."""

    def __init__(self, session, argv, on_line=None):
        self.argv = argv
        self.env, self.cwd = dict(session.env), session.tmp  # kept for restart()
        self.stderr_path = os.path.join(session.tmp, "stderr-%d.txt" % len(session.apps))
        self.on_line = on_line
        self.cond = threading.Condition()
        self.starts = 0
        self._launch()

    def restart(self):
        """Starts the ended command once more, in place of its first run, which is
        forgotten but for its stderr, kept beside as stderr-N.txt.first."""
        check(not self.running(), "restart() of a running process")
        self.reader.join(5)
        os.replace(self.stderr_path, self.stderr_path + ".first")
        self._launch()

    def _launch(self):
        self.lines = []
        self.line_times = []
        self.marks = []  # the test host's marks, kept out of the lines
        self.eof = False
        self.hook_error = None
        self.t_exit = None
        self.starts += 1
        with open(self.stderr_path, "wb") as stderr:
            self.t_exec = time.monotonic()
            # Unbuffered, so that a line is read (and timed) the moment it is written.
            self.proc = subprocess.Popen(self.argv, env=self.env, cwd=self.cwd, bufsize=0,
                                         stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                         stderr=stderr, start_new_session=True)
        self.pid = self.proc.pid
        self.reader = threading.Thread(target=self._read, daemon=True)
        self.reader.start()
        self.waiter = threading.Thread(target=self._wait, daemon=True)
        self.waiter.start()

    def _read(self):
        for raw in self.proc.stdout:
            now = time.monotonic()
            line = raw.decode("utf-8", "replace").rstrip("\r\n")  # CR LF from a Windows program
            if self.on_line is not None:
                try:
                    self.on_line(self, line)
                except Exception as e:  # reported by the test; reading goes on
                    self.hook_error = e
            with self.cond:
                if line.startswith(MARK):
                    self.marks.append(line[len(MARK):])
                else:
                    self.lines.append(line)
                    self.line_times.append(now)
                self.cond.notify_all()
        with self.cond:
            self.eof = True
            self.cond.notify_all()

    def mark_count(self):
        with self.cond:
            return len(self.marks)

    def listed(self, start=0, timeout=10.0):
        """Waits until the test host has listed its ports, from its `start`th mark
        on, and the panel has done what follows; returns all lines."""
        check(self.wait_mark("listed", start, timeout) is not None,
              "the test host did not list its ports within %.0f s; it printed %r" % (timeout, self.output()))
        return self.output()

    def wait_mark(self, name, start=0, timeout=10.0):
        """Waits for the test host's mark `name` (see testhost/SimulatedPortService.h)
        from the `start`th mark on; returns the count of marks then, or None when
        the time is up."""
        deadline = time.monotonic() + timeout
        with self.cond:
            while True:
                if name in self.marks[start:]:
                    return self.marks.index(name, start) + 1
                left = deadline - time.monotonic()
                if left <= 0 or self.eof:
                    return None
                self.cond.wait(left)

    def _wait(self):
        self.proc.wait()
        self.t_exit = time.monotonic()

    def output(self):
        with self.cond:
            return list(self.lines)

    def timed_output(self, start=0):
        """(arrival time, line) of each line from index `start` on."""
        with self.cond:
            return list(zip(self.line_times[start:], self.lines[start:]))

    def wait_count(self, count, timeout=10.0):
        """Waits until `count` lines have come in all, or the time is up; returns all lines."""
        deadline = time.monotonic() + timeout
        with self.cond:
            while len(self.lines) < count and not self.eof:
                left = deadline - time.monotonic()
                if left <= 0:
                    break
                self.cond.wait(left)
            return list(self.lines)

    def wait_line(self, pattern, start=0, timeout=10.0):
        """Waits for a line, from index `start` on, matching the regex; returns its index."""
        regex = re.compile(pattern)
        deadline = time.monotonic() + timeout
        with self.cond:
            while True:
                for i in range(start, len(self.lines)):
                    if regex.fullmatch(self.lines[i]):
                        return i
                left = deadline - time.monotonic()
                if left <= 0 or self.eof:
                    break
                self.cond.wait(left)
            lines = list(self.lines[start:])
        raise Failure("no stdout line matching %r within %.0f s; got:\n  %s"
                      % (pattern, timeout, "\n  ".join(lines) or "(none)"))

    def settle(self, quiet=0.5, timeout=10.0):
        """Waits until no new line has come for `quiet` seconds; returns all lines."""
        deadline = time.monotonic() + timeout
        with self.cond:
            while True:
                count = len(self.lines)
                # A mark wakes the wait too, but is no line: the quiet goes on.
                quiet_until = time.monotonic() + quiet
                while len(self.lines) == count and not self.eof:
                    left = quiet_until - time.monotonic()
                    if left <= 0:
                        break
                    self.cond.wait(left)
                if len(self.lines) == count or time.monotonic() > deadline:
                    return list(self.lines)

    def wait_exit(self, timeout=10.0):
        """Waits for the process to end; returns its exit code."""
        self.waiter.join(timeout)
        if self.t_exit is None:
            raise Failure("%s still running %.0f s later" % (os.path.basename(self.argv[0]), timeout))
        self.reader.join(5)
        return self.proc.returncode

    def running(self):
        return self.t_exit is None

    def signal(self, sig):
        if self.running():
            os.kill(self.pid, sig)

    def stderr_text(self):
        try:
            with open(self.stderr_path, "rb") as f:
                return f.read().decode("utf-8", "replace")
        except OSError:
            return ""

    def stop(self):
        for sig in (signal.SIGTERM, signal.SIGKILL):
            if self.t_exit is not None:
                break
            # The whole process group: a window manager's D-Bus session with it.
            try:
                os.killpg(self.pid, signal.SIGCONT)  # in case a test left it stopped
                os.killpg(self.pid, sig)
            except OSError:
                pass
            self.waiter.join(5)
        self.reader.join(2)


# ----------------------------------------------------------------------------
class Window:
    """The program's top-level window on the session's display."""

    def __init__(self, session, wid):
        self.session = session
        self.wid = wid
        self.refresh_geometry()

    def refresh_geometry(self):
        self.x, self.y, self.width, self.height = window_geometry(self.session.x("xwininfo", "-id", self.wid))

    def panel_to_screen(self, px, py):
        """Screen pixel of a panel point; on a scaled desktop, the top-left one of
        the device pixels it covers."""
        scale = self.session.scale
        return (self.x + int(scale * (PANEL_ORIGIN[0] + px) + 1e-9),  # a fractional scale's pixel it starts in
                self.y + int(scale * (PANEL_ORIGIN[1] + py) + 1e-9))

    def click(self, wx, wy):
        """Clicks at window-relative coordinates."""
        self.session.click(self.x + wx, self.y + wy)

    def click_panel(self, px, py):
        self.session.click(*self.panel_to_screen(px, py))

    def drag_panel(self, start, end, steps=12):
        self.session.drag(self.panel_to_screen(*start), self.panel_to_screen(*end), steps)

    def screenshot(self, name="window"):
        """Screenshot of the whole screen; returns (image, path). Pixel helpers
        below take panel coordinates."""
        path = self.session.screenshot(name)
        return Image(path), path

    def panel_pixel(self, image, px, py):
        return image.pixel(*self.panel_to_screen(px, py))

    def crop(self, source, dest):
        subprocess.run([CONVERT, source, "-crop", "%dx%d+%d+%d" % (self.width, self.height, self.x, self.y),
                        "+repage", "-strip", dest], check=True, timeout=30)

    def close_button_centre(self, image):
        """Window-relative centre of the title bar's close button, found as the
        reddish glyph at the right end of the title bar."""
        xs, ys = [], []
        for wy in range(1, PANEL_ORIGIN[1]):
            for wx in range(self.width - 80, self.width):
                r, g, b = image.pixel(self.x + wx, self.y + wy)
                if r > 150 and g < 90 and b < 90:
                    xs.append(wx)
                    ys.append(wy)
        check(len(xs) >= 10, "no close button (red glyph) found at the right end of the title bar")
        return (min(xs) + max(xs)) // 2, (min(ys) + max(ys)) // 2

    def request_close(self):
        """Asks the window manager to close the window, as its Alt+F4 and its window
        list do; it passes that on as WM_DELETE_WINDOW. Needs start_desktop()."""
        send_client_message(self.session.display, self.wid, "_NET_CLOSE_WINDOW", [0, 2], to_root=True)

    def request_state(self, *states):
        """Asks the window manager to add _NET_WM_STATE_<state> for each (two at
        most), as its own menu or a pager does."""
        names = ["_NET_WM_STATE_" + state for state in states]
        send_client_message(self.session.display, self.wid, "_NET_WM_STATE", [1] + names + [0] * (2 - len(names)) + [2],
                            to_root=True)

    def click_close_button(self, timeout=5.0):
        """Clicks the close button once two screenshots in a row agree on where it
        is, so that a title bar still being drawn is not clicked at random."""
        deadline = time.monotonic() + timeout
        previous = None
        while True:
            image, _ = self.screenshot("before-close")
            centre = self.close_button_centre(image)
            if centre == previous or time.monotonic() > deadline:
                break
            previous = centre
            time.sleep(0.1)
        self.click(*centre)


# ----------------------------------------------------------------------------
class _ClientMessage(ctypes.Structure):
    """Xlib's XClientMessageEvent, with 32-bit data."""
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                ("display", ctypes.c_void_p), ("window", ctypes.c_ulong), ("message_type", ctypes.c_ulong),
                ("format", ctypes.c_int), ("data", ctypes.c_long * 5)]


class _XEvent(ctypes.Union):
    _fields_ = [("xclient", _ClientMessage), ("pad", ctypes.c_long * 24)]


@functools.lru_cache(maxsize=None)
def _xlib():
    """libX11, with the types of the calls the harness makes itself."""
    name = ctypes.util.find_library("X11")
    if name is None:
        raise Skip("libX11 not found")
    x11 = ctypes.CDLL(name)
    x11.XOpenDisplay.restype = ctypes.c_void_p
    x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
    x11.XInternAtom.restype = ctypes.c_ulong
    x11.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
    x11.XDefaultRootWindow.restype = ctypes.c_ulong
    x11.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
    x11.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long,
                               ctypes.POINTER(_XEvent)]
    x11.XGetImage.restype = ctypes.c_void_p
    x11.XGetImage.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int,
                              ctypes.c_uint, ctypes.c_uint, ctypes.c_ulong, ctypes.c_int]
    x11.XGetPixel.restype = ctypes.c_ulong
    x11.XGetPixel.argtypes = [ctypes.c_void_p, ctypes.c_int, ctypes.c_int]
    x11.XDestroyImage.argtypes = [ctypes.c_void_p]
    x11.XFlush.argtypes = x11.XCloseDisplay.argtypes = [ctypes.c_void_p]
    return x11


def _open_display(display):
    """libX11 and a connection of the harness's own to `display` (to be closed
    with XCloseDisplay)."""
    x11 = _xlib()
    dpy = x11.XOpenDisplay(display.encode())
    check(dpy, "cannot open display " + display)
    return x11, dpy


def send_client_message(display, window, message_type, data, to_root=False):
    """Sends an X client message about `window`, as a pager or a window manager
    does: with to_root to the root window, for the window manager
    (_NET_WM_STATE, _NET_CLOSE_WINDOW), else to the window itself. `data`
    holds atom names or numbers. No X client tool in the harness sends these."""
    x11, dpy = _open_display(display)
    try:
        atom = lambda v: x11.XInternAtom(dpy, v.encode(), False) if isinstance(v, str) else v
        event = _XEvent()
        message = event.xclient
        message.type = 33  # ClientMessage
        message.window = int(window)
        message.message_type = atom(message_type)
        message.format = 32
        for i, value in enumerate(data):
            message.data[i] = atom(value)
        if to_root:
            # SubstructureRedirectMask | SubstructureNotifyMask
            target, mask = x11.XDefaultRootWindow(dpy), (1 << 20) | (1 << 19)
        else:
            target, mask = int(window), 0
        check(x11.XSendEvent(dpy, target, False, mask, ctypes.byref(event)) != 0, "XSendEvent failed")
        x11.XFlush(dpy)
    finally:
        x11.XCloseDisplay(dpy)


class _XSyncValue(ctypes.Structure):
    _fields_ = [("hi", ctypes.c_int), ("lo", ctypes.c_uint)]


def sync_counter_value(display, counter):
    """The value of an X Sync counter (a window's _NET_WM_SYNC_REQUEST_COUNTER)."""
    name = ctypes.util.find_library("Xext")
    if name is None:
        raise Skip("libXext not found")
    xext = ctypes.CDLL(name)
    xext.XSyncQueryExtension.argtypes = xext.XSyncInitialize.argtypes = [
        ctypes.c_void_p, ctypes.POINTER(ctypes.c_int), ctypes.POINTER(ctypes.c_int)]
    xext.XSyncQueryCounter.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.POINTER(_XSyncValue)]
    x11, dpy = _open_display(display)
    try:
        a, b = ctypes.c_int(), ctypes.c_int()
        check(xext.XSyncQueryExtension(dpy, ctypes.byref(a), ctypes.byref(b))
              and xext.XSyncInitialize(dpy, ctypes.byref(a), ctypes.byref(b)), "no X Sync extension")
        value = _XSyncValue()
        check(xext.XSyncQueryCounter(dpy, int(counter), ctypes.byref(value)), "XSyncQueryCounter failed")
        return (value.hi << 32) | value.lo
    finally:
        x11.XCloseDisplay(dpy)


def screen_pixel(display, x, y, window=None):
    """The screen's colour at (x, y) as (r, g, b), read with one XGetImage of the
    root window: what the screen shows, composited or not. It takes a few
    milliseconds where ImageMagick's whole-screen grab takes up to 1.4 s (under
    mutter), so a change can be timed to a few tens of milliseconds.

    With `window` (an X window id), the colour that window itself holds at its
    own (x, y): under a compositor, what it drew, whether the screen shows it
    or not."""
    x11, dpy = _open_display(display)
    try:
        # AllPlanes, ZPixmap; the test server's screen is 24-bit TrueColor.
        drawable = int(window) if window is not None else x11.XDefaultRootWindow(dpy)
        image = x11.XGetImage(dpy, drawable, x, y, 1, 1, 0xFFFFFFFF, 2)
        check(image, "XGetImage of %s at %d,%d failed" % ("window " + str(window) if window else "the screen", x, y))
        value = x11.XGetPixel(image, 0, 0)
        x11.XDestroyImage(image)
        return (value >> 16) & 0xFF, (value >> 8) & 0xFF, value & 0xFF
    finally:
        x11.XCloseDisplay(dpy)


def not_shown_by_the_compositor(error):
    """The failure to raise when the screen lacks a look that the window itself
    holds (read with screen_pixel's `window`): a compositing window manager did
    not show what the window drew."""
    return Failure("the window holds its new look but the screen does not show it: %s" % error)


# ----------------------------------------------------------------------------
def start_xvfb(folder, size=(SCREEN_W, SCREEN_H)):
    """Starts Xvfb on a free display, logging to folder/xvfb.log. Returns the
    process and an environment for its clients: that display, with HOME,
    XDG_CONFIG_HOME and XDG_CONFIG_DIRS in folder/home, config and xdg."""
    read_fd, write_fd = os.pipe()
    xvfb = None
    try:
        with open(os.path.join(folder, "xvfb.log"), "wb") as log:
            xvfb = subprocess.Popen(
                ["Xvfb", "-displayfd", str(write_fd), "-screen", "0", "%dx%dx24" % size,
                 "-nolisten", "tcp", "-noreset"],
                pass_fds=(write_fd,), stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                stderr=log, start_new_session=True)
        os.close(write_fd)
        write_fd = -1
        text = b""
        deadline = time.monotonic() + 15
        while not text.endswith(b"\n"):
            left = deadline - time.monotonic()
            check(left > 0 and xvfb.poll() is None, "Xvfb did not report a display")
            ready, _, _ = select.select([read_fd], [], [], left)
            if ready:
                chunk = os.read(read_fd, 64)
                check(chunk, "Xvfb ended without reporting a display")
                text += chunk
    except BaseException:
        if xvfb is not None and xvfb.poll() is None:
            xvfb.kill()
            xvfb.wait(5)
        raise
    finally:
        os.close(read_fd)
        if write_fd >= 0:
            os.close(write_fd)

    env = dict(os.environ)
    for var in ("XAUTHORITY", "WAYLAND_DISPLAY", "SESSION_MANAGER", "DBUS_SESSION_BUS_ADDRESS"):
        env.pop(var, None)
    env.update(DISPLAY=":" + text.decode().strip(), HOME=os.path.join(folder, "home"),
               XDG_CONFIG_HOME=os.path.join(folder, "config"), XDG_CONFIG_DIRS=os.path.join(folder, "xdg"))
    return xvfb, env


def stop_xvfb(xvfb):
    """Ends an Xvfb started by start_xvfb(), if it still runs."""
    if xvfb is not None and xvfb.poll() is None:
        xvfb.terminate()
        try:
            xvfb.wait(5)
        except subprocess.TimeoutExpired:
            xvfb.kill()
            xvfb.wait(5)


# ----------------------------------------------------------------------------
class X11Session:
    """`with X11Session(build_dir) as s:` gives a private display and folders."""

    def __init__(self, build_dir, window_manager=True):
        """`window_manager` False leaves a session of the Windows program without
        the window manager it otherwise gets from the start."""
        self.build_dir = os.path.abspath(build_dir)
        self.window_manager = window_manager
        self.tmp = None
        self.apps = []
        self.xvfb = None
        self.shots = 0
        self.scale = 1  # the desktop scale the programs are asked for, see start_desktop()
        self.desktop = False
        # The Windows program under Wine, or the program built for this machine.
        self.windows = is_windows_build(self.build_dir)
        self.exe_suffix = ".exe" if self.windows else ""

    # -- paths ---------------------------------------------------------------
    @property
    def program(self):
        return os.path.join(self.build_dir, "tavrin-lumbrook" + self.exe_suffix)

    @property
    def testhost(self):
        return os.path.join(self.build_dir, "tavrin-lumbrook-testhost" + self.exe_suffix)

    @property
    def settings_file(self):
        """The user's settings file: in the session's XDG_CONFIG_HOME, or under
        Wine in %APPDATA% of the prefix, which every session shares (each one
        starts and ends without the program's folder there)."""
        if self.windows:
            return os.path.join(wine_folder("APPDATA"), SETTINGS_FOLDER, SETTINGS_NAME)
        return os.path.join(self.tmp, "config", SETTINGS_FOLDER, SETTINGS_NAME)

    @property
    def all_users_settings_file(self):
        """The defaults for all users: in the session's first XDG_CONFIG_DIRS
        folder, or under Wine in %PROGRAMDATA%."""
        if self.windows:
            return os.path.join(wine_folder("PROGRAMDATA"), SETTINGS_FOLDER, SETTINGS_NAME)
        return os.path.join(self.tmp, "xdg", SETTINGS_FOLDER, SETTINGS_NAME)

    def _remove_wine_settings(self):
        for f in (self.settings_file, self.all_users_settings_file):
            folder = os.path.dirname(f)
            if os.path.isdir(folder):
                os.chmod(folder, 0o755)
            shutil.rmtree(folder, ignore_errors=True)

    def path(self, *parts):
        return os.path.join(self.tmp, *parts)

    def write_file(self, name, text):
        p = self.path(name)
        with open(p, "w") as f:
            f.write(text)
        return p

    # -- life cycle ------------------------------------------------------------
    def __enter__(self):
        self._check_ready()
        self.tmp = tempfile.mkdtemp(prefix="tavrin-e2e-")
        try:
            for d in ("home", "config", "xdg"):
                os.mkdir(self.path(d))
            if self.windows:
                self._remove_wine_settings()
            self._start_xvfb()
            if self.windows and self.window_manager:
                # Without one, Wine waits seconds for each closed window to go.
                self.start_desktop()
        except BaseException:
            self._cleanup()
            raise
        return self

    def _check_ready(self):
        """Raises Skip for a missing tool, or fails if the programs cannot start."""
        # No window manager: the program draws its own title bar, and focus,
        # typing and clicks all work without one.
        tools = ["Xvfb", "xdotool", "xwininfo", "xprop"] + (["wine", "openbox"] if self.windows else [])
        missing = [t for t in tools if shutil.which(t) is None]
        missing += [t for t in (IMPORT, CONVERT) if not os.access(t, os.X_OK)]
        if missing:
            raise Skip("missing tools: " + ", ".join(missing))
        for exe in (self.program, self.testhost):
            check(os.access(exe, os.X_OK), "not built: " + exe)
        if self.windows:
            # The Windows program's single-instance lock is an object of the
            # prefix's Wine server, which scripts/windows-test.sh started; every
            # program a session started has ended with it.
            check(os.path.isfile(os.path.join(os.environ.get("WINEPREFIX", "/nonexistent"), "system.reg")),
                  "WINEPREFIX does not name a Wine prefix (scripts/windows-test.sh makes it)")
            return

        # A left-over instance would make ours end at once as a second one.
        deadline = time.monotonic() + 10
        while instance_lock_held():
            check(time.monotonic() < deadline,
                  "another instance of the program is running on this machine (%s is locked)" % INSTANCE_LOCK)
            time.sleep(0.2)

    def __exit__(self, exc_type, exc, tb):
        if exc_type is not None and self.xvfb is not None and os.environ.get("TAVRIN_E2E_KEEP"):
            try:
                self.screenshot("at-failure")
            except Exception:
                pass
        self._cleanup()
        return False

    def _start_xvfb(self):
        self.xvfb, self.env = start_xvfb(self.tmp)
        self.display = self.env["DISPLAY"]
        # The machine's fonts and the test font for Chinese, Japanese and Korean
        # names, which CTest's fixture unpacks into the build (fetch-test-fonts.sh).
        fonts = os.path.join(self.build_dir, "tests", "test-fonts", "fonts.conf")
        if os.path.exists(fonts):
            self.env["FONTCONFIG_FILE"] = fonts

    def _cleanup(self):
        for app in self.apps:
            app.stop()
        stop_xvfb(self.xvfb)
        self.xvfb = None
        if self.windows and self.tmp:
            try:
                self._remove_wine_settings()
            except Failure:
                pass  # Wine could not name the folders; the failure was reported at the start
        if self.tmp and not os.environ.get("TAVRIN_E2E_KEEP"):
            shutil.rmtree(self.tmp, ignore_errors=True)
        elif self.tmp:
            print("  kept " + self.tmp, flush=True)

    def start_desktop(self, scale=1, manager="openbox"):
        """Starts a window manager (one of WINDOW_MANAGERS; JUCE applies a desktop
        scale only under one) and, for a scale above 1, an XSETTINGS daemon
        announcing it as GTK does; returns once both are ready. Programs started
        afterwards are scaled. A session of the Windows program has its window
        manager from the start; Wine takes its scale from the prefix, not from
        XSETTINGS."""
        if self.desktop:
            if scale != self.scale:
                raise Skip("the desktop of a session under Wine is not scaled")
            return
        command = WINDOW_MANAGERS[manager]
        tools = [t for t in command if t in ("dbus-run-session", manager)] + (["xsettingsd"] if scale != 1 else [])
        missing = [t for t in tools if shutil.which(t) is None]
        if missing:
            raise Skip("missing tools: " + ", ".join(missing))

        deadline = time.monotonic() + 15
        if scale != 1:
            conf = self.write_file("xsettingsd.conf", "Xft/DPI %d\nGdk/WindowScalingFactor %d\n"
                                   % (96 * scale * 1024, scale))
            daemon = self.start("xsettingsd", "-c", conf)
            while "Took ownership of selection" not in daemon.stderr_text():
                check(daemon.running() and time.monotonic() < deadline,
                      "xsettingsd did not take the settings selection:\n" + daemon.stderr_text())
                time.sleep(0.05)

        process = self.start(*command)
        while "window id" not in self.x("xprop", "-root", "_NET_SUPPORTING_WM_CHECK", check_rc=False):
            check(process.running() and time.monotonic() < deadline,
                  "%s did not start:\n%s" % (manager, process.stderr_text()))
            time.sleep(0.05)
        self.scale = scale
        self.desktop = True

    # -- processes ---------------------------------------------------------------
    def start(self, executable, *args, on_line=None):
        argv = [executable] + list(args)
        if executable.endswith(".exe"):
            # Paths on this machine reach the Windows program as Wine's drive Z: names them.
            argv = ["wine", executable] + ["Z:" + a.replace("/", "\\") if os.path.isabs(a) and os.path.exists(a) else a
                                           for a in args]
        app = AppProcess(self, argv, on_line=on_line)
        self.apps.append(app)
        return app

    def x(self, *argv, timeout=15, check_rc=True):
        """Runs an X client on the session's display; returns its stdout."""
        try:
            done = subprocess.run(argv, env=self.env, capture_output=True, text=True, timeout=timeout)
        except subprocess.TimeoutExpired:
            raise Failure("%s did not finish within %d s" % (" ".join(argv), timeout))
        if check_rc and done.returncode != 0:
            raise Failure("%s failed (%d): %s" % (" ".join(argv), done.returncode, done.stderr.strip()))
        return done.stdout

    # -- windows -------------------------------------------------------------------
    def visible_windows(self):
        """Ids of the mapped windows with the program's title."""
        # xdotool gives up with an X error when a window it looks at vanishes
        # meanwhile (a starting program's helper windows do); it is asked again.
        for _ in range(20):
            done = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", "^%s$" % WINDOW_TITLE],
                                  env=self.env, capture_output=True, text=True, timeout=15)
            if "X Error" not in done.stderr:
                return done.stdout.split()
            time.sleep(0.02)
        raise Failure("xdotool search kept failing: " + done.stderr.strip())

    def wait_window(self, app=None, timeout=15):
        """Waits for the program's window to be mapped; returns it."""
        deadline = time.monotonic() + timeout
        ids = self._search_window(timeout)
        if not ids and app is not None and self.windows and wine_ended_the_start(app):
            # Once only: a program of ours that ends like this every time still fails.
            print("  Wine ended the start with 1 before a window, on its own account (%s); started again"
                  % (app.stderr_text().strip() or "saying nothing"), flush=True)
            app.restart()
            deadline = time.monotonic() + timeout
            ids = self._search_window(timeout)
        if not ids:
            detail = ""
            if app is not None:
                detail = " (process %s; stderr:\n%s)" % (
                    "running" if app.running() else "ended with %s" % app.proc.returncode, app.stderr_text()[-2000:])
            raise Failure("no visible window titled %r within %d s%s" % (WINDOW_TITLE, timeout, detail))
        check(len(ids) == 1, "expected one window titled %r, found %d" % (WINDOW_TITLE, len(ids)))
        window = Window(self, ids[0])

        # Mapped is not yet drawn (a sanitizer build draws slowly): wait for the
        # panel's background in its top-left corner.
        def drawn(image):
            return [] if SHOWS_BACKGROUND(window.panel_pixel(image, 2, 2)) else ["the window is not drawn yet"]
        try:
            self.wait_screen(window, drawn, timeout=max(2.0, deadline - time.monotonic()), name="drawn")
        except Failure as e:
            # Under a compositor the screen may lag what the window holds.
            if self.window_holds(window, [(*window.panel_to_screen(2, 2), SHOWS_BACKGROUND)]):
                raise not_shown_by_the_compositor(e)
            raise
        return window

    def _search_window(self, timeout):
        """Ids of the program's mapped windows once there is one, or none when the time is up."""
        deadline = time.monotonic() + timeout
        ids = []
        while not ids and time.monotonic() < deadline:
            try:
                done = subprocess.run(["xdotool", "search", "--sync", "--onlyvisible", "--name", "^%s$" % WINDOW_TITLE],
                                      env=self.env, capture_output=True, text=True,
                                      timeout=max(0.1, deadline - time.monotonic()))
            except subprocess.TimeoutExpired:
                break
            ids = done.stdout.split()
            if not ids and "X Error" not in done.stderr:  # see visible_windows()
                break
        return ids

    def window_holds(self, window, expectations):
        """After the screen failed to show a change: whether the window itself
        holds it, each (screen x, screen y, test) passing on the window's own
        pixel. Then the window manager's compositor is what did not show it."""
        window.refresh_geometry()
        return all(test(screen_pixel(self.display, x - window.x, y - window.y, window=window.wid))
                   for x, y, test in expectations)

    def wait_no_window(self, timeout=10):
        deadline = time.monotonic() + timeout
        while self.visible_windows():
            check(time.monotonic() < deadline, "the window is still shown %d s later" % timeout)
            time.sleep(0.1)

    # -- input -----------------------------------------------------------------------
    def move(self, x, y):
        # No --sync: it would wait for ever when the pointer is already there.
        self.x("xdotool", "mousemove", str(x), str(y))
        deadline = time.monotonic() + 5
        while True:
            loc = self.x("xdotool", "getmouselocation", "--shell")
            if "X=%d\n" % x in loc and "Y=%d\n" % y in loc:
                return
            check(time.monotonic() < deadline, "pointer did not reach (%d, %d)" % (x, y))
            time.sleep(0.02)

    def click(self, x, y):
        self.move(x, y)
        self.x("xdotool", "click", "1")

    def drag(self, start, end, steps=12):
        (x0, y0), (x1, y1) = start, end
        self.move(x0, y0)
        self.x("xdotool", "mousedown", "1")
        try:
            for i in range(1, steps + 1):
                x = x0 + (x1 - x0) * i // steps
                y = y0 + (y1 - y0) * i // steps
                self.move(x, y)
                time.sleep(0.02)
        finally:
            self.x("xdotool", "mouseup", "1")

    def type_text(self, text):
        self.x("xdotool", "type", "--delay", "40", text)

    def key(self, *keys):
        self.x("xdotool", "key", "--delay", "40", *keys)

    def key_with_shift(self, *keys):
        """Keys typed with Shift held down until they are taken, as a person
        holds it. (xdotool's "shift+Tab" lets Shift go before Tab: under Wine
        that was at times taken as Tab alone.)"""
        self.x("xdotool", "keydown", "shift")
        try:
            self.key(*keys)
            time.sleep(0.3)
        finally:
            self.x("xdotool", "keyup", "shift")

    # -- pictures ----------------------------------------------------------------------
    def screenshot(self, name="screen"):
        self.shots += 1
        path = self.path("%02d-%s.png" % (self.shots, name))
        self.x(IMPORT, "-window", "root", path, timeout=30)
        return path

    def wait_screen(self, window, probe, timeout=5.0, name="state"):
        """Takes screenshots until probe(image) lists no mismatch; returns the
        image. Drawing follows input asynchronously."""
        deadline = time.monotonic() + timeout
        while True:
            image, _ = window.screenshot(name)
            wrong = probe(image)
            if not wrong:
                return image
            if time.monotonic() > deadline:
                raise Failure("screen not as expected:\n  " + "\n  ".join(wrong))
            time.sleep(0.2)

    def wait_pixels(self, window, expectations, timeout=5.0):
        """expectations: (panel x, panel y, Look, description) each."""
        def probe(image):
            wrong = []
            for px, py, look, what in expectations:
                got = window.panel_pixel(image, px, py)
                if not look(got):
                    wrong.append("%s at panel (%d, %d) is %s, expected %s" % (what, px, py, hexcolour(got), look.name))
            return wrong
        return self.wait_screen(window, probe, timeout)

    def wait_hidden(self, window, names, timeout=5.0):
        """Waits until every pixel of each named control's area is background."""
        def probe(image):
            wrong = []
            for name in names:
                x, y, w, h = LAYOUT[name]
                bad = [(px, py) for py in range(y, y + h) for px in range(x, x + w)
                       if not SHOWS_BACKGROUND(window.panel_pixel(image, px, py))]
                if bad:
                    wrong.append("%s not hidden: %d pixels differ from the background, e.g. panel (%d, %d) is %s"
                                 % (name, len(bad), bad[0][0], bad[0][1],
                                    hexcolour(window.panel_pixel(image, *bad[0]))))
            return wrong
        return self.wait_screen(window, probe, timeout, "hidden")

    def wait_shown(self, window, names, timeout=5.0):
        """Waits until each named control's area shows something over the background."""
        def probe(image):
            wrong = []
            for name in names:
                x, y, w, h = LAYOUT[name]
                drawn = sum(1 for py in range(y, y + h) for px in range(x, x + w)
                            if not SHOWS_BACKGROUND(window.panel_pixel(image, px, py)))
                if drawn < 20:
                    wrong.append("%s not shown: only %d pixels differ from the background" % (name, drawn))
            return wrong
        return self.wait_screen(window, probe, timeout, "shown")


# ----------------------------------------------------------------------------
# The test host's lines for what the program sends: NRPN parameter select
# (CC 99 = 1, CC 98 = parameter) and value (CC 6), on MIDI channel 1.
def nrpn_select(param):
    return ["send B0 63 01", "send B0 62 %02X" % param]


def nrpn_value(v):
    return ["send B0 06 %02X" % v]


def stereo_state(mix):
    """Routing 0 (Stereo Mix), then the mix sensitivity."""
    return nrpn_select(8) + nrpn_value(0) + nrpn_select(9) + nrpn_value(mix)


def split_state(ch1, ch2):
    """Routing 1 (Split), then the channel 1 and channel 2 sensitivities."""
    return (nrpn_select(8) + nrpn_value(1) + nrpn_select(10) + nrpn_value(ch1)
            + nrpn_select(11) + nrpn_value(ch2))


def read_settings(path):
    """The settings file's entries as an ordered list of (name, value)."""
    with open(path) as f:
        text = f.read()
    return re.findall(r'<VALUE\s+name="([^"]*)"\s+val="([^"]*)"\s*/>', text)


def run(*cases):
    """Entry point of each script: runs each case(build_dir) and maps the outcome
    to an exit code: 0 all passed, 1 any failed, 77 none failed but some were
    skipped (the others still run)."""
    if len(sys.argv) != 2:
        print("usage: %s <build-dir>" % os.path.basename(sys.argv[0]), file=sys.stderr)
        sys.exit(2)
    build_dir = sys.argv[1]
    under_wine = is_windows_build(build_dir)
    deadline = SCRIPT_DEADLINE_UNDER_WINE if under_wine else SCRIPT_DEADLINE

    # Ending by a signal or by the deadline raises in the test, so that the
    # sessions still end their processes and displays.
    def interrupted(signum, frame):
        raise Interrupted("interrupted by %s" % signal.Signals(signum).name)

    def too_long(signum, frame):
        raise Interrupted("the script ran longer than %d s" % deadline)

    for sig in (signal.SIGTERM, signal.SIGHUP, signal.SIGINT):
        signal.signal(sig, interrupted)
    signal.signal(signal.SIGALRM, too_long)
    signal.alarm(deadline)

    failed = skipped = 0
    for case in cases:
        name = case.__name__
        if under_wine and getattr(case, "native_only", None):
            say_not_under_wine(name, case.native_only)
            continue
        started = time.monotonic()
        try:
            case(build_dir)
        except Skip as e:
            skipped += 1
            print("SKIP %s: %s" % (name, e), flush=True)
            continue
        except Interrupted as e:
            print("FAIL %s: %s" % (name, e), flush=True)
            sys.exit(1)
        except Failure as e:
            failed += 1
            print("FAIL %s: %s" % (name, e), flush=True)
            continue
        except Exception:
            failed += 1
            traceback.print_exc()
            print("FAIL %s: unexpected error" % name, flush=True)
            continue
        print("PASS %s (%.1f s)" % (name, time.monotonic() - started), flush=True)
    sys.exit(1 if failed else SKIP if skipped else 0)
