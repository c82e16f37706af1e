#!/usr/bin/env python3
"""Start-up, memory, idle CPU, close and MIDI-message figures of Tavrin Lumbrook
against the framework's floor (tavrin-bench-minimal-window).

    python3 bench/run_bench.py <release-build-dir> [--pairs N] [--json FILE]

Run by hand on a quiet machine; it is not part of the test suite. Each pair runs

    A  tavrin-lumbrook              start-up, memory, idle CPU, close
    B  tavrin-bench-minimal-window  the same figures for the floor
    H  tavrin-lumbrook-testhost     first MIDI message, a slider drag

each on a fresh Xvfb display, with a fresh HOME and XDG_CONFIG_HOME, the
pointer parked in the screen's top-left corner. The medians (min..max) are
printed as a markdown table with the ratio program/floor and the verdict for
each target. Per run:

- exec to window mapped: `xdotool search --onlyvisible --name` run back to
  back from just before the exec; its resolution is one query (printed);
- exec to start-up work done: the process's CPU time sampled every few ms;
  the end of the last span of 50 ms or more above 50 ms of CPU per second;
- VmRSS and VmHWM from /proc/PID/status 1 s after the window is mapped;
- idle CPU over the next 3 s: the first field of /proc/PID/task/*/schedstat
  (ns on CPU) summed over the threads, as ms of CPU per second;
- close: from just before `xdotool click` on the title bar's close button to
  the return of wait() in a thread blocked on it;
- test host, over a simulated port named TAVRIN USB: exec to the first `send`
  line on its stdout, and the messages printed for a drag of the sensitivity
  slider from 0 dB over n whole-dB steps (n read back from the last value).

Needs Xvfb, xdotool and ImageMagick's import (to find the close button).
Python standard library only.
"""

import argparse
import ctypes
import ctypes.util
import hashlib
import glob
import json
import os
import re
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import threading
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "e2e"))

from x11session import (AppProcess, Failure, instance_lock_held, parse_ppm, start_xvfb,  # noqa: E402
                        stop_xvfb, window_geometry)

PROGRAM = "tavrin-lumbrook"
TESTHOST = "tavrin-lumbrook-testhost"
FLOOR = "tavrin-bench-minimal-window"

PROGRAM_TITLE = "Tavrin Lumbrook"
FLOOR_TITLE = "Minimal Window"

SCREEN = (1280, 1024)
IMPORT = "/usr/bin/import"

# The panel's top-left inside the outer window (1 px frame, 26 px title bar).
PANEL_ORIGIN = (1, 27)
# Slider1 in panel coordinates: an 80 px text box on the left, then the track.
SLIDER1 = (232, 200, 288, 24)
SLIDER_TEXT_BOX_W = 80
# Value 0 and value 10 sit this far inside the track's ends (the thumb's radius
# in the look-and-feel the program uses); only used to aim the drag, the number
# of steps is read back from the messages sent.
THUMB_INDENT = 9

# Time after the window is mapped before memory is read, then the idle span.
SETTLE_S = 1.0
IDLE_S = 3.0

# Start-up work counts as done after the last 50 ms span above this CPU rate.
BUSY_SPAN_S = 0.05
BUSY_MS_PER_S = 50.0

# Targets.
STARTUP_MAX_RATIO = 1.10
PAINT_MAX_RATIO = 0.85
PEAK_MAX_RATIO = 1.15
IDLE_MAX_EXTRA_MS_PER_S = 1.0
DRAG_MAX_EXTRA_MESSAGES = 2


class BenchError(Exception):
    pass


class AnotherInstance(Exception):
    """The program ended at once: an instance started elsewhere holds the lock."""


# ----------------------------------------------------------------------------
def wait_lock_free(timeout=600):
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


def cpu_ns(pid):
    """Nanoseconds on CPU of the process's live threads (first field of each
    thread's schedstat)."""
    total = 0
    for path in glob.glob("/proc/%d/task/*/schedstat" % pid):
        try:
            with open(path) as f:
                total += int(f.read().split()[0])
        except (OSError, ValueError, IndexError):
            pass  # a thread that ended meanwhile
    return total


