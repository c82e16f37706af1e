"""Starting without an X display.

    python3 tests/e2e/startup.py <build-dir>
"""

import os
import re
import signal
import subprocess

from x11session import INSTANCE_LOCK, Failure, X11Session, check, run

# A debug build of the framework prints its version first, from a static initialiser.
FRAMEWORK_BANNER = re.compile(r"JUCE v[0-9.]+")


def stderr_lines(text):
    return [line for line in text.splitlines() if not FRAMEWORK_BANNER.fullmatch(line)]


def remove_lock_file():
    """Only while no instance runs (X11Session waits for that)."""
    if os.path.lexists(INSTANCE_LOCK):
        os.unlink(INSTANCE_LOCK)


def display_without_server():
    for n in range(700, 1000):
        if not os.path.exists("/tmp/.X11-unix/X%d" % n) and not os.path.exists("/tmp/.X%d-lock" % n):
            return ":%d" % n
    raise Failure("no free X display number")


def no_display_gives_one_line_and_exit_1(build_dir):
    for executable in ("program", "testhost"):
        for display in (None, display_without_server()):
            what = "%s with DISPLAY %s" % (executable, display or "unset")
            print("  " + what, flush=True)
            with X11Session(build_dir) as s:
                path = getattr(s, executable)
                env = dict(s.env)
                del env["DISPLAY"]
                if display:
                    env["DISPLAY"] = display
                # The check comes before the lock: the file is not even made.
                remove_lock_file()

                done = subprocess.run([path], env=env, cwd=s.tmp, stdin=subprocess.DEVNULL, capture_output=True,
                                      text=True, timeout=30)
                lines = stderr_lines(done.stderr)
                check(done.returncode == 1, "%s: exit code %d, expected 1; stderr:\n%s"
                      % (what, done.returncode, done.stderr[-2000:]))
                check(len(lines) == 1, "%s: %d lines on stderr, expected one:\n%s" % (what, len(lines), done.stderr))
                named = '"%s"' % display if display else "DISPLAY is not set"
                check(named in lines[0] and "XWayland" in lines[0],
                      "%s: the line does not name %s and XWayland: %s" % (what, named, lines[0]))
                check(done.stdout == "", "%s: printed on stdout: %r" % (what, done.stdout))
                written = [os.path.join(d, f) for d in ("home", "config") for f in os.listdir(s.path(d))]
                check(written == [], "%s wrote %s" % (what, written))
                check(not os.path.lexists(INSTANCE_LOCK), "%s made the lock file" % what)

                # Nothing left behind: a start with the display shows its window.
                app = s.start(path)
                s.wait_window(app)
                app.signal(signal.SIGTERM)
                check(app.wait_exit(10) == 0, "%s: the start with a display did not end with 0" % executable)


if __name__ == "__main__":
    run(no_display_gives_one_line_and_exit_1)
