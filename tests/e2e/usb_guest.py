"""The program against the amplifier as a real USB MIDI device of the test
guest's kernel (tests/e2e/usb_amplifier.py): what the amplifier's MIDI input
receives, byte for byte, from the panel, --apply and --background, as it is
there at the start, switched off and on, held by another program, beside a
second amplifier, with two users' --background, with the lock folder on btrfs,
with a broken settings file and with a sequencer the user may not open yet.
ctest's guest.e2e.usb boots the guest and runs all its cases there:

    tests/guest/run-in-guest.sh build/tests/guest/guest-usb python3 tests/e2e/usb_guest.py build [CASE...]

Each CASE, a key from CASES below or a case's name, runs that case alone; with
none, all run. Each case prints its time.

The users' copies need /dev/snd/seq alone: the sequencer's kernel client opens
the amplifier's raw MIDI device itself.
"""

import contextlib
import functools
import os
import pwd
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time

from modes import settings_xml, start_headless, stderr_lines, write_settings
from sequencer import status_band
import usb_amplifier
from usb_amplifier import UsbAmplifier, message_bytes, messages
import x11session
from x11session import (SETTINGS_FOLDER, SETTINGS_NAME, Failure, Skip, X11Session, check, run,
                        split_state, stereo_state)

SEQUENCER = "/dev/snd/seq"
# From the port's appearance: the panel's settle time and a listing, on the
# emulated CPU; far more than either takes.
MOST_REACTION_S = 5.0
# After what should have come (or nothing), the time nothing more may come in:
# a second sender would have sent within it.
QUIET_S = 2.5
# A port that could not be opened is tried again each second while it is listed.
MOST_RETRY_S = 5.0
PROGRAM_PREFIX = "tavrin-lumbrook: "


def start_panel(s):
    panel = s.start(s.program)
    return panel, s.wait_window(panel)


def stop(app, who):
    app.signal(signal.SIGTERM)
    status = app.wait_exit(15)
    check(status == 0, "%s ended with %d on SIGTERM:\n%s" % (who, status, app.stderr_text()))


def apply_once(s, amplifier, state):
    app = start_headless(s, True, "--apply")
    status = app.wait_exit(30)
    check(status == 0 and stderr_lines(app) == [],
          "--apply ended with %d, saying %r" % (status, stderr_lines(app)))
    amplifier.expect("--apply", state, quiet=QUIET_S)


def whole_states(data, states):
    """The names of the whole states (name -> test host lines) whose bytes,
    one after another, make up `data`; None where no such sequence does, so
    that something in it is not a whole state: one cut short, or two interleaved."""
    found = {0: []}
    for i in range(len(data) + 1):
        if i not in found:
            continue
        for name, lines in states.items():
            want = message_bytes(lines)
            if data[i:i + len(want)] == want and i + len(want) not in found:
                found[i + len(want)] = found[i] + [name]
    return found.get(len(data))


def seen_line(app, text, timeout):
    """Waits for a stderr line of the program's that contains `text`; returns
    whether one came."""
    deadline = time.monotonic() + timeout
    while not any(text in line for line in stderr_lines(app)):
        if time.monotonic() > deadline or not app.running():
            return any(text in line for line in stderr_lines(app))
        time.sleep(0.1)
    return True


