"""The application shell: the window, the single instance, ending and saving.

    python3 tests/e2e/shell.py <build-dir>
"""

import os
import signal
import time

from x11session import (BACKGROUND, PANEL_H, PANEL_ORIGIN, PANEL_W, SCREEN_H, SCREEN_W, WINDOW_TITLE, Image,
                        X11Session, centre, check, colour_close, hexcolour, native_only, read_settings, run,
                        screen_pixel)

SIGNALS = "it ends the program with POSIX signals, which a Windows program does not receive"

DEFAULT_SETTINGS = [("VolumeMix", "0"), ("VolumeCh1", "0"), ("VolumeCh2", "0"), ("StereoMode", "1")]
FRAME = (0xD3, 0xD3, 0xD3)  # light grey
# A property the test sets on the window to mark a moment among its changes.
TEST_MARK = "TAVRIN_TEST_MARK"


def window_is_the_panel_centred_and_fixed_in_size(build_dir):
    with X11Session(build_dir) as s:
        app = s.start(s.program)
        w = s.wait_window(app)

        names = s.x("xprop", "-id", w.wid, "WM_NAME", "_NET_WM_NAME", check_rc=False)
        check('WM_NAME(UTF8_STRING) = "%s"' % WINDOW_TITLE in names or
              'WM_NAME(STRING) = "%s"' % WINDOW_TITLE in names, "window title not set: " + names)

        check((w.width, w.height) == (PANEL_W + 2, PANEL_H + 28),
              "outer window is %dx%d, expected %dx%d (panel, 1 px frame, 26 px title bar)"
              % (w.width, w.height, PANEL_W + 2, PANEL_H + 28))
        check(abs(w.x - (SCREEN_W - w.width) // 2) <= 1 and abs(w.y - (SCREEN_H - w.height) // 2) <= 1,
              "window at %d,%d is not centred on the %dx%d screen" % (w.x, w.y, SCREEN_W, SCREEN_H))

        # The panel fills exactly 600 x 400 inside the frame: its corners show
        # the background, the frame lies just outside them.
        image = Image(s.screenshot("window"))
        px = lambda x, y: image.pixel(w.x + x, w.y + y)
        for x, y, colour, what in [
                (1, 27, BACKGROUND, "panel top-left"), (600, 27, BACKGROUND, "panel top-right"),
                (1, 426, BACKGROUND, "panel bottom-left"), (600, 426, BACKGROUND, "panel bottom-right"),
                (0, 200, FRAME, "left frame"), (601, 200, FRAME, "right frame"), (300, 427, FRAME, "bottom frame")]:
            check(colour_close(px(x, y), colour, 16), "%s at window (%d, %d) is %s, expected %s"
                  % (what, x, y, hexcolour(px(x, y)), hexcolour(colour)))

        # The window manager is told the size cannot change: minimum = maximum.
        # It still is after an idle spell and a repaint: the framework makes a
        # new image to paint into then. Nor is the window placed again then (a
        # window manager may take that for a request to be placed anew: sway
        # centres a floating window on each), which would write the hints again.
        # Wine's driver writes the hints on its own terms. A property of the
        # test's own, set on the window once the repaint is on the screen, marks
        # the end of what is counted: the server reports changes in order.
        hints_written = None
        if not s.windows:
            s.x("xprop", "-id", w.wid, "-f", TEST_MARK, "8s", "-set", TEST_MARK, "before")
            hints_written = s.start("xprop", "-spy", "-id", w.wid, "WM_NORMAL_HINTS", TEST_MARK)
        size = "%d by %d" % (w.width, w.height)
        for when in ("at start", "after an idle spell and a repaint"):
            if when != "at start":
                if hints_written is not None:
                    hints_written.wait_line(r'%s\(STRING\) = "before"' % TEST_MARK)
                refresh = w.panel_to_screen(*centre("refresh"))
                before = screen_pixel(s.display, *refresh)
                time.sleep(4)
                s.move(*refresh)
                s.wait_screen(w, lambda image: [] if image.pixel(*refresh) != before else ["no hover look"],
                              name="hover")
            deadline = time.monotonic() + 3
            while True:
                hints = s.x("xprop", "-id", w.wid, "WM_NORMAL_HINTS")
                if "minimum size: " + size in hints and "maximum size: " + size in hints:
                    break
                check(time.monotonic() < deadline, "%s, WM_NORMAL_HINTS do not fix the size at %s (window can be "
                      "resized):\n%s" % (when, size, hints.strip()))
                time.sleep(0.1)
        if hints_written is not None:
            s.x("xprop", "-id", w.wid, "-f", TEST_MARK, "8s", "-set", TEST_MARK, "after")
            hints_written.wait_line(r'%s\(STRING\) = "after"' % TEST_MARK)
            writes = [line for line in hints_written.output() if line.startswith("WM_NORMAL_HINTS")]
            check(len(writes) == 1, "the window was placed again after an idle spell and a repaint: %d further "
                  "writes of its size hints" % (len(writes) - 1))


def window_offers_no_maximise(build_dir):
    with X11Session(build_dir) as s:
        s.start_desktop()
        app = s.start(s.program)
        w = s.wait_window(app)
        placed = (w.x, w.y, w.width, w.height)

        # The title bar's buttons sit at its right end: the framework draws its
        # maximise button as a green glyph beside the red close one.
        image = Image(s.screenshot("title-bar"))
        w.close_button_centre(image)
        green = [(wx, wy) for wy in range(1, PANEL_ORIGIN[1]) for wx in range(w.width - 120, w.width)
                 if (lambda r, g, b: g - r >= 40 and g - b >= 40)(*image.pixel(w.x + wx, w.y + wy))]
        check(len(green) < 5, "a maximise button (green glyph) in the title bar, e.g. at window %s" % (green[:1],))

        actions = s.x("xprop", "-id", w.wid, "_NET_WM_ALLOWED_ACTIONS")
        check("_NET_WM_ACTION_MAXIMIZE" not in actions, "the window manager offers to maximise:\n" + actions.strip())

        def double_click_title_bar():
            s.move(w.x + 100, w.y + PANEL_ORIGIN[1] // 2)
            s.x("xdotool", "click", "--repeat", "2", "--delay", "80", "1")

        for what, attempt in [("a double-click on the title bar", double_click_title_bar),
                              ("the window manager's maximise",
                               lambda: w.request_state("MAXIMIZED_VERT", "MAXIMIZED_HORZ"))]:
            attempt()
            time.sleep(1)  # a change would have come by now
            w.refresh_geometry()
            check((w.x, w.y, w.width, w.height) == placed,
                  "%s changed the window from %s to %s" % (what, placed, (w.x, w.y, w.width, w.height)))


def second_start_ends_at_once_without_window_or_writes(build_dir):
    with X11Session(build_dir) as s:
        # An incomplete settings file: any instance that ended normally would
        # complete and rewrite it.
        os.makedirs(os.path.dirname(s.settings_file))
        original = '<?xml version="1.0"?><PROPERTIES><VALUE name="VolumeMix" val="4"/></PROPERTIES>\n'
        with open(s.settings_file, "w") as f:
            f.write(original)
        before = os.stat(s.settings_file).st_mtime_ns

        first = s.start(s.program)
        s.wait_window(first)
        started = time.monotonic()
        second = s.start(s.program)
        while second.running():  # watched the whole time, so a window shown briefly is seen
            ids = s.visible_windows()
            check(len(ids) == 1, "windows titled %r while the second start runs: %s" % (WINDOW_TITLE, ids))
            check(time.monotonic() - started < 5, "the second start still runs 5 s later")
            time.sleep(0.05)
        code = second.wait_exit(1)
        check(code == 0, "second start ended with exit code %d, expected 0" % code)
        print("  second start ended after %.1f s" % (time.monotonic() - started))
        time.sleep(0.5)
        check(len(s.visible_windows()) == 1, "a second window appeared")
        check(first.running(), "the first instance ended when the second started")
        with open(s.settings_file) as f:
            check(f.read() == original and os.stat(s.settings_file).st_mtime_ns == before,
                  "the second start wrote the settings file")


def close_button_ends_with_zero_and_saves(build_dir):
    with X11Session(build_dir) as s:
        app = s.start(s.program)
        w = s.wait_window(app)
        time.sleep(1)
        check(not os.path.exists(s.settings_file), "settings file written while the program runs")
        w.click_close_button()
        code = app.wait_exit(10)
        check(code == 0, "closing with the title bar's close button gave exit code %d" % code)
        s.wait_no_window(5)
        check(os.path.exists(s.settings_file), "no settings file after closing")
        entries = read_settings(s.settings_file)
        check(entries == DEFAULT_SETTINGS, "settings file holds %s, expected %s" % (entries, DEFAULT_SETTINGS))


@native_only(SIGNALS)
def termination_signals_end_with_zero_and_save(build_dir):
    # The test host, so a value can be changed before the signal: Split mode.
    for sig in (signal.SIGTERM, signal.SIGHUP, signal.SIGINT):
        name = signal.Signals(sig).name
        print("  " + name, flush=True)
        with X11Session(build_dir) as s:
            ports = s.write_file("ports.txt", "TAVRIN USB MIDI\n")
            app = s.start(s.testhost, "--ports-file", ports)
            w = s.wait_window(app)
            app.wait_line(r"open 1 TAVRIN USB MIDI")

            # A change of mode that only the end of the run can have saved: should
            # the store's own save (3 s after a change) have come first on a slow
            # machine, the mode is changed again.
            for attempt in range(5):
                split = attempt % 2 == 0
                sent = len(app.settle(quiet=0.2))
                w.click_panel(*centre("split" if split else "stereo"))
                app.wait_line(r"send B0 06 01" if split else r"send B0 62 09", start=sent)
                mode = "0" if split else "1"
                on_disk = dict(read_settings(s.settings_file)) if os.path.exists(s.settings_file) else {}
                if on_disk.get("StereoMode") != mode:
                    break
            check(on_disk.get("StereoMode") != mode, "every change was saved before the signal could be sent")

            app.signal(sig)
            code = app.wait_exit(10)
            check(code == 0, "%s gave exit code %d, expected 0" % (name, code))
            check(app.output()[-1] == "close TAVRIN USB MIDI",
                  "after %s the port was not closed last: %s" % (name, app.output()[-3:]))
            entries = read_settings(s.settings_file)
            expected = [("VolumeMix", "0"), ("VolumeCh1", "0"), ("VolumeCh2", "0"), ("StereoMode", mode)]
            check(entries == expected, "after %s the settings file holds %s, expected %s" % (name, entries, expected))


@native_only(SIGNALS)
def unchanged_values_leave_the_settings_file_alone(build_dir):
    with X11Session(build_dir) as s:
        os.makedirs(os.path.dirname(s.settings_file))
        # The same values the program holds, in a layout it would not write.
        original = ('<PROPERTIES><VALUE name="VolumeMix" val="3"/><VALUE name="VolumeCh1" val="5"/>'
                    '<VALUE name="VolumeCh2" val="7"/><VALUE name="StereoMode" val="0"/></PROPERTIES>')
        with open(s.settings_file, "w") as f:
            f.write(original)
        app = s.start(s.program)
        s.wait_window(app)
        app.signal(signal.SIGTERM)
        check(app.wait_exit(10) == 0, "SIGTERM gave a non-zero exit code")
        with open(s.settings_file) as f:
            check(f.read() == original, "settings file rewritten though no value changed")


@native_only(SIGNALS)
def junk_arguments_change_nothing(build_dir):
    shots = []
    # (--help and --version are the program's own options, and print instead.)
    for args in ([], ["--ports-file", "ports.txt", "--busy", "TAVRIN USB MIDI", "--helps", "-v", "--",
                      "\u00fcn\u00efc\u00f6d\u00e9", "", "--no-such-option=1"]):
        with X11Session(build_dir) as s:
            # The test host's option would connect to this port; the program
            # must not.
            s.write_file("ports.txt", "TAVRIN USB MIDI\n")
            app = s.start(s.program, *args)
            w = s.wait_window(app)
            time.sleep(1)  # any connection would come from the message loop
            crop = s.path("window.png")
            w.crop(s.screenshot("junk"), crop)
            image = Image(crop)
            shots.append(((w.x, w.y, w.width, w.height), image.pixels))
            check(app.running(), "program ended with arguments %r" % args)
            app.signal(signal.SIGTERM)
            check(app.wait_exit(10) == 0, "non-zero exit code with arguments %r" % args)
            check(app.output() == [], "program printed on stdout: %r" % app.output())
            entries = read_settings(s.settings_file)
            check(entries == DEFAULT_SETTINGS, "with arguments %r the settings file holds %s" % (args, entries))
    check(shots[0][0] == shots[1][0], "window geometry %s with junk arguments, %s without"
          % (shots[1][0], shots[0][0]))
    check(shots[0][1] == shots[1][1], "the window looks different with junk arguments")


if __name__ == "__main__":
    run(window_is_the_panel_centred_and_fixed_in_size,
        window_offers_no_maximise,
        second_start_ends_at_once_without_window_or_writes,
        close_button_ends_with_zero_and_saves,
        termination_signals_end_with_zero_and_save,
        unchanged_values_leave_the_settings_file_alone,
        junk_arguments_change_nothing)
