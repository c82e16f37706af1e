"""The Windows program under Wine: it starts and shows its window, a second copy
ends at once, and closing the window or logging off ends the program and writes
the settings into the roaming application-data folder. The modes without a
window ask for the console of the process that started them; the panel does not.

    python3 tests/windows/smoke.py <build-windows>

Runs in the Wine prefix named by $WINEPREFIX, with Wine's server already running
(scripts/windows-test.sh starts it), through the end-to-end tests' harness, which
gives the session a display with a window manager.
"""

import os
import re
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "e2e"))

from x11session import X11Session, check, read_settings, run  # noqa: E402

DEFAULT_SETTINGS = [("VolumeMix", "0"), ("VolumeCh1", "0"), ("VolumeCh2", "0"), ("StereoMode", "1")]


def check_default_settings(settings, after):
    check(os.path.isfile(settings), "no settings file %s: %s" % (after, settings))
    entries = read_settings(settings)
    check(entries == DEFAULT_SETTINGS, "settings file holds %s %s, expected %s" % (entries, after, DEFAULT_SETTINGS))


def start_second_start_and_close(build_dir):
    with X11Session(build_dir) as s:
        settings = s.settings_file
        first = s.start(s.program)
        window = s.wait_window(first, timeout=60)

        second = s.start(s.program)
        check(second.wait_exit(30) == 0, "the second copy ended with code %s" % second.proc.returncode)
        check(len(s.visible_windows()) == 1, "the second copy showed a window")
        check(first.running(), "the first copy ended when the second started")
        check(not os.path.exists(settings), "a settings file was written while the first copy runs")

        window.click_close_button()
        code = first.wait_exit(20)
        check(code == 0, "the program ended with code %s after its close button" % code)
        s.wait_no_window()
        check_default_settings(settings, "after the close button")


def log_off_writes_the_settings(build_dir):
    with X11Session(build_dir) as s:
        settings = s.settings_file
        app = s.start(s.program)
        s.wait_window(app, timeout=60)

        # Wine asks every window whether the session may end, tells them it ends,
        # then ends their processes, as Windows does at log-off.
        s.x("wineboot", "--end-session", timeout=60)
        app.wait_exit(20)
        s.wait_no_window()
        check_default_settings(settings, "after the log-off")


# Wine's console trace of the call, with ATTACH_PARENT_PROCESS.
ASKS_FOR_PARENT_CONSOLE = re.compile(r"trace:console:AttachConsole \(ffffffff\)")


def modes_ask_for_the_parent_console_and_the_panel_does_not(build_dir):
    # Under Wine a GUI program's standard streams are the Unix ones whether it
    # joins a console or not, so what a Windows console would show cannot be
    # seen here: Wine's trace shows whether it asks, and the lines still come.
    cases = [
        (["--version"], 0, r"^Tavrin Lumbrook \d"),
        (["--help"], 0, r"^Usage: "),
        (["--apply"], 3, None),  # no MIDI ports under Wine here
        (["--apply", "--background"], 2, None),
    ]
    saved = os.environ.get("WINEDEBUG")
    os.environ["WINEDEBUG"] = "+console"
    try:
        with X11Session(build_dir) as s:
            for args, status, first_line in cases:
                app = s.start(s.program, *args)
                code = app.wait_exit(60)
                check(code == status, "%s ended with %s, expected %d" % (" ".join(args), code, status))
                check(ASKS_FOR_PARENT_CONSOLE.search(app.stderr_text()),
                      "%s did not ask for its parent's console" % " ".join(args))
                if first_line is not None:
                    lines = app.output()
                    check(lines and re.match(first_line, lines[0]),
                          "%s printed %r, expected a first line like %r" % (" ".join(args), lines[:1], first_line))

            panel = s.start(s.program)
            window = s.wait_window(panel, timeout=60)
            window.click_close_button()
            check(panel.wait_exit(20) == 0, "the panel did not end with 0 after its close button")
            check(not ASKS_FOR_PARENT_CONSOLE.search(panel.stderr_text()), "the panel asked for a console")
    finally:
        if saved is None:
            del os.environ["WINEDEBUG"]
        else:
            os.environ["WINEDEBUG"] = saved


if __name__ == "__main__":
    run(start_second_start_and_close, log_off_writes_the_settings,
        modes_ask_for_the_parent_console_and_the_panel_does_not)
