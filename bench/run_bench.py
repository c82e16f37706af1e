#!/usr/bin/env python3
"""Start-up, memory, idle, close and MIDI-message figures of Tavrin Lumbrook
against the framework's floor (tavrin-bench-minimal-window).

    python3 bench/run_bench.py <release-build-dir> [--pairs N] [--json FILE] [--font-dir DIR]

Run by hand on a quiet machine; it is not part of the test suite. Each pair runs

    A  tavrin-lumbrook              start-up, memory, idle, close
    B  tavrin-bench-minimal-window  the same figures for the floor
    H  tavrin-lumbrook-testhost     first message, clicks to pixels, a slider
                                    drag, a port unplugged and plugged in again

each in a session of the end-to-end harness (tests/e2e/x11session.py): a fresh
Xvfb display, HOME and XDG_CONFIG_HOME, with the pointer parked in the screen's
top-left corner, away from the window. The medians (min..max) are printed as a
markdown table with the ratio program/floor and the verdict for each target;
docs/BENCHMARKS.md says how each figure is taken.

With --sequencer-hot-plug N it takes only one figure, on the kernel's ALSA
sequencer instead: the program (not the test host) with the fake amplifier of
tests/guest/, switched off and on N times, from its port's appearance to its
first message. Machines without a sequencer run it in the test guest:

    tests/guest/run-in-guest.sh build/tests/guest/guest python3 bench/run_bench.py build --sequencer-hot-plug 10

Needs Xvfb, xdotool, x11-utils and ImageMagick. Python standard library only.
"""

import argparse
import ctypes
import ctypes.util
import glob
import hashlib
import json
import os
import re
import shutil
import signal
import statistics
import subprocess
import sys
import threading
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "e2e"))

from x11session import (IMPORT, MODE_ON, SCREEN_H, SCREEN_W, WINDOW_TITLE, Failure, Window, X11Session,  # noqa: E402
                        centre, face, instance_lock_held, thumb_x)

FLOOR = "tavrin-bench-minimal-window"
FLOOR_TITLE = "Minimal Window"

# After the window is mapped: memory is read this much later, and the idle span
# starts this much later still. The framework lets go of the image it paints
# into 3 s after the last paint, which is the last thing an idle window does.
SETTLE_S = 1.0
IDLE_AFTER_S = 4.0
IDLE_S = 10.0

# Start-up work counts as done after the last 50 ms span above this CPU rate.
BUSY_SPAN_S = 0.05
BUSY_MS_PER_S = 50.0

# Targets.
STARTUP_MAX_RATIO = 1.10
PAINT_MAX_RATIO = 0.85
PEAK_MAX_RATIO = 1.15
IDLE_MAX_WAKE_UPS_PER_S = 20.0
IDLE_MAX_MS_PER_S = 1.0
DRAG_MAX_EXTRA_MESSAGES = 2


class BenchError(Exception):
    pass


# ----------------------------------------------------------------------------
def wait_lock_free(timeout=600):
    """Waits while another instance of the program holds the machine's lock."""
    deadline = time.monotonic() + timeout
    announced = False
    while instance_lock_held():
        if not announced:
            print("  (waiting: another instance of the program is running)", file=sys.stderr, flush=True)
            announced = True
        if time.monotonic() > deadline:
            raise BenchError("the instance lock stayed held for %d s" % timeout)
        time.sleep(0.25)


def read_loadavg():
    with open("/proc/loadavg") as f:
        return f.read().split()[:3]


def read_cpu_busy():
    """(busy, total) jiffies of the whole machine, from /proc/stat."""
    with open("/proc/stat") as f:
        fields = [int(v) for v in f.readline().split()[1:]]
    idle = fields[3] + fields[4]
    return sum(fields) - idle, sum(fields)


def mem_total_mib():
    with open("/proc/meminfo") as f:
        for line in f:
            if line.startswith("MemTotal:"):
                return int(line.split()[1]) // 1024
    return 0


def proc_status_kib(pid, key):
    with open("/proc/%d/status" % pid) as f:
        for line in f:
            if line.startswith(key + ":"):
                return int(line.split()[1])
    raise BenchError("no %s in /proc/%d/status" % (key, pid))


