"""The Windows program under Wine: it starts and shows its window, a second copy
ends at once, and closing the window or logging off ends the program and writes
the settings into the roaming application-data folder.

    python3 tests/windows/smoke.py <build-windows>

Runs in the Wine prefix named by $WINEPREFIX, with Wine's server already running
(scripts/windows-test.sh starts it). The display is the harness's own Xvfb, with a
window manager: without one, Wine waits seconds for each window to be withdrawn.
"""

import os
import shutil
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "e2e"))

from x11session import CONVERT, IMPORT, Failure, Skip, X11Session, check, read_settings, run  # noqa: E402

DEFAULT_SETTINGS = [("VolumeMix", "0"), ("VolumeCh1", "0"), ("VolumeCh2", "0"), ("StereoMode", "1")]


class WineSession(X11Session):
    """A session whose program is the Windows .exe, started through Wine."""

    @property
    def program(self):
        return os.path.join(self.build_dir, "tavrin-lumbrook.exe")

    def _check_ready(self):
        missing = [t for t in ("wine", "winepath", "openbox", "Xvfb", "xdotool", "xwininfo") if shutil.which(t) is None]
        missing += [t for t in (IMPORT, CONVERT) if not os.access(t, os.X_OK)]
        if missing:
            raise Skip("missing tools: " + ", ".join(missing))
        if not os.environ.get("WINEPREFIX"):
            raise Skip("WINEPREFIX is not set")
        check(os.path.isfile(self.program), "not built: " + self.program)

    def _start_xvfb(self):
        super()._start_xvfb()
        self.start("openbox")

    def start_program(self):
        # Wine's helper processes outlive the program; given our pipe, they would
        # keep it open. The program writes nothing we read, so its output goes to a file.
        log = self.path("wine-%d.log" % len(self.apps))
        return self.start("sh", "-c", 'exec wine "$0" >"$1" 2>&1', self.program, log)

    def wine_path(self, variable):
        """A Windows folder named by an environment variable, as a path on this machine."""
        # The session's first Wine command, on a display Wine has not met yet,
        # has once ended with 1 and said nothing, in a fresh-clone run of the whole
        # suite (the same session run again at once passed): it is asked again.
        for attempt in range(3):
            try:
                windows = self.x("wine", "cmd", "/c", "echo %" + variable + "%", timeout=60).strip()
                break
            except Failure:
                if attempt == 2:
                    raise
                time.sleep(1)
        return self.x("winepath", "-u", windows, timeout=60).strip()

    def fresh_settings_file(self):
        """The user's settings file in the roaming folder, removed with its folder."""
        folder = os.path.join(self.wine_path("APPDATA"), "Dunmorvel")
        shutil.rmtree(folder, ignore_errors=True)
        return os.path.join(folder, "DunmorvelTavrin.settings")


def check_default_settings(settings, after):
    check(os.path.isfile(settings), "no settings file %s: %s" % (after, settings))
    entries = read_settings(settings)
    check(entries == DEFAULT_SETTINGS, "settings file holds %s %s, expected %s" % (entries, after, DEFAULT_SETTINGS))


def start_second_start_and_close(build_dir):
    with WineSession(build_dir) as s:
        settings = s.fresh_settings_file()
        first = s.start_program()
        window = s.wait_window(first, timeout=60)

        second = s.start_program()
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
    with WineSession(build_dir) as s:
        settings = s.fresh_settings_file()
        app = s.start_program()
        s.wait_window(app, timeout=60)

        # Wine asks every window whether the session may end, tells them it ends,
        # then ends their processes, as Windows does at log-off.
        s.x("wineboot", "--end-session", timeout=60)
        app.wait_exit(20)
        s.wait_no_window()
        check_default_settings(settings, "after the log-off")


if __name__ == "__main__":
    run(start_second_start_and_close, log_off_writes_the_settings)