# -- users ------------------------------------------------------------------------
class User:
    """A user of the guest (which forgets it at power-off), with folders of its
    own and its stored settings."""

    def __init__(self, name, settings):
        if subprocess.run(["getent", "passwd", name], capture_output=True).returncode != 0:
            done = subprocess.run(["useradd", "--create-home", "--user-group", "--shell", "/bin/sh", name],
                                  capture_output=True, text=True, timeout=30)
            check(done.returncode == 0, "useradd %s failed: %s" % (name, done.stderr.strip()))
        entry = pwd.getpwnam(name)
        self.name, self.uid, self.gid = name, entry.pw_uid, entry.pw_gid
        home = entry.pw_dir
        self.env = {"PATH": "/usr/local/bin:/usr/bin:/bin", "LANG": "C.UTF-8", "USER": name, "LOGNAME": name,
                    "HOME": home, "XDG_CONFIG_HOME": os.path.join(home, ".config"),
                    "XDG_CONFIG_DIRS": os.path.join(home, "xdg"),
                    "XDG_RUNTIME_DIR": "/run/user/%d" % self.uid}
        folder = os.path.join(self.env["XDG_CONFIG_HOME"], SETTINGS_FOLDER)
        for path, mode in ((home, 0o755), (self.env["XDG_CONFIG_HOME"], 0o700), (folder, 0o700),
                           (self.env["XDG_CONFIG_DIRS"], 0o755), ("/run/user", 0o755),
                           (self.env["XDG_RUNTIME_DIR"], 0o700)):
            os.makedirs(path, exist_ok=True)
            os.chmod(path, mode)
            if path != "/run/user":
                os.chown(path, self.uid, self.gid)
        settings_file = os.path.join(folder, SETTINGS_NAME)
        with open(settings_file, "w") as f:
            f.write(settings)
        os.chown(settings_file, self.uid, self.gid)

    def start(self, s, *args):
        """The program as this user, in the session (which ends it)."""
        saved = s.env
        s.env = self.env
        try:
            return s.start("setpriv", "--reuid=%d" % self.uid, "--regid=%d" % self.gid, "--init-groups", "--",
                           s.program, *args)
        finally:
            s.env = saved


@contextlib.contextmanager
def sequencer_mode(mode):
    """/dev/snd/seq with the given permissions (the guest has no udev to set
    them; the kernel makes it root's alone), and as it was afterwards."""
    old = os.stat(SEQUENCER).st_mode & 0o777
    os.chmod(SEQUENCER, mode)
    try:
        yield
    finally:
        os.chmod(SEQUENCER, old)


@contextlib.contextmanager
def btrfs_at_var_tmp():
    """A btrfs subvolume, from an image on a loop device, mounted on /var/tmp,
    where the program's instance lock lives. A file's device number on a
    subvolume is the subvolume's, not the one /proc/locks names."""
    # Never over this machine's own /var/tmp.
    usb_amplifier.prepare()
    missing = [tool for tool in ("mkfs.btrfs", "btrfs") if shutil.which(tool) is None]
    if missing:
        raise Skip("missing tools: %s (package btrfs-progs)" % ", ".join(missing))
    for module in ("loop", "btrfs"):
        ok, why = usb_amplifier.modprobe(module)
        if not ok:
            raise Skip("the kernel has no %s: %s" % (module, why))
    folder = tempfile.mkdtemp(prefix="tavrin-btrfs-")

    def sh(*argv):
        done = subprocess.run(argv, capture_output=True, text=True, timeout=60)
        check(done.returncode == 0, "%s failed: %s" % (" ".join(argv), done.stderr.strip()))

    mounted = False
    try:
        image, top = os.path.join(folder, "var-tmp.img"), os.path.join(folder, "top")
        os.mkdir(top)
        with open(image, "wb") as f:
            f.truncate(256 << 20)
        sh("mkfs.btrfs", "-q", image)
        sh("mount", "-o", "loop", image, top)
        try:
            sh("btrfs", "-q", "subvolume", "create", os.path.join(top, "var-tmp"))
        finally:
            sh("umount", top)
        sh("mount", "-o", "loop,subvol=var-tmp", image, "/var/tmp")
        mounted = True
        os.chmod("/var/tmp", 0o1777)
        yield
    finally:
        if mounted:
            sh("umount", "/var/tmp")
        shutil.rmtree(folder, ignore_errors=True)


# ----------------------------------------------------------------------------
def present_at_start(build_dir):
    """The amplifier there when the panel starts, and when --apply runs."""
    with UsbAmplifier() as amplifier:
        amplifier.switch_on()
        print("  the amplifier's port: %s %r" % (amplifier.address, amplifier.port_name), flush=True)
        with X11Session(build_dir) as s:
            write_settings(s, settings_xml(3, 4, 9, False))
            panel, w = start_panel(s)
            amplifier.expect("the panel's start", split_state(4, 9), MOST_REACTION_S + 10, QUIET_S)
            s.wait_hidden(w, ["status"])
        with X11Session(build_dir) as s:
            write_settings(s, settings_xml(7, 4, 9, True))
            apply_once(s, amplifier, stereo_state(7))


