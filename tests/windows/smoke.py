"""The Windows program under Wine: it starts and shows its window, a second copy
ends at once, and closing the window or logging off ends the program and writes
the settings into the roaming application-data folder.

    python3 tests/windows/smoke.py <build-windows>

Runs in the Wine prefix named by $WINEPREFIX, with Wine's server already running
(scripts/windows-test.sh starts it), through the end-to-end tests' harness, which
gives the session a display with a window manager.
"""

import os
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


if __name__ == "__main__":
    run(start_second_start_and_close, log_off_writes_the_settings)