def threads_sum(pid, read):
    """The sum of read(task folder) over the process's live threads."""
    total = 0
    for task in glob.glob("/proc/%d/task/*" % pid):
        try:
            total += read(task)
        except (OSError, ValueError, IndexError):
            pass  # a thread that ended meanwhile
    return total


def cpu_ns(pid):
    """Nanoseconds on CPU of the process's threads (schedstat's first field)."""
    def on_cpu(task):
        with open(task + "/schedstat") as f:
            return int(f.read().split()[0])
    return threads_sum(pid, on_cpu)


def wake_ups(pid):
    """Context switches of the process's threads, voluntary and not: each is a
    thread that slept or was put aside and had to be woken again."""
    def switches(task):
        with open(task + "/status") as f:
            return sum(int(line.split()[1]) for line in f if "ctxt_switches" in line)
    return threads_sum(pid, switches)


# ----------------------------------------------------------------------------
class Session(X11Session):
    """The harness's session, with the pointer parked and extra fonts where a
    user's own go (~/.local/share/fonts, which the machine's fonts.conf names)."""

    def __init__(self, build_dir, font_dirs=()):
        super().__init__(build_dir)
        self.font_dirs = font_dirs

    def __enter__(self):
        wait_lock_free()
        super().__enter__()
        if self.font_dirs:
            user_fonts = self.path("home", ".local", "share", "fonts")
            os.makedirs(user_fonts)
            for i, d in enumerate(self.font_dirs):
                os.symlink(os.path.abspath(d), os.path.join(user_fonts, "extra-%d" % i))
        self.move(0, 0)
        return self

    def find_visible(self, title):
        """(ids, seconds the query took). An X error (a helper window vanishing
        while xdotool looks at it) counts as not found."""
        start = time.monotonic()
        done = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", "^%s$" % re.escape(title)],
                              env=self.env, capture_output=True, text=True, timeout=15)
        took = time.monotonic() - start
        return ([] if "X Error" in done.stderr else done.stdout.split()), took


class CpuTrace:
    """The CPU time of a started process, sampled now and then."""

    def __init__(self, proc):
        self.proc = proc
        self.samples = []  # (seconds since exec, ns on CPU)

    def sample(self):
        self.samples.append((time.monotonic() - self.proc.t_exec, cpu_ns(self.proc.pid)))

    def busy_until(self):
        """Seconds from exec to the end of the last span of at least 50 ms in
        which the process used more than BUSY_MS_PER_S of CPU: when its
        start-up work, first paint included, was done."""
        samples = self.samples
        end = 0.0
        j = 0
        for t, c in samples:
            while j < len(samples) and samples[j][0] < t + BUSY_SPAN_S:
                j += 1
            if j == len(samples):
                break
            t2, c2 = samples[j]
            if (c2 - c) / 1e6 / (t2 - t) > BUSY_MS_PER_S:
                end = t2
        return end