def switched_off_and_on_at_once(build_dir):
    """Unbound and bound again at once: the host's card goes and a new one
    comes under the same name, and the new one is set whole."""
    with UsbAmplifier() as amplifier:
        amplifier.switch_on()
        with X11Session(build_dir) as s:
            write_settings(s, settings_xml(2, 5, 8, False))
            panel, w = start_panel(s)
            amplifier.expect("the panel's start", split_state(5, 8), MOST_REACTION_S + 10)
            amplifier.switch_off_and_on_at_once()
            amplifier.expect("the panel, the amplifier switched off and on at once", split_state(5, 8),
                             MOST_REACTION_S, QUIET_S)
            s.wait_hidden(w, ["status"])
        with X11Session(build_dir) as s:
            write_settings(s, settings_xml(6, 0, 0, True))
            keeper = start_headless(s, True, "--background")
            amplifier.expect("--background's start", stereo_state(6), MOST_REACTION_S + 10)
            amplifier.switch_off_and_on_at_once()
            amplifier.expect("--background, the amplifier switched off and on at once", stereo_state(6),
                             MOST_REACTION_S, QUIET_S)
            stop(keeper, "--background")


def held_at_start_then_let_go_panel(build_dir):
    """Another program holds the amplifier's raw MIDI device when the panel
    starts, then lets it go; nothing else changes, the port listed all along."""
    with UsbAmplifier() as amplifier:
        amplifier.switch_on()
        amplifier.hold()
        with X11Session(build_dir) as s:
            s.move(0, 0)
            # What the status line shows for a port that could not be opened, from
            # the test host with its stand-in for a busy port.
            name = amplifier.port_name
            host = s.start(s.testhost, "--ports-file", s.write_file("ports.txt", name + "\n"), "--busy", name)
            w = s.wait_window(host)
            host.wait_line("open-failed 1 " + re.escape(name))
            expected = status_band(s, w)
            host.stop()

            write_settings(s, settings_xml(1, 6, 2, False))
            panel, w = start_panel(s)
            amplifier.expect("the panel's start with the amplifier held", [], quiet=QUIET_S)
            shown = status_band(s, w)
            differ = sum(1 for a, b in zip(shown, expected) if a != b)
            check(differ == 0, "the status line does not say that the port could not be opened (%d pixels differ "
                  "from the test host's)" % differ)
            amplifier.release()
            amplifier.expect("the panel, the holder let go", split_state(6, 2), MOST_RETRY_S, QUIET_S)
            s.wait_hidden(w, ["status"])


def held_at_start_then_let_go_background(build_dir):
    """The same for --background: held when it starts, then let go."""
    with UsbAmplifier() as amplifier, X11Session(build_dir) as s:
        amplifier.switch_on()
        amplifier.hold()
        write_settings(s, settings_xml(4, 0, 0, True))
        keeper = start_headless(s, True, "--background")
        amplifier.expect("--background's start with the amplifier held", [], quiet=QUIET_S + 3)
        check(keeper.running(), "--background ended: %s" % keeper.stderr_text())
        print("  --background said %r" % stderr_lines(keeper), flush=True)
        amplifier.release()
        amplifier.expect("--background, the holder let go", stereo_state(4), MOST_RETRY_S, QUIET_S)
        stop(keeper, "--background")


