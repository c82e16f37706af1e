"""Starting: without an X display, and the one-instance lock across users.

    python3 tests/e2e/startup.py <build-dir>
"""

import os
import re
import shutil
import signal
import stat
import subprocess
import time

from x11session import INSTANCE_LOCK, Failure, Skip, X11Session, check, run

# A debug build of the framework prints its version first, from a static initialiser.
FRAMEWORK_BANNER = re.compile(r"JUCE v[0-9.]+")

# Users other than root, by number alone: the machine need not know them.
ROOT, USER_A, USER_B = 0, 64201, 64202
ANOTHER_USERS_NOTIFICATION = ("notify Tavrin Lumbrook is open for another user"
                              " | Only one panel runs on this machine at a time.")
ANOTHER_USERS_PANEL = "tavrin-lumbrook: Tavrin Lumbrook is open for another user of this machine; only one panel runs at a time"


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


# ----------------------------------------------------------------------------
def need_other_users():
    if os.geteuid() != 0:
        raise Skip("starting the program as other users takes root")
    if shutil.which("setpriv") is None:
        raise Skip("missing tools: setpriv")


def start_as(s, uid, executable, umask="022"):
    """Starts the executable as that user, with a home and settings folder of its
    own and the umask given."""
    return s.start(*as_user(s, uid, executable, umask=umask))


# A session bus that any user may reach (the test users have no account a
# bus of their own could be started for).
OPEN_SESSION_BUS = """<busconfig>
  <type>session</type>
  <listen>unix:tmpdir=/tmp</listen>
  <auth>ANONYMOUS</auth>
  <allow_anonymous/>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/><allow eavesdrop="true"/>
    <allow receive_sender="*"/><allow own="*"/>
  </policy>
</busconfig>
"""


def start_with_notifications(s, uid, executable):
    """Starts the executable as start_as() does, on a session bus of its own on
    which tavrin-fake-notifications answers as a desktop's notification service
    and prints what it was asked to show."""
    conf = s.write_file("session-bus.conf", OPEN_SESSION_BUS)
    service = os.path.join(s.build_dir, "tavrin-fake-notifications")
    return s.start("dbus-run-session", "--config-file=" + conf, "--", *as_user(s, uid, service, executable))


def as_user(s, uid, executable, *args, umask="022"):
    home = s.path("user-%d" % uid)
    if not os.path.isdir(home):
        os.mkdir(home)
        os.chown(home, uid, uid)
    argv = ["env", "HOME=" + home, "XDG_CONFIG_HOME=" + os.path.join(home, "config"),
            "sh", "-c", 'umask %s && exec "$0" "$@"' % umask, executable] + list(args)
    if uid != ROOT:
        argv = ["setpriv", "--reuid=%d" % uid, "--regid=%d" % uid, "--clear-groups"] + argv
    return argv


def one_instance_whoever_starts_it(build_dir):
    need_other_users()
    if shutil.which("dbus-run-session") is None or not os.access(
            os.path.join(build_dir, "tavrin-fake-notifications"), os.X_OK):
        raise Skip("missing tools: dbus-run-session, or tavrin-fake-notifications not built")
    # (the user who makes the lock file under a narrow umask, another user)
    for maker, other in ((ROOT, USER_A), (USER_A, USER_B)):
        print("  file made by uid %d, then uid %d" % (maker, other), flush=True)
        with X11Session(build_dir) as s:
            os.chmod(s.tmp, 0o711)  # each user's folder lies inside
            remove_lock_file()
            try:
                first = start_as(s, maker, s.program, umask="077")
                s.wait_window(first)
                first.signal(signal.SIGTERM)
                check(first.wait_exit(10) == 0, "the first run did not end with 0")
                info = os.stat(INSTANCE_LOCK)
                check(info.st_uid == maker and stat.S_IMODE(info.st_mode) == 0o644,
                      "lock file of uid %d with mode %o, expected uid %d and 644"
                      % (info.st_uid, stat.S_IMODE(info.st_mode), maker))

                running = start_as(s, other, s.program)
                s.wait_window(running)
                for uid in (other, maker):
                    started = time.monotonic()
                    # On a session bus with a desktop's notification service.
                    again = start_with_notifications(s, uid, s.program)
                    code = again.wait_exit(10)
                    check(code == 0, "a start by uid %d while uid %d's runs ended with %d" % (uid, other, code))
                    # The same user's start brings the panel forward silently; another's says why
                    # nothing opens, on standard error and as a notification naming no one.
                    said = [line for line in stderr_lines(again.stderr_text()) if not line.startswith("dbus-daemon")]
                    expected = [] if uid == other else [ANOTHER_USERS_PANEL]
                    check(said == expected, "a start by uid %d while uid %d's runs said %s, expected %s"
                          % (uid, other, said, expected))
                    notified = [line for line in again.output() if line.startswith("notify ")]
                    expected = [] if uid == other else [ANOTHER_USERS_NOTIFICATION]
                    check(notified == expected, "a start by uid %d while uid %d's runs notified %s, expected %s"
                          % (uid, other, notified, expected))
                    print("    uid %d's start ended after %.1f s" % (uid, time.monotonic() - started), flush=True)
                check(len(s.visible_windows()) == 1, "more than one window")
                check(running.running(), "uid %d's instance ended" % other)
            finally:
                for app in s.apps:
                    app.stop()
                remove_lock_file()


def a_lock_nobody_else_can_take_lets_no_start_through(build_dir):
    need_other_users()
    with X11Session(build_dir) as s:
        os.chmod(s.tmp, 0o711)
        remove_lock_file()
        try:
            fd = os.open(INSTANCE_LOCK, os.O_WRONLY | os.O_CREAT | os.O_EXCL, 0o600)
            os.close(fd)
            os.chmod(INSTANCE_LOCK, 0o600)  # whatever the umask
            app = start_as(s, USER_A, s.program)
            code = app.wait_exit(10)
            lines = stderr_lines(app.stderr_text())
            check(code == 1, "the start ended with %d, expected 1; stderr:\n%s" % (code, app.stderr_text()))
            check(len(lines) == 1 and INSTANCE_LOCK in lines[0],
                  "stderr is not one line naming %s:\n%s" % (INSTANCE_LOCK, app.stderr_text()))
            check(not s.visible_windows(), "a window was shown")
            check(not os.path.exists(s.path("user-%d" % USER_A, "config")), "the start made a settings folder")
        finally:
            remove_lock_file()


if __name__ == "__main__":
    run(no_display_gives_one_line_and_exit_1,
        one_instance_whoever_starts_it,
        a_lock_nobody_else_can_take_lets_no_start_through)