# ----------------------------------------------------------------------------
class Display:
    """A private Xvfb display and a fresh home for the processes started on it."""

    def __init__(self, font_dirs=()):
        self.tmp = tempfile.mkdtemp(prefix="tavrin-bench-")
        self.xvfb = None
        self.apps = []
        try:
            for d in ("home", "config", "xdg"):
                os.mkdir(os.path.join(self.tmp, d))
            # Extra fonts where a user's own go: ~/.local/share/fonts, which the
            # machine's fonts.conf names, as the framework's font scan reads it.
            if font_dirs:
                user_fonts = os.path.join(self.tmp, "home", ".local", "share", "fonts")
                os.makedirs(user_fonts)
                for i, d in enumerate(font_dirs):
                    os.symlink(os.path.abspath(d), os.path.join(user_fonts, "extra-%d" % i))
            self._start_xvfb()
        except BaseException:
            self.close()
            raise

    def _start_xvfb(self):
        self.xvfb, self.env = start_xvfb(self.tmp, SCREEN)

    def close(self):
        for app in self.apps:
            app.stop()
        stop_xvfb(self.xvfb)
        self.xvfb = None
        shutil.rmtree(self.tmp, ignore_errors=True)

    def __enter__(self):
        return self

    def start(self, argv):
        app = AppProcess(self, argv)
        self.apps.append(app)
        return app

    def __exit__(self, *exc):
        self.close()
        return False

    def x(self, *argv, timeout=15):
        done = subprocess.run(argv, env=self.env, capture_output=True, text=True, timeout=timeout)
        return done

    def xdotool(self, *args):
        done = self.x("xdotool", *args)
        if done.returncode != 0:
            raise BenchError("xdotool %s failed: %s" % (" ".join(args), done.stderr.strip()))
        return done.stdout

    def move(self, x, y):
        self.xdotool("mousemove", str(x), str(y))
        deadline = time.monotonic() + 5
        while "X=%d\nY=%d\n" % (x, y) not in self.xdotool("getmouselocation", "--shell"):
            if time.monotonic() > deadline:
                raise BenchError("the pointer did not reach (%d, %d)" % (x, y))
            time.sleep(0.01)

    def find_visible(self, title):
        """(ids, seconds the query took). An X error (a helper window vanishing
        while xdotool looks at it) counts as not found."""
        start = time.monotonic()
        done = self.x("xdotool", "search", "--onlyvisible", "--name", "^%s$" % re.escape(title))
        took = time.monotonic() - start
        if "X Error" in done.stderr:
            return [], took
        return done.stdout.split(), took

    def geometry(self, wid):
        return window_geometry(self.x("xwininfo", "-id", wid).stdout)

    def screenshot(self):
        """The whole screen as (width, height, RGB bytes)."""
        return parse_ppm(subprocess.run([IMPORT, "-window", "root", "-depth", "8", "ppm:-"], env=self.env,
                                        capture_output=True, timeout=30).stdout)


class CpuTrace:
    """The CPU time of a started process (AppProcess), sampled now and then."""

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