class ScreenWatch:
    """Reads an area of the screen as fast as the X server answers (under a ms
    for a small area, a few ms for a window), from a thread, and remembers when
    the picture changed."""

    def __init__(self, env, area):
        self.area = area
        self.x11 = ctypes.CDLL(ctypes.util.find_library("X11"))
        self.x11.XOpenDisplay.restype = ctypes.c_void_p
        self.x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
        self.x11.XDefaultRootWindow.restype = ctypes.c_ulong
        self.x11.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
        self.x11.XGetImage.restype = ctypes.c_void_p
        self.x11.XGetImage.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int, ctypes.c_uint,
                                       ctypes.c_uint, ctypes.c_ulong, ctypes.c_int]
        self.x11.XDestroyImage.argtypes = [ctypes.c_void_p]
        self.x11.XCloseDisplay.argtypes = [ctypes.c_void_p]
        self.display = self.x11.XOpenDisplay(env["DISPLAY"].encode())
        if not self.display:
            raise BenchError("cannot open the benchmark's display")
        self.root = self.x11.XDefaultRootWindow(self.display)
        self.changes = []  # (monotonic time of the read, what it showed)
        self.stopped = threading.Event()
        self.thread = threading.Thread(target=self._watch, daemon=True)
        self.thread.start()

    def _read(self):
        x, y, w, h = self.area
        image = self.x11.XGetImage(self.display, self.root, x, y, w, h, 0xFFFFFFFF, 2)  # ZPixmap
        if not image:
            return None
        # XImage: int width, height, xoffset, format; char* data; ...; int bytes_per_line at 44.
        data = ctypes.c_void_p.from_address(image + 16).value
        stride = ctypes.c_int.from_address(image + 44).value
        pixels = ctypes.string_at(data, stride * h)
        self.x11.XDestroyImage(image)
        return pixels

    def _watch(self):
        while not self.stopped.is_set():
            t = time.monotonic()
            pixels = self._read()
            if pixels is not None:
                digest = hashlib.blake2b(pixels, digest_size=16).digest()
                if not self.changes or self.changes[-1][1] != digest:
                    self.changes.append((t, digest, pixels))
            time.sleep(0.0005)

    def first_complete(self, since, quiet=0.5, timeout=15.0):
        """Seconds from `since` to the first read showing the picture the screen
        settles on: one that differs from the screen before and has not changed
        for `quiet` seconds."""
        deadline = time.monotonic() + timeout
        while True:
            changes = list(self.changes)
            if (len(changes) > 1 and changes[-1][1] != changes[0][1]
                    and time.monotonic() - changes[-1][0] >= quiet):
                break
            if time.monotonic() > deadline:
                raise BenchError("the window's picture did not settle within %.0f s" % timeout)
            time.sleep(0.05)
        final = changes[-1][1]
        return next(t for t, d, _ in changes if d == final) - since

    def first_showing(self, since, look, timeout=5.0):
        """Seconds from `since` to the first read after it whose top-left pixel
        passes look((r, g, b))."""
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            for t, _, pixels in list(self.changes):
                # ZPixmap at depth 24: blue, green, red, unused.
                if t >= since and look((pixels[2], pixels[1], pixels[0])):
                    return t - since
            time.sleep(0.01)
        raise BenchError("the screen did not change as expected within %.0f s" % timeout)

    def close(self):
        self.stopped.set()
        self.thread.join(5)
        if self.display:
            self.x11.XCloseDisplay(self.display)
            self.display = None


def click_now(env):
    """Presses and releases the first button at the pointer through XTest, in one
    flush; returns the time just before. (xdotool's click would add its own
    start-up and a 12 ms pause between the two.)"""
    x11 = ctypes.CDLL(ctypes.util.find_library("X11"))
    xtst = ctypes.CDLL(ctypes.util.find_library("Xtst"))
    x11.XOpenDisplay.restype = ctypes.c_void_p
    x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
    x11.XFlush.argtypes = [ctypes.c_void_p]
    x11.XCloseDisplay.argtypes = [ctypes.c_void_p]
    xtst.XTestFakeButtonEvent.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.c_int, ctypes.c_ulong]
    display = x11.XOpenDisplay(env["DISPLAY"].encode())
    if not display:
        raise BenchError("cannot open the benchmark's display")
    try:
        t = time.monotonic()
        xtst.XTestFakeButtonEvent(display, 1, True, 0)
        xtst.XTestFakeButtonEvent(display, 1, False, 0)
        x11.XFlush(display)
        return t
    finally:
        x11.XCloseDisplay(display)