def two_amplifiers(build_dir):
    """Two amplifiers, on dummy_hcd's two controllers, under the same name: the
    first listed is set, the other gets nothing."""
    with UsbAmplifier(0) as one, UsbAmplifier(1) as two:
        one.switch_on()
        two.switch_on()
        first, other = sorted((one, two), key=lambda a: tuple(int(n) for n in a.address.split(":")))
        print("  ports: %s %r (first), %s %r" % (first.address, first.port_name, other.address, other.port_name),
              flush=True)
        with X11Session(build_dir) as s:
            write_settings(s, settings_xml(0, 3, 8, False))
            panel, w = start_panel(s)
            first.expect("the panel's start, the first amplifier", split_state(3, 8), MOST_REACTION_S + 10, QUIET_S)
            other.expect("the panel's start, the other amplifier", [], quiet=0.1)
        with X11Session(build_dir) as s:
            write_settings(s, settings_xml(9, 0, 0, True))
            apply_once(s, first, stereo_state(9))
            other.expect("--apply, the other amplifier", [], quiet=0.1)


def two_users_background(build_dir):
    """Two users' --background and an amplifier switched on and off four times:
    each time one whole state, from the user whose copy started first, and
    after that one has ended, from the other's."""
    with UsbAmplifier() as amplifier, sequencer_mode(0o666), X11Session(build_dir) as s:
        states = {"ada": stereo_state(3), "ben": split_state(5, 9)}
        ada = User("tavrin-ada", settings_xml(3, 0, 0, True))
        ben = User("tavrin-ben", settings_xml(0, 5, 9, False))
        first = ada.start(s, "--background")
        time.sleep(QUIET_S)
        check(first.running(), "ada's --background ended: %s" % first.stderr_text())
        second = ben.start(s, "--background")
        problems = []
        if not seen_line(second, "another user's --background keeps the amplifier set", 10):
            problems.append("ben's --background did not say that another user's keeps the amplifier set; "
                            "it said %r" % stderr_lines(second))
        check(second.running(), "ben's --background ended: %s" % second.stderr_text())

        for cycle in range(1, 5):
            if cycle == 3:
                stop(first, "ada's --background")
                if not seen_line(second, "taking over", 10):
                    problems.append("ben's --background did not say it is taking over; it said %r"
                                    % stderr_lines(second))
            owner = "ada" if cycle < 3 else "ben"
            start = len(amplifier.received())
            amplifier.switch_on()
            got = amplifier.wait_received(len(message_bytes(states[owner])), MOST_REACTION_S + 5, QUIET_S,
                                          start=start)
            amplifier.switch_off()
            senders = whole_states(got, states)
            print("  cycle %d: %s" % (cycle, "whole states from " + (", ".join(senders) or "nobody")
                                      if senders is not None else "not whole states"), flush=True)
            if senders is None:
                problems.append("cycle %d: not whole states (one cut short, or two senders interleaved):\n    %s"
                                % (cycle, "\n    ".join(messages(got))))
            elif senders != [owner]:
                problems.append("cycle %d: whole states from %s, expected one from %s"
                                % (cycle, ", ".join(senders) or "nobody", owner))
        check(not problems, "\n  ".join(problems))


def apply_on_btrfs_with_the_panel_open(build_dir):
    """/var/tmp, where the instance lock lives, on a btrfs subvolume: --apply
    still sees the open panel's lock, and leaves the amplifier to it."""
    with btrfs_at_var_tmp(), UsbAmplifier() as amplifier:
        amplifier.switch_on()
        with X11Session(build_dir) as s:
            write_settings(s, settings_xml(0, 2, 3, False))
            panel, w = start_panel(s)
            amplifier.expect("the panel's start", split_state(2, 3), MOST_REACTION_S + 10)
            app = start_headless(s, True, "--apply")
            status = app.wait_exit(30)
            lines = stderr_lines(app)
            got = amplifier.wait_received(0, 0, quiet=QUIET_S, start=amplifier.seen)
            sent = "\n    ".join(messages(got)) or "(nothing)"
            check(status == 0 and len(lines) == 1 and "the panel is open" in lines[0] and not got,
                  "--apply ended with %d, saying %r, and the amplifier received:\n    %s\n  expected 0, one line "
                  "that the panel is open, and nothing sent" % (status, lines, sent))
            check(panel.running(), "the panel ended")