class PaintWatch:
    """Reads the screen where the centred window will be, from just before the
    exec, as fast as the X server answers (a few ms a read), and remembers when
    the picture changed. The first complete paint is the first read that already
    shows the picture the window settles on: a window mapped before its text is
    drawn does not count."""

    # Covers the program's and the floor's windows (602 x 428), centred on SCREEN.
    AREA = ((SCREEN[0] - 640) // 2, (SCREEN[1] - 460) // 2, 640, 460)

    def __init__(self, env):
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
        self.changes = []  # (monotonic time of the read, digest of what it showed)
        self.stopped = threading.Event()
        self.thread = threading.Thread(target=self._watch, daemon=True)
        self.thread.start()

    def _read(self):
        x, y, w, h = self.AREA
        image = self.x11.XGetImage(self.display, self.root, x, y, w, h, 0xFFFFFFFF, 2)  # ZPixmap
        if not image:
            return None
        # XImage: int width, height, xoffset, format; char* data; ...; int bytes_per_line at 44.
        data = ctypes.c_void_p.from_address(image + 16).value
        stride = ctypes.c_int.from_address(image + 44).value
        digest = hashlib.blake2b(ctypes.string_at(data, stride * h), digest_size=16).digest()
        self.x11.XDestroyImage(image)
        return digest

    def _watch(self):
        while not self.stopped.is_set():
            t = time.monotonic()
            digest = self._read()
            if digest is not None and (not self.changes or self.changes[-1][1] != digest):
                self.changes.append((t, digest))
            time.sleep(0.001)

    def first_complete(self, since, quiet=0.5, timeout=15.0):
        """Seconds from `since` to the first read showing the picture the screen
        settles on: one that differs from the screen before the exec and has not
        changed for `quiet` seconds."""
        deadline = time.monotonic() + timeout
        while True:
            changes = list(self.changes)
            if (len(changes) > 1 and changes[-1][1] != changes[0][1]
                    and time.monotonic() - changes[-1][0] >= quiet):
                break
            if time.monotonic() > deadline:
                raise BenchError("the window's picture did not settle within %.0f s" % timeout)
            time.sleep(0.05)
        self.stopped.set()
        self.thread.join(5)
        final = changes[-1][1]
        return next(t for t, d in changes if d == final) - since

    def close(self):
        self.stopped.set()
        self.thread.join(5)
        if self.display:
            self.x11.XCloseDisplay(self.display)
            self.display = None


def sends(proc, start=0):
    """(arrival time, line) of each `send` line the test host printed."""
    return [(t, s) for t, s in proc.timed_output(start) if s.startswith("send ")]


def wait_sends(proc, count, timeout):
    """True once the test host has printed `count` send lines, False if it has
    not within `timeout` seconds."""
    deadline = time.monotonic() + timeout
    index = -1
    try:
        for _ in range(count):
            index = proc.wait_line(r"send .*", start=index + 1, timeout=max(0.0, deadline - time.monotonic()))
    except Failure:
        return False
    return True


# ----------------------------------------------------------------------------
def wait_mapped(display, proc, cpu, title, timeout=30.0):
    """Polls xdotool search --onlyvisible back to back until the window shows.
    Returns (window id, seconds from exec to the end of the first query that
    saw it, list of query durations)."""
    deadline = proc.t_exec + timeout
    periods = []
    while True:
        ids, took = display.find_visible(title)
        periods.append(took)
        cpu.sample()
        if ids:
            return ids[0], time.monotonic() - proc.t_exec, periods
        if not proc.running():
            if proc.proc.returncode == 0 and title == PROGRAM_TITLE and time.monotonic() - proc.t_exec < 5:
                raise AnotherInstance()
            raise BenchError("%s ended (code %s) before its window showed"
                             % (os.path.basename(proc.argv[0]), proc.proc.returncode))
        if time.monotonic() > deadline:
            raise BenchError("no window titled %r within %.0f s" % (title, timeout))


def close_button_centre(display, wid):
    """Screen position of the close button: the red glyph at the right end of
    the title bar the framework draws."""
    x, y, w, _ = display.geometry(wid)
    deadline = time.monotonic() + 10
    while True:
        sw, _, pixels = display.screenshot()
        xs, ys = [], []
        for wy in range(1, PANEL_ORIGIN[1]):
            for wx in range(w - 80, w):
                i = ((y + wy) * sw + (x + wx)) * 3
                r, g, b = pixels[i], pixels[i + 1], pixels[i + 2]
                if r > 150 and g < 90 and b < 90:
                    xs.append(wx)
                    ys.append(wy)
        if len(xs) >= 10:
            return x + (min(xs) + max(xs)) // 2, y + (min(ys) + max(ys)) // 2
        if time.monotonic() > deadline:
            raise BenchError("no close button found in the title bar")
        time.sleep(0.2)


def measure_window_app(build_dir, executable, title, font_dirs=()):
    """One run of the program or the floor: start-up, memory, idle CPU, close."""
    for attempt in range(20):
        if title == PROGRAM_TITLE:
            wait_lock_free()
        with Display(font_dirs) as display:
            display.move(0, 0)
            paint = PaintWatch(display.env)
            try:
                proc = display.start([os.path.join(build_dir, executable)])
                cpu = CpuTrace(proc)
                try:
                    wid, startup, periods = wait_mapped(display, proc, cpu, title)
                except AnotherInstance:
                    time.sleep(1)
                    continue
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

            t0, c0 = time.monotonic(), cpu_ns(proc.pid)
            time.sleep(IDLE_S)
            t1, c1 = time.monotonic(), cpu_ns(proc.pid)
            idle = (c1 - c0) / 1e6 / (t1 - t0)

            cx, cy = close_button_centre(display, wid)
            display.move(cx, cy)
            time.sleep(0.3)  # let the hover repaint pass
            t_click = time.monotonic()
            display.xdotool("click", "1")
            proc.waiter.join(15)
            if proc.t_exit is None:
                raise BenchError("%s still running 15 s after its close button was clicked" % executable)
            return {
                "startup_ms": startup * 1000,
                "paint_ms": painted * 1000,
                "busy_ms": cpu.busy_until() * 1000,
                "poll_ms": statistics.median(periods) * 1000,
                "rss_kib": rss,
                "hwm_kib": hwm,
                "idle_ms_per_s": idle,
                "close_ms": (proc.t_exit - t_click) * 1000,
                "exit_code": proc.proc.returncode,
            }
    raise BenchError("kept colliding with another instance of the program")


def slider1_screen_x(wx, value):
    track_left = PANEL_ORIGIN[0] + SLIDER1[0] + SLIDER_TEXT_BOX_W + THUMB_INDENT
    track_len = SLIDER1[2] - SLIDER_TEXT_BOX_W - 2 * THUMB_INDENT
    return wx + track_left + round(track_len * value / 10)


def measure_testhost(build_dir, target_steps):
    """One run of the test host over a simulated TAVRIN port: exec to window,
    exec to the first message, then a drag of Slider1 from 0 dB towards
    target_steps dB; the steps are read back from the last value sent."""
    for attempt in range(20):
        wait_lock_free()
        with Display() as display:
            display.move(0, 0)
            ports = os.path.join(display.tmp, "ports.txt")
            with open(ports, "w") as f:
                f.write("TAVRIN USB\n")
            proc = display.start([os.path.join(build_dir, TESTHOST), "--ports-file", ports])
            try:
                wid, startup, _ = wait_mapped(display, proc, CpuTrace(proc), PROGRAM_TITLE)
            except AnotherInstance:
                time.sleep(1)
                continue
            if not wait_sends(proc, 6, timeout=10):
                raise BenchError("the test host sent %d messages at start, expected 6" % len(sends(proc)))
            first_send = sends(proc)[0][0] - proc.t_exec
            proc.settle(0.5)
            start_sends = sends(proc)
            start_values = [int(s.split()[3], 16) for _, s in start_sends if s.split()[2] == "06"]
            if start_values[-1] != 0:
                raise BenchError("the mix sensitivity starts at %d, expected 0" % start_values[-1])

            x, y, _, _ = display.geometry(wid)
            sy = y + PANEL_ORIGIN[1] + SLIDER1[1] + SLIDER1[3] // 2
            x0 = slider1_screen_x(x, 0)
            x1 = slider1_screen_x(x, target_steps)
            mark = len(proc.output())
            display.move(x0, sy)
            display.xdotool("mousedown", "1")
            try:
                for px in range(x0 + 2, x1 + 1, 2):
                    display.xdotool("mousemove", str(px), str(sy))
                    time.sleep(0.005)
                display.move(x1, sy)
            finally:
                display.xdotool("mouseup", "1")
            proc.settle(0.5)
            drag = [s for _, s in sends(proc, mark)]
            values = [int(s.split()[3], 16) for s in drag if s.split()[2] == "06"]
            steps = values[-1] if values else 0

            cx, cy = close_button_centre(display, wid)
            display.move(cx, cy)
            display.xdotool("click", "1")
            proc.waiter.join(15)
            return {
                "host_startup_ms": startup * 1000,
                "first_send_ms": first_send * 1000,
                "drag_steps": steps,
                "drag_messages": len(drag),
                "drag_values": values,
            }
    raise BenchError("kept colliding with another instance of the program")


# ----------------------------------------------------------------------------
def summary(values):
    return statistics.median(values), min(values), max(values)


def fmt(values, unit, digits=1):
    med, lo, hi = summary(values)
    return "%.*f %s (%.*f..%.*f)" % (digits, med, unit, digits, lo, digits, hi)


def report(results, machine):
    A, B, H = results["program"], results["floor"], results["testhost"]

    def col(runs, key):
        return [r[key] for r in runs]

    def ratio(key):
        return statistics.median(col(A, key)) / statistics.median(col(B, key))

    rows = []
    verdicts = []

    r = ratio("startup_ms")
    ok = r <= STARTUP_MAX_RATIO
    rows.append(("exec to window mapped", fmt(col(A, "startup_ms"), "ms"), fmt(col(B, "startup_ms"), "ms"),
                 "%.2fx" % r, "<= %.2fx" % STARTUP_MAX_RATIO, "met" if ok else "missed"))
    verdicts.append(("start-up", ok))

    r = ratio("paint_ms")
    ok = r <= PAINT_MAX_RATIO
    rows.append(("exec to first complete paint", fmt(col(A, "paint_ms"), "ms"), fmt(col(B, "paint_ms"), "ms"),
                 "%.2fx" % r, "<= %.2fx" % PAINT_MAX_RATIO, "met" if ok else "missed"))
    verdicts.append(("first complete paint", ok))

    rows.append(("exec to start-up work done (CPU below %.0f ms/s)" % BUSY_MS_PER_S,
                 fmt(col(A, "busy_ms"), "ms"), fmt(col(B, "busy_ms"), "ms"), "%.2fx" % ratio("busy_ms"), "-", "-"))

    rows.append(("resident memory, VmRSS", fmt([v / 1024 for v in col(A, "rss_kib")], "MiB"),
                 fmt([v / 1024 for v in col(B, "rss_kib")], "MiB"), "%.2fx" % ratio("rss_kib"), "-", "-"))
    r = ratio("hwm_kib")
    ok = r <= PEAK_MAX_RATIO
    rows.append(("peak memory, VmHWM", fmt([v / 1024 for v in col(A, "hwm_kib")], "MiB"),
                 fmt([v / 1024 for v in col(B, "hwm_kib")], "MiB"), "%.2fx" % r,
                 "<= %.2fx" % PEAK_MAX_RATIO, "met" if ok else "missed"))
    verdicts.append(("peak memory", ok))

    a_idle = statistics.median(col(A, "idle_ms_per_s"))
    b_idle = statistics.median(col(B, "idle_ms_per_s"))
    ok = a_idle - b_idle <= IDLE_MAX_EXTRA_MS_PER_S
    rows.append(("idle CPU over %.0f s" % IDLE_S, fmt(col(A, "idle_ms_per_s"), "ms/s", 2),
                 fmt(col(B, "idle_ms_per_s"), "ms/s", 2),
                 "%.2fx (%+.2f ms/s)" % (a_idle / b_idle if b_idle > 0 else float("inf"), a_idle - b_idle),
                 "<= floor + %.0f ms/s" % IDLE_MAX_EXTRA_MS_PER_S, "met" if ok else "missed"))
    verdicts.append(("idle CPU", ok))

    rows.append(("close click to exit", fmt(col(A, "close_ms"), "ms"), fmt(col(B, "close_ms"), "ms"),
                 "%.2fx" % ratio("close_ms"), "-", "-"))

    rows.append(("test host: exec to window mapped", fmt(col(H, "host_startup_ms"), "ms"), "-", "-", "-", "-"))
    rows.append(("test host: exec to first message", fmt(col(H, "first_send_ms"), "ms"), "-", "-", "-", "-"))

    extra = [r["drag_messages"] - r["drag_steps"] for r in H]
    ok = all(e <= DRAG_MAX_EXTRA_MESSAGES for e in extra) and all(r["drag_steps"] > 0 for r in H)
    rows.append(("test host: messages for a drag over n steps",
                 "n = %d..%d; messages - n = %d..%d" % (min(col(H, "drag_steps")), max(col(H, "drag_steps")),
                                                         min(extra), max(extra)),
                 "-", "-", "<= n + %d" % DRAG_MAX_EXTRA_MESSAGES, "met" if ok else "missed"))
    verdicts.append(("slider drag", ok))

    out = []
    out.append("| figure | program, median (min..max) | floor, median (min..max) | program/floor | target | verdict |")
    out.append("| --- | --- | --- | --- | --- | --- |")
    for row in rows:
        out.append("| " + " | ".join(row) + " |")
    out.append("")
    out.append("%d pairs; window polling: xdotool search --onlyvisible, back to back, one query every "
               "%.1f ms (median), so start-up is late by up to that much for both."
               % (len(A), statistics.median(col(A, "poll_ms") + col(B, "poll_ms"))))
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
    args = parser.parse_args()

    build_dir = os.path.abspath(args.build_dir)
    missing = [t for t in ("Xvfb", "xdotool", "xwininfo") if shutil.which(t) is None]
    missing += [t for t in (IMPORT,) if not os.access(t, os.X_OK)]
    missing += [os.path.join(build_dir, e) for e in (PROGRAM, TESTHOST, FLOOR)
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
            a = measure_window_app(build_dir, PROGRAM, PROGRAM_TITLE, args.font_dir)
            results["program"].append(a)
            b = measure_window_app(build_dir, FLOOR, FLOOR_TITLE, args.font_dir)
            results["floor"].append(b)
            h = measure_testhost(build_dir, targets[i % len(targets)])
            results["testhost"].append(h)
            print("pair %2d: paint %.1f / %.1f ms, start-up %.1f / %.1f ms, VmHWM %d / %d KiB, idle %.2f / %.2f ms/s, "
                  "close %.1f / %.1f ms; first message %.1f ms, drag %d steps -> %d messages"
                  % (i + 1, a["paint_ms"], b["paint_ms"], a["startup_ms"], b["startup_ms"], a["hwm_kib"], b["hwm_kib"],
                     a["idle_ms_per_s"], b["idle_ms_per_s"], a["close_ms"], b["close_ms"],
                     h["first_send_ms"], h["drag_steps"], h["drag_messages"]), file=sys.stderr, flush=True)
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