# Covers the program's and the floor's windows (602 x 428), centred on the screen.
WINDOW_AREA = ((SCREEN_W - 640) // 2, (SCREEN_H - 460) // 2, 640, 460)


def wait_mapped(session, proc, cpu, title, timeout=30.0):
    """Polls xdotool search --onlyvisible back to back until the window shows.
    Returns (its Window, seconds from exec to the end of the first query that
    saw it, the queries' durations)."""
    deadline = proc.t_exec + timeout
    periods = []
    while True:
        ids, took = session.find_visible(title)
        periods.append(took)
        cpu.sample()
        if ids:
            return Window(session, ids[0]), time.monotonic() - proc.t_exec, periods
        if not proc.running():
            raise BenchError("%s ended (code %s) before its window showed"
                             % (os.path.basename(proc.argv[0]), proc.proc.returncode))
        if time.monotonic() > deadline:
            raise BenchError("no window titled %r within %.0f s" % (title, timeout))


def close_by_its_button(session, window, proc):
    """Clicks the window's close button; returns seconds from just before the
    click to the process's end."""
    window.refresh_geometry()
    image, _ = window.screenshot("before-close")
    cx, cy = window.close_button_centre(image)
    session.move(window.x + cx, window.y + cy)
    time.sleep(0.3)  # let the hover repaint pass
    t_click = time.monotonic()
    session.x("xdotool", "click", "1")
    proc.waiter.join(15)
    if proc.t_exit is None:
        raise BenchError("%s still running 15 s after its close button was clicked" % os.path.basename(proc.argv[0]))
    return proc.t_exit - t_click


class start_buses:
    """For the run of a session's program: a D-Bus session bus of its own
    ("session"), and with it the accessibility bus, as a desktop with a screen
    reader has it ("accessibility"); nothing for None."""

    def __init__(self, session, buses):
        self.session, self.buses, self.procs = session, buses, []

    def __enter__(self):
        if self.buses is None:
            return self
        daemon = subprocess.Popen(["dbus-daemon", "--session", "--nofork", "--print-address=1"],
                                  stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True, env=self.session.env)
        self.procs.append(daemon)
        self.session.env["DBUS_SESSION_BUS_ADDRESS"] = daemon.stdout.readline().strip()
        if self.buses == "accessibility":
            self.procs.append(subprocess.Popen(["/usr/libexec/at-spi-bus-launcher", "--launch-immediately"],
                                               env=self.session.env, stdout=subprocess.DEVNULL,
                                               stderr=subprocess.DEVNULL))
            deadline = time.monotonic() + 10
            while "true" not in subprocess.run(
                    ["dbus-send", "--session", "--print-reply", "--dest=org.freedesktop.DBus", "/",
                     "org.freedesktop.DBus.NameHasOwner", "string:org.a11y.Bus"],
                    env=self.session.env, capture_output=True, text=True).stdout:
                if time.monotonic() > deadline:
                    raise BenchError("the accessibility bus did not start")
                time.sleep(0.1)
        return self

    def __exit__(self, *exc):
        for proc in reversed(self.procs):
            proc.terminate()
            proc.wait(5)
        return False


def measure_window_app(build_dir, executable, title, font_dirs=(), buses=None):
    """One run of the program or the floor: start-up, memory, idle, close.
    `buses`: None, or "session" or "accessibility" (see start_buses)."""
    with Session(build_dir, font_dirs) as s, start_buses(s, buses):
        paint = ScreenWatch(s.env, WINDOW_AREA)
        try:
            proc = s.start(os.path.join(build_dir, executable))
            cpu = CpuTrace(proc)
            window, startup, periods = wait_mapped(s, proc, cpu, title)
            # Sampled until memory is read, to see when start-up work ends.
            while time.monotonic() < proc.t_exec + startup + SETTLE_S:
                cpu.sample()
                time.sleep(0.005)
            rss = proc_status_kib(proc.pid, "VmRSS")
            hwm = proc_status_kib(proc.pid, "VmHWM")
            # By now the window shows the picture it settles on.
            painted = paint.first_complete(proc.t_exec)
        finally:
            paint.close()

        time.sleep(max(0.0, proc.t_exec + startup + IDLE_AFTER_S - time.monotonic()))
        t0, c0, w0 = time.monotonic(), cpu_ns(proc.pid), wake_ups(proc.pid)
        time.sleep(IDLE_S)
        t1, c1, w1 = time.monotonic(), cpu_ns(proc.pid), wake_ups(proc.pid)

        return {
            "startup_ms": startup * 1000,
            "paint_ms": painted * 1000,
            "busy_ms": cpu.busy_until() * 1000,
            "poll_ms": statistics.median(periods) * 1000,
            "rss_kib": rss,
            "hwm_kib": hwm,
            "idle_wake_ups_per_s": (w1 - w0) / (t1 - t0),
            "idle_ms_per_s": (c1 - c0) / 1e6 / (t1 - t0),
            "close_ms": close_by_its_button(s, window, proc) * 1000,
        }


def measure_testhost(build_dir, target_steps):
    """One run of the test host over a simulated TAVRIN port: the first message,
    clicks on Split and Stereo Mix until their buttons show on, a drag of the first slider
    from 0 dB towards target_steps dB (the steps are read back from the last
    value sent), and the port unplugged and plugged in again."""
    with Session(build_dir) as s:
        ports = s.write_file("ports.txt", "TAVRIN USB\n")
        proc = s.start(s.testhost, "--ports-file", ports)
        window, startup, _ = wait_mapped(s, proc, CpuTrace(proc), WINDOW_TITLE)
        first = proc.wait_line(r"send .*")
        first_send = proc.line_times[first] - proc.t_exec
        if proc.settle(0.5)[-1] != "send B0 06 00":
            raise BenchError("the test host did not start in Stereo Mix at 0 dB: %r" % proc.output())

        # Click to pixels: from just before the click to the first read that
        # shows the button clicked on. Split is clicked once the window has been
        # idle for a while, Stereo Mix half a second after that.
        clicks = {}
        for button_name, pause in (("split", IDLE_AFTER_S), ("stereo", 0.5)):
            s.move(*window.panel_to_screen(*centre(button_name)))
            time.sleep(pause)
            watch = ScreenWatch(s.env, window.panel_to_screen(*face(button_name)) + (1, 1))
            try:
                time.sleep(0.1)
                clicks[button_name] = watch.first_showing(click_now(s.env), MODE_ON)
            finally:
                watch.close()
        proc.settle(0.5)

        mark = len(proc.output())
        sy = centre("slider1")[1]
        x0, x1 = thumb_x("slider1", 0), thumb_x("slider1", target_steps)
        s.move(*window.panel_to_screen(x0, sy))
        s.x("xdotool", "mousedown", "1")
        try:
            for px in range(x0 + 2, x1 + 1, 2):
                s.x("xdotool", "mousemove", *map(str, window.panel_to_screen(px, sy)))
                time.sleep(0.005)
            s.move(*window.panel_to_screen(x1, sy))
        finally:
            s.x("xdotool", "mouseup", "1")
        drag = [line for line in proc.settle(0.5)[mark:] if line.startswith("send ")]
        values = [int(line.split()[3], 16) for line in drag if line.split()[2] == "06"]

        # A hot plug: from the file's change to the first message on the port.
        # (A build from before ports were followed has no figure.)
        hot_plug = None
        os.replace(s.write_file("ports.new", ""), ports)
        try:
            proc.wait_line(r"close TAVRIN USB", start=mark, timeout=3)
            mark = len(proc.output())
            t_plug = time.monotonic()
            os.replace(s.write_file("ports.new", "TAVRIN USB\n"), ports)
            sent = proc.wait_line(r"send .*", start=mark)
            hot_plug = proc.line_times[sent] - t_plug
        except Failure:
            pass

        close_by_its_button(s, window, proc)
        return {
            "host_startup_ms": startup * 1000,
            "first_send_ms": first_send * 1000,
            "idle_click_to_pixels_ms": clicks["split"] * 1000,
            "busy_click_to_pixels_ms": clicks["stereo"] * 1000,
            "drag_steps": values[-1] if values else 0,
            "drag_messages": len(drag),
            "hot_plug_ms": hot_plug * 1000 if hot_plug is not None else None,
        }


def measure_sequencer_hot_plug(build_dir, runs):
    """The program connected to the fake amplifier on the kernel's sequencer; the
    amplifier switched off and, once the panel shows it gone, on again, `runs`
    times: from its port's appearance to the first message it receives."""
    from sequencer import Amplifier  # the guest's end-to-end script, beside the harness

    figures = []
    with Session(build_dir) as s:
        amplifier = Amplifier(s).switch_on()
        proc = s.start(s.program)
        s.wait_window(proc)
        amplifier.app.wait_line(r"send .*")
        for _ in range(runs):
            amplifier.switch_off()
            time.sleep(1.0)
            amplifier.switch_on()
            amplifier.app.wait_line(r"send .*")
            figures.append((amplifier.app.timed_output()[0][0] - amplifier.appeared) * 1000)
            print("sequencer hot plug: %.1f ms" % figures[-1], file=sys.stderr, flush=True)
    return figures


def idle_figures(pid):
    """Wake-ups and ms of CPU per second over IDLE_S, from now."""
    t0, w0, c0 = time.monotonic(), wake_ups(pid), cpu_ns(pid)
    time.sleep(IDLE_S)
    t1, w1, c1 = time.monotonic(), wake_ups(pid), cpu_ns(pid)
    return (w1 - w0) / (t1 - t0), (c1 - c0) / 1e6 / (t1 - t0)


def measure_sequencer_idle(build_dir, runs):
    """On the kernel's sequencer, with the fake amplifier switched on: the panel
    and then --background, each once it has set the amplifier and IDLE_AFTER_S
    more have passed, idle over IDLE_S. `runs` times each."""
    from sequencer import Amplifier
    from modes import settings_xml, write_settings

    figures = {"panel": [], "background": []}
    for _ in range(runs):
        for mode, args in (("panel", ()), ("background", ("--background",))):
            with Session(build_dir) as s:
                write_settings(s, settings_xml(3, 4, 5, False))
                amplifier = Amplifier(s).switch_on()
                proc = s.start(s.program, *args)
                amplifier.app.wait_line(r"send .*", timeout=30)
                time.sleep(IDLE_AFTER_S)
                figures[mode].append(idle_figures(proc.pid))
                print("%s idle: %.1f wake-ups/s, %.2f ms/s" % ((mode,) + figures[mode][-1]), file=sys.stderr,
                      flush=True)
    return figures


# ----------------------------------------------------------------------------
def median_range(values, unit, digits=1):
    return "%.*f %s (%.*f..%.*f)" % (digits, statistics.median(values), unit, digits, min(values), digits,
                                     max(values))


# Each row: the figure, its key, unit and digits, how the program compares with
# the floor ("ratio", "difference" or None for the test host's rows), and the
# target, as a test of the program's and the floor's medians with its text.
ROWS = [
    ("exec to window mapped", "startup_ms", "ms", 1, "ratio",
     (lambda a, b: a / b <= STARTUP_MAX_RATIO, "<= %.2fx" % STARTUP_MAX_RATIO)),
    ("exec to first complete paint", "paint_ms", "ms", 1, "ratio",
     (lambda a, b: a / b <= PAINT_MAX_RATIO, "<= %.2fx" % PAINT_MAX_RATIO)),
    ("exec to start-up work done (CPU below %.0f ms/s)" % BUSY_MS_PER_S, "busy_ms", "ms", 1, "ratio", None),
    ("resident memory, VmRSS", "rss_kib", "KiB", 0, "ratio", None),
    ("peak memory, VmHWM", "hwm_kib", "KiB", 0, "ratio",
     (lambda a, b: a / b <= PEAK_MAX_RATIO, "<= %.2fx" % PEAK_MAX_RATIO)),
    ("idle wake-ups over %.0f s (context switches of all threads)" % IDLE_S, "idle_wake_ups_per_s", "/s", 1,
     "difference", (lambda a, b: a <= IDLE_MAX_WAKE_UPS_PER_S, "<= %.0f/s" % IDLE_MAX_WAKE_UPS_PER_S)),
    ("idle CPU over %.0f s (schedstat)" % IDLE_S, "idle_ms_per_s", "ms/s", 2, "difference",
     (lambda a, b: a <= IDLE_MAX_MS_PER_S, "<= %.0f ms/s" % IDLE_MAX_MS_PER_S)),
    ("close click to exit", "close_ms", "ms", 1, "ratio", None),
    ("test host: exec to window mapped", "host_startup_ms", "ms", 1, None, None),
    ("test host: exec to first message", "first_send_ms", "ms", 1, None, None),
    ("test host: click to the button shown on, after %.0f s idle" % IDLE_AFTER_S, "idle_click_to_pixels_ms", "ms",
     1, None, None),
    ("test host: click to the button shown on, 0.5 s after another", "busy_click_to_pixels_ms", "ms", 1, None, None),
    ("test host: port plugged in to its first message", "hot_plug_ms", "ms", 1, None, None),
]


def report(results, machine):
    A, B, H = results["program"], results["floor"], results["testhost"]
    out = ["| figure | program, median (min..max) | floor, median (min..max) | program vs floor | target | verdict |",
           "| --- | --- | --- | --- | --- | --- |"]
    verdicts = []

    for figure, key, unit, digits, compare, target in ROWS:
        runs_a = [r[key] for r in (A if compare else H) if r[key] is not None]
        if not runs_a:
            continue
        a = statistics.median(runs_a)
        if compare is None:
            out.append("| %s | %s | - | - | - | - |" % (figure, median_range(runs_a, unit, digits)))
            continue
        runs_b = [r[key] for r in B]
        b = statistics.median(runs_b)
        versus = ("%.2fx" % (a / b) if b else "-") if compare == "ratio" else "%+.*f %s" % (digits, a - b, unit)
        verdict = "-"
        if target is not None:
            met = target[0](a, b)
            verdicts.append((figure, met))
            verdict = "met" if met else "missed"
        out.append("| %s | %s | %s | %s | %s | %s |" % (figure, median_range(runs_a, unit, digits),
                                                          median_range(runs_b, unit, digits), versus,
                                                          target[1] if target else "-", verdict))

    extra = [r["drag_messages"] - r["drag_steps"] for r in H]
    met = all(e <= DRAG_MAX_EXTRA_MESSAGES for e in extra) and all(r["drag_steps"] > 0 for r in H)
    steps = [r["drag_steps"] for r in H]
    out.append("| test host: messages for a drag over n steps | n = %d..%d; messages - n = %d..%d | - | - | "
               "<= n + %d | %s |" % (min(steps), max(steps), min(extra), max(extra), DRAG_MAX_EXTRA_MESSAGES,
                                     "met" if met else "missed"))
    verdicts.append(("slider drag", met))

    out.append("")
    out.append("%d pairs; window polling: xdotool search --onlyvisible, back to back, one query every "
               "%.1f ms (median), so start-up is late by up to that much for both."
               % (len(A), statistics.median([r["poll_ms"] for r in A + B])))
    out.append("Machine: %d CPUs, %d MiB; load average before %s, after %s; whole-machine CPU busy "
               "during the run %.0f%%." % (machine["nproc"], machine["mem_mib"], " ".join(machine["load_before"]),
                                            " ".join(machine["load_after"]), machine["busy_percent"]))
    return "\n".join(out), verdicts


# ----------------------------------------------------------------------------
def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("build_dir", help="a Release build folder")
    parser.add_argument("--pairs", type=int, default=10, help="program/floor pairs to run (default 10)")
    parser.add_argument("--json", help="also write every run's figures to this file")
    parser.add_argument("--font-dir", action="append", default=[], metavar="DIR",
                        help="a folder of extra font files, put in each run's ~/.local/share/fonts (repeatable)")
    parser.add_argument("--sequencer-hot-plug", type=int, metavar="N",
                        help="only the hot plug on the kernel's ALSA sequencer, N times (see above)")
    parser.add_argument("--sequencer-idle", type=int, metavar="N",
                        help="only the panel and --background idle on the kernel's ALSA sequencer, N times each")
    parser.add_argument("--accessibility-bus", type=int, metavar="N",
                        help="only the program's start-up and idle figures without a session bus, with one, and "
                             "with the accessibility bus, N times each")
    args = parser.parse_args()

    build_dir = os.path.abspath(args.build_dir)

    def in_the_guest(measure, runs, rows):
        """A figure of the kernel's sequencer, which only the test guest has."""
        if not os.path.exists("/dev/snd/seq"):
            print("no ALSA sequencer here (/dev/snd/seq); run it in the test guest (tests/guest/run-in-guest.sh)",
                  file=sys.stderr)
            return 2
        try:
            figures = measure(build_dir, max(1, runs))
        except Failure as e:
            print("error: %s" % e, file=sys.stderr)
            return 1
        for row in rows(figures):
            print(row)
        return 0

    if args.sequencer_idle is not None:
        return in_the_guest(measure_sequencer_idle, args.sequencer_idle, lambda figures: [
            "| %s, idle on the kernel's sequencer | %s | %s |"
            % (mode, median_range([w for w, _ in runs], "/s"), median_range([c for _, c in runs], "ms/s", 2))
            for mode, runs in figures.items()])
    if args.accessibility_bus is not None:
        rows = []
        for buses, name in ((None, "no session bus"), ("session", "a session bus, no accessibility bus"),
                            ("accessibility", "the accessibility bus (the panel on it)")):
            runs = [measure_window_app(build_dir, "tavrin-lumbrook", WINDOW_TITLE, buses=buses)
                    for _ in range(max(1, args.accessibility_bus))]
            rows.append("| %s | %s | %s | %s | %s |" % (
                name, median_range([r["idle_wake_ups_per_s"] for r in runs], "/s"),
                median_range([r["idle_ms_per_s"] for r in runs], "ms/s", 2),
                median_range([r["startup_ms"] for r in runs], "ms", 0),
                median_range([r["busy_ms"] for r in runs], "ms", 0)))
        print("| program | idle wake-ups | idle CPU | exec to window mapped | exec to start-up work done |")
        print("| --- | --- | --- | --- | --- |")
        print("\n".join(rows))
        return 0
    if args.sequencer_hot_plug is not None:
        return in_the_guest(measure_sequencer_hot_plug, args.sequencer_hot_plug, lambda figures: [
            "| program on the kernel's sequencer: port plugged in to its first message | %s |"
            % median_range(figures, "ms")])
    missing = [t for t in ("Xvfb", "xdotool", "xwininfo") if shutil.which(t) is None]
    missing += [t for t in (IMPORT,) if not os.access(t, os.X_OK)]
    missing += [os.path.join(build_dir, e) for e in ("tavrin-lumbrook", "tavrin-lumbrook-testhost", FLOOR)
                if not os.access(os.path.join(build_dir, e), os.X_OK)]
    if missing:
        print("missing: " + ", ".join(missing), file=sys.stderr)
        return 2
    if args.pairs < 1:
        parser.error("--pairs must be at least 1")

    def interrupted(signum, frame):
        raise KeyboardInterrupt()
    signal.signal(signal.SIGTERM, interrupted)

    machine = {"nproc": os.cpu_count(), "mem_mib": mem_total_mib(), "load_before": read_loadavg()}
    busy0 = read_cpu_busy()
    results = {"program": [], "floor": [], "testhost": []}
    # Drag lengths cycle over the slider's range.
    targets = [3, 5, 7, 10, 4, 6, 8, 2, 9, 5]
    try:
        for i in range(args.pairs):
            a = measure_window_app(build_dir, "tavrin-lumbrook", WINDOW_TITLE, args.font_dir)
            b = measure_window_app(build_dir, FLOOR, FLOOR_TITLE, args.font_dir)
            h = measure_testhost(build_dir, targets[i % len(targets)])
            for name, run in (("program", a), ("floor", b), ("testhost", h)):
                results[name].append(run)
            print("pair %2d: paint %.1f / %.1f ms, VmHWM %d / %d KiB, idle %.1f / %.1f wake-ups/s, %.2f / %.2f ms/s; "
                  "click to pixels %.1f / %.1f ms, hot plug %s ms"
                  % (i + 1, a["paint_ms"], b["paint_ms"], a["hwm_kib"], b["hwm_kib"], a["idle_wake_ups_per_s"],
                     b["idle_wake_ups_per_s"], a["idle_ms_per_s"], b["idle_ms_per_s"], h["idle_click_to_pixels_ms"],
                     h["busy_click_to_pixels_ms"],
                     "-" if h["hot_plug_ms"] is None else "%.1f" % h["hot_plug_ms"]), file=sys.stderr, flush=True)
    except KeyboardInterrupt:
        print("interrupted", file=sys.stderr)
        return 130
    except (BenchError, Failure) as e:
        print("error: %s" % e, file=sys.stderr)
        return 1
    busy1 = read_cpu_busy()
    machine["load_after"] = read_loadavg()
    machine["busy_percent"] = 100.0 * (busy1[0] - busy0[0]) / max(1, busy1[1] - busy0[1])

    table, verdicts = report(results, machine)
    print(table)
    print()
    for name, ok in verdicts:
        print("- %s: %s" % (name, "met" if ok else "MISSED"))

    if args.json:
        with open(args.json, "w") as f:
            json.dump({"machine": machine, "runs": results}, f, indent=1)
    return 0


if __name__ == "__main__":
    sys.exit(main())