BROKEN_SETTINGS = [
    ("not XML", "these are not the amplifier's settings\n"),
    ("cut short", settings_xml(3, 4, 5, False)[:100]),
    ("a closing tag misspelt", settings_xml(3, 4, 5, False).replace("</PROPERTIES>", "</PROPERTES>")),
]


def broken_settings_file(build_dir):
    """A settings file that cannot be parsed: --background sends nothing, not
    the defaults, and says so once."""
    failures = []
    with UsbAmplifier() as amplifier:
        for what, text in BROKEN_SETTINGS:
            with X11Session(build_dir) as s:
                write_settings(s, text)
                keeper = start_headless(s, True, "--background")
                time.sleep(1.0)
                amplifier.switch_on()
                start = len(amplifier.received())
                got = amplifier.wait_received(0, MOST_REACTION_S, quiet=MOST_REACTION_S, start=start)
                amplifier.seen = len(amplifier.received())
                lines = stderr_lines(keeper)
                said = [line for line in lines if "nothing sent" in line]
                print("  %-24s received %d bytes; said %r" % (what, len(got), lines), flush=True)
                if got:
                    failures.append("%s: the amplifier received:\n    %s" % (what, "\n    ".join(messages(got))))
                if len(said) != 1:
                    failures.append("%s: %d lines with \"nothing sent\", expected one; stderr: %r"
                                    % (what, len(said), lines))
                if not keeper.running():
                    failures.append("%s: --background ended with %s" % (what, keeper.wait_exit(1)))
                else:
                    stop(keeper, "--background")
                amplifier.switch_off()
    check(not failures, "\n  ".join(failures))


def sequencer_not_permitted_yet(build_dir):
    """A user who may not open /dev/snd/seq yet: --background says why once and
    waits; once it may, the amplifier switched on is set."""
    with UsbAmplifier() as amplifier, sequencer_mode(0o600), X11Session(build_dir) as s:
        ada = User("tavrin-ada", settings_xml(0, 7, 1, False))
        keeper = ada.start(s, "--background")
        seen_line(keeper, "Permission denied", 10)
        # Long enough for a retry or two, which must not say it again.
        time.sleep(QUIET_S + 1)
        lines = stderr_lines(keeper)
        if not keeper.running():
            raise Failure("--background ended with %s, saying %r" % (keeper.wait_exit(1), lines))
        denied = [line for line in lines if "Permission denied" in line]
        check(len(denied) == 1 and denied[0].startswith(PROGRAM_PREFIX),
              "--background said %r; expected one line naming Permission denied, its own" % lines)
        os.chmod(SEQUENCER, 0o666)
        amplifier.switch_on()
        try:
            amplifier.expect("the amplifier switched on once the sequencer may be opened", split_state(7, 1),
                             MOST_REACTION_S + 5, QUIET_S)
        except Failure as e:
            raise Failure("%s\n  --background said %r" % (e, stderr_lines(keeper)))
        stop(keeper, "--background")


CASES = [
    ("present", present_at_start),
    ("offon", switched_off_and_on_at_once),
    ("held-panel", held_at_start_then_let_go_panel),
    ("held-background", held_at_start_then_let_go_background),
    ("two", two_amplifiers),
    ("users", two_users_background),
    ("btrfs", apply_on_btrfs_with_the_panel_open),
    ("broken", broken_settings_file),
    ("denied", sequencer_not_permitted_yet),
]


def timed(case):
    @functools.wraps(case)
    def timed_case(build_dir):
        started = time.monotonic()
        try:
            case(build_dir)
        finally:
            print("TIME %s %.1f s" % (case.__name__, time.monotonic() - started), flush=True)
    return timed_case


if __name__ == "__main__":
    wanted = sys.argv[2:]
    del sys.argv[2:]
    chosen = [case for key, case in CASES if not wanted or any(w in (key, case.__name__) for w in wanted)]
    if not chosen:
        sys.exit("no case named %s; the cases: %s" % (" ".join(wanted), " ".join(key for key, _ in CASES)))
    # Sessions one after another on one emulated CPU.
    x11session.SCRIPT_DEADLINE = 360
    run(*[timed(case) for case in chosen])
