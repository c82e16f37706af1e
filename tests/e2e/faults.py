"""Faults around the program, on the test host: settings files it cannot use or
cannot write, the amplifier's port going away or busy, signals, two starts at
once. Through each the program keeps running or ends with exit code 0, and
loses nothing it should keep.

    python3 tests/e2e/faults.py <build-dir>

Each row of FAULTS sets up the settings folder, starts the test host, checks
what it sends first, does its harm, ends the run and then compares the whole
settings folder with what it should hold.
"""

import collections
import os
import random
import re
import shutil
import signal
import stat
import subprocess
import time
import xml.etree.ElementTree as ET

from behaviour import Panel
from x11session import (MODE_ON, SETTINGS_NAME, WINDOW_TITLE, Failure, Skip, X11Session, centre, check, face,
                        instance_lock_held, run, split_state, stereo_state, stop_xvfb, thumb_x)

AMP = "TAVRIN USB MIDI"
PORTS = "Synth A\n%s\n" % AMP
OPENED = ["open 2 " + AMP]

SETTINGS = SETTINGS_NAME
SET_ASIDE = SETTINGS + ".unreadable"
FOLDER = "<folder>"

MIB = 1024 * 1024
# What a crashing or confused run leaves on stderr in a debug or sanitizer build.
TROUBLE = re.compile(r"Assertion failure|Leaked objects|ERROR: \w+Sanitizer|runtime error:")


def entries(mix, ch1, ch2, stereo):
    return [("VolumeMix", str(mix)), ("VolumeCh1", str(ch1)), ("VolumeCh2", str(ch2)),
            ("StereoMode", "1" if stereo else "0")]


DEFAULTS = entries(0, 0, 0, True)
DEFAULT_START = OPENED + stereo_state(0)


def settings_xml(values, extra=""):
    body = "".join('  <VALUE name="%s" val="%s"/>\n' % kv for kv in values)
    return ('<?xml version="1.0" encoding="UTF-8"?>\n\n<PROPERTIES>\n%s%s</PROPERTIES>\n'
            % (body, extra)).encode()


# A file from an earlier run in Split mode; a run that loads it sends Split, 4, 5.
KEPT = settings_xml(entries(3, 4, 5, False))
KEPT_START = OPENED + split_state(4, 5)


def padded_to(size):
    """KEPT grown to `size` bytes with blanks: still a valid file, only too large."""
    return KEPT.replace(b"</PROPERTIES>", b" " * (size - len(KEPT)) + b"</PROPERTIES>")


def many_entries(count):
    extra = "".join('  <VALUE name="Unused%d" val="%d"/>\n' % (i, i) for i in range(count - 4))
    return settings_xml(entries(3, 4, 5, False), extra)


def garbage(size):
    return random.Random(20240611).getrandbits(8 * size).to_bytes(size, "little")


# ----------------------------------------------------------------------------
# Settings folder: written before the start, compared after the end.
def folder_of(s):
    return os.path.dirname(s.settings_file)


def put(data):
    def prepare(s):
        os.makedirs(folder_of(s))
        with open(s.settings_file, "wb") as f:
            f.write(data)
    return prepare


def folder_in_the_way(holding):
    """A folder where the file belongs: an empty one could be removed and
    replaced unnoticed, a full one must keep what it holds."""
    def prepare(s):
        os.makedirs(s.settings_file)
        if holding:
            with open(os.path.join(s.settings_file, "notes.txt"), "w") as f:
                f.write("mine\n")
    return prepare


def read_only(data):
    def prepare(s):
        put(data)(s)
        os.chmod(folder_of(s), 0o555)
    return prepare


def aged(data):
    """A settings file dated three days back, so that any rewrite shows."""
    def prepare(s):
        put(data)(s)
        past = time.time() - 3 * 24 * 3600
        os.utime(s.settings_file, (past, past))
    return prepare


def named_pipe(s):
    """A named pipe where the file belongs: opened for reading, it would wait for
    a writer for ever."""
    os.makedirs(folder_of(s))
    os.mkfifo(s.settings_file)


def all_users_named_pipe(s):
    os.makedirs(os.path.dirname(s.all_users_settings_file))
    os.mkfifo(s.all_users_settings_file)


def unreadable(data):
    """A file its user cannot read (as one owned by another user, mode 0600, is)."""
    def prepare(s):
        put(data)(s)
        os.chmod(s.settings_file, 0)
    return prepare


def snapshot(s):
    """Everything in the settings folder: relative path -> bytes, FOLDER, or for
    anything else (a pipe) its mode."""
    top = folder_of(s)
    found = {}
    for here, dirs, files in os.walk(top):
        for d in dirs:
            found[os.path.relpath(os.path.join(here, d), top)] = FOLDER
        for name in files:
            path = os.path.join(here, name)
            mode = os.lstat(path).st_mode
            if not stat.S_ISREG(mode) or not mode & 0o444:
                found[os.path.relpath(path, top)] = "<mode %o>" % mode
                continue
            with open(path, "rb") as f:
                found[os.path.relpath(path, top)] = f.read()
    return found


def mtimes(s):
    """Modification time of each file in the settings folder."""
    top = folder_of(s)
    return {os.path.relpath(os.path.join(here, name), top): os.stat(os.path.join(here, name)).st_mtime_ns
            for here, _, files in os.walk(top) for name in files}


def valid_entries(data):
    """The entries of a settings file, which must be a well-formed document."""
    try:
        root = ET.fromstring(data)
    except ET.ParseError as e:
        raise Failure("not a valid settings file (%s): %r" % (e, data[:200]))
    check(root.tag == "PROPERTIES" and all(child.tag == "VALUE" for child in root),
          "not a settings file: %r" % data[:200])
    return [(child.get("name"), child.get("val")) for child in root]


def compare(found, expected):
    """expected: relative path -> bytes, FOLDER, or a list of entries the file
    must hold."""
    wrong = []
    for path in sorted(set(found) | set(expected)):
        got, want = found.get(path), expected.get(path)
        if want is None:
            wrong.append("%s should not be there" % path)
        elif got is None:
            wrong.append("%s is missing" % path)
        elif want == FOLDER or got == FOLDER:
            if got != want:
                wrong.append("%s is %s, expected %s" % (path, "a folder" if got == FOLDER else "a file",
                                                          "a folder" if want == FOLDER else "a file"))
        elif isinstance(want, list):
            try:
                values = valid_entries(got)
            except Failure as e:
                wrong.append("%s: %s" % (path, e))
                continue
            if values != want:
                wrong.append("%s holds %s, expected %s" % (path, values, want))
        elif got != want:
            wrong.append("%s changed: %d bytes, was %d, first difference at byte %d"
                         % (path, len(got), len(want),
                            next((i for i, (a, b) in enumerate(zip(got, want)) if a != b), min(len(got), len(want)))))
    check(not wrong, "settings folder after the run:\n  " + "\n  ".join(wrong))


def unchanged(before):
    return before


def saved(values, set_aside=False):
    """A valid file with these values; with set_aside, the original kept beside it."""
    def expected(before):
        after = {SETTINGS: values}
        if set_aside:
            after[SET_ASIDE] = before[SETTINGS]
        return after
    return expected


# ----------------------------------------------------------------------------
# Starting.
def start_one(s, args):
    return s.start(s.testhost, *args)


def start_under_window_manager(s, args):
    s.start_desktop()
    return start_one(s, args)


def unprivileged():
    """The command prefix that binds a program by file permissions, as an ordinary
    user is. Root passes over them, unless it is started without the capabilities to."""
    if os.geteuid() != 0:
        return []
    if shutil.which("setpriv") is None:
        raise Skip("running as root, which passes over file permissions, and setpriv is missing to drop that")
    prefix = ["setpriv", "--bounding-set=-dac_override,-dac_read_search"]
    tried = subprocess.run(prefix + ["true"], capture_output=True, text=True, timeout=10)
    if tried.returncode != 0:
        raise Skip("cannot drop root's permission override: " + tried.stderr.strip())
    return prefix


def start_unprivileged(s, args):
    prefix = unprivileged()
    probe = os.path.join(folder_of(s), "probe")
    wrote = subprocess.run(prefix + ["sh", "-c", ': > "$1"', "sh", probe], capture_output=True, timeout=10)
    if wrote.returncode == 0:
        os.remove(probe)
        raise Skip("a read-only folder can still be written to on this machine")
    return s.start(*(prefix + [s.testhost] + args))


def start_unable_to_read(s, args):
    prefix = unprivileged()
    read = subprocess.run(prefix + ["cat", s.settings_file], capture_output=True, timeout=10)
    if read.returncode == 0:
        raise Skip("a file without read permission can still be read on this machine")
    return s.start(*(prefix + [s.testhost] + args))


def start_two_at_once(s, args):
    """Starts two at the same moment; one must end at once without a window or a
    line, the other run on. Returns the one running."""
    apps = [s.start(s.testhost, *args), s.start(s.testhost, *args)]
    started = time.monotonic()
    # Watched the whole time, so that a window shown briefly is seen.
    while all(app.running() for app in apps):
        ids = s.visible_windows()
        check(len(ids) <= 1, "%d windows titled %r while both starts run" % (len(ids), WINDOW_TITLE))
        check(time.monotonic() - started < 10, "both starts still run 10 s later")
        time.sleep(0.05)
    ended = [app for app in apps if not app.running()]
    check(len(ended) == 1, "both starts ended, with exit codes %s%s"
          % ([app.proc.returncode for app in apps],
             "; some other instance holds the lock now" if instance_lock_held() else ""))
    loser, = ended
    winner, = [app for app in apps if app is not loser]
    code = loser.wait_exit(1)
    check(code == 0, "the start that gave way ended with exit code %d" % code)
    check(time.monotonic() - started < 5, "the start that gave way ran for %.1f s" % (time.monotonic() - started))
    check(loser.output() == [], "the start that gave way printed %r" % loser.output())
    print("  the %s start gave way after %.1f s" % ("first" if loser is apps[0] else "second",
                                                     time.monotonic() - started), flush=True)
    return winner


# ----------------------------------------------------------------------------
# Harm done while the window is open.
def nothing(s, p):
    pass


def to_split(s, p):
    p.click("split")
    p.expect("a click on Split", split_state(0, 0) + split_state(0, 0))


def to_stereo(s, p):
    p.click("stereo")
    p.expect("a click on Stereo Mix", split_state(4, 5) + stereo_state(3))


def port_goes_away(s, p):
    to_split(s, p)
    s.write_file("ports.txt", "Synth A\n")
    p.expect("the amplifier's port gone", ["close " + AMP])
    p.click("refresh")
    p.expect("Refresh after the amplifier's port went", [])
    s.wait_hidden(p.w, ["stereo", "split", "slider1", "caption1", "slider2", "caption2"])
    time.sleep(0.5)
    check(p.app.running(), "the program ended after its port went away")


def clicks_on_a_busy_port(s, p):
    s.wait_shown(p.w, ["stereo", "split", "slider1", "caption1"])
    p.click("split")
    s.wait_pixels(p.w, [(*face("split"), MODE_ON, "Split button")])
    s.wait_shown(p.w, ["slider2", "caption2"])
    p.expect("a click on Split with the port busy", [])


def to_stereo_then_wait(s, p):
    """Stereo Mix, then a wait for the save the store makes by itself 3 s after a
    change: the file holds the change."""
    to_stereo(s, p)
    expected = entries(3, 4, 5, True)
    deadline = time.monotonic() + 8
    values, problem = None, "no settings file"
    while values != expected:
        check(time.monotonic() < deadline,
              "8 s after the change the file holds %s" % (values if values is not None else problem))
        time.sleep(0.1)
        try:
            values = valid_entries(open(s.settings_file, "rb").read())
        except OSError as e:
            problem = "no settings file: %s" % e


def to_stereo_and_on_disk_while_running(s, p):
    to_stereo_then_wait(s, p)
    check(p.app.running(), "the program ended")


def click_split_only(s, p):
    p.click("split")
    time.sleep(0.3)


def type_mix_without_return(s, p):
    """Types 6 into the mix's text box and leaves it there, unconfirmed."""
    p.type_into("slider1", "6", confirm=False)
    p.expect("6 typed without Return", [])


def drag_mix_and_hold(s, p):
    """Drags the mix slider from 2 to 7 and keeps the button down: the run ends
    in the middle of the drag."""
    y = centre("slider1")[1]
    s.move(*p.w.panel_to_screen(thumb_x("slider1", 2), y))
    s.x("xdotool", "mousedown", "1")
    for v in range(3, 8):
        s.move(*p.w.panel_to_screen(thumb_x("slider1", v), y))
        time.sleep(0.05)
    p.new_lines(r"send B0 06 07")


# ----------------------------------------------------------------------------
# Ending: each returns the exit code it must give.
def close(s, p):
    p.w.click_close_button()
    return 0


def terminate(s, p):
    p.app.signal(signal.SIGTERM)
    return 0


def close_by_window_manager(s, p):
    """Alt+F4, or Close in the window manager's window list."""
    p.w.request_close()
    return 0


def kill(s, p):
    p.app.signal(signal.SIGKILL)
    return -signal.SIGKILL


def display_gone(s, p):
    """The X server ends, as at many log-offs or when a remote session drops."""
    stop_xvfb(s.xvfb)
    return 0


# ----------------------------------------------------------------------------
# native_only: why a row cannot run on the Windows program under Wine.
# says: a line that standard error must hold exactly once (nothing is said of
# the settings file otherwise), after the program's name without ".exe".
Fault = collections.namedtuple("Fault", "name prepare start args first harm end after native_only says",
                               defaults=(None, None))
# (A Windows path's folders are parted by backslashes.)
CANNOT_READ = r"Settings file cannot be read, so nothing is saved over it: .*[/\\]" + re.escape(SETTINGS) + "$"
KEPT_AS = r"Settings file damaged; what could be read is used\. It was kept as .*[/\\]" + re.escape(SET_ASIDE) + "$"

SIGNAL = "it ends the program with a POSIX signal, which a Windows program does not receive"
DISPLAY = "a vanishing X display is a matter of the X11 build; the Windows program has none"
PIPE = "a named pipe is a POSIX kind of file; a Windows folder holds none"
ACCESS = ("Windows decides who may write a folder by its access lists, which Wine does not keep; the Unix "
          "permissions it passes on are not what a Windows user meets")

FAULTS = [
    Fault("settings_path_is_an_empty_folder", folder_in_the_way(False), start_one, [], DEFAULT_START,
          to_split, close, unchanged),
    Fault("settings_path_is_a_folder_holding_a_file", folder_in_the_way(True), start_one, [], DEFAULT_START,
          to_split, close, unchanged),
    Fault("settings_folder_is_read_only", read_only(KEPT), start_unprivileged, [], KEPT_START,
          to_stereo, close, unchanged, ACCESS),
    # Too large to read whole and unable to be moved aside: what its first MiB holds
    # is used, and the file is left where it is, untouched.
    Fault("settings_folder_is_read_only_with_a_10_mib_file", read_only(padded_to(10 * MIB)), start_unprivileged, [],
          KEPT_START, to_stereo, close, unchanged, ACCESS),
    # Past the limits: what was read before them is used and saved, the file kept beside.
    Fault("settings_file_of_10_mib", put(padded_to(10 * MIB)), start_one, [], KEPT_START,
          nothing, close, saved(entries(3, 4, 5, False), set_aside=True), says=KEPT_AS),
    Fault("settings_file_of_100000_entries", put(many_entries(100000)), start_one, [], KEPT_START,
          nothing, close,
          saved(entries(3, 4, 5, False) + [("Unused%d" % i, str(i)) for i in range(1024)], set_aside=True),
          says=KEPT_AS),
    # Not a settings file: set aside, never overwritten.
    Fault("settings_file_of_binary_garbage", put(garbage(4096)), start_one, [], DEFAULT_START,
          nothing, close, saved(DEFAULTS, set_aside=True), says=KEPT_AS),
    # Not a file that can be read: never opened or replaced; the run starts as usual
    # from the defaults, and says so.
    Fault("settings_path_is_a_named_pipe", named_pipe, start_one, [], DEFAULT_START,
          to_split, close, unchanged, PIPE, says=CANNOT_READ),
    Fault("settings_file_its_user_cannot_read", unreadable(KEPT), start_unable_to_read, [], DEFAULT_START,
          to_split, close, unchanged, ACCESS, says=CANNOT_READ),
    Fault("all_users_path_is_a_named_pipe", all_users_named_pipe, start_one, [], DEFAULT_START,
          to_split, close, saved(entries(0, 0, 0, False)), PIPE),
    Fault("amplifier_port_goes_away_while_open", None, start_one, [], DEFAULT_START,
          port_goes_away, close, saved(entries(0, 0, 0, False))),
    Fault("amplifier_port_busy", None, start_one, ["--busy", AMP], ["open-failed 2 " + AMP],
          clicks_on_a_busy_port, close, saved(entries(0, 0, 0, False))),
    Fault("a_change_is_on_disk_within_seconds", put(KEPT), start_one, [], KEPT_START,
          to_stereo_and_on_disk_while_running, close, saved(entries(3, 4, 5, True))),
    Fault("sigkill_after_a_change", put(KEPT), start_one, [], KEPT_START,
          to_stereo_then_wait, kill, saved(entries(3, 4, 5, True)), SIGNAL),
    Fault("x_server_gone_after_a_click", None, start_one, [], DEFAULT_START,
          click_split_only, display_gone, saved(entries(0, 0, 0, False)), DISPLAY),
    Fault("a_run_that_changes_nothing_leaves_bytes_and_time_alone", aged(KEPT), start_one, [], KEPT_START,
          nothing, close, unchanged),
    Fault("sigterm_in_the_middle_of_a_drag", put(settings_xml(entries(2, 4, 5, True))), start_one, [],
          OPENED + stereo_state(2), drag_mix_and_hold, terminate, saved(entries(7, 4, 5, True)), SIGNAL),
    # A value typed but not confirmed with Return is taken in however the run ends.
    Fault("sigterm_with_a_value_typed_but_not_confirmed", None, start_one, [], DEFAULT_START,
          type_mix_without_return, terminate, saved(entries(6, 0, 0, True)), SIGNAL),
    Fault("window_manager_close_with_a_value_typed_but_not_confirmed", None, start_under_window_manager, [],
          DEFAULT_START,
          type_mix_without_return, close_by_window_manager, saved(entries(6, 0, 0, True))),
    Fault("x_server_gone_with_a_value_typed_but_not_confirmed", None, start_one, [], DEFAULT_START,
          type_mix_without_return, display_gone, saved(entries(6, 0, 0, True)), DISPLAY),
    Fault("two_starts_at_the_same_moment", None, start_two_at_once, [], DEFAULT_START,
          to_split, close, saved(entries(0, 0, 0, False))),
]


def run_fault(build_dir, fault):
    with X11Session(build_dir) as s:
        try:
            if fault.prepare is not None:
                fault.prepare(s)
            before = snapshot(s)
            times_before = mtimes(s)
            ports = s.write_file("ports.txt", PORTS)
            app = fault.start(s, ["--ports-file", ports] + fault.args)
            p = Panel(s, app)
            if "--busy" in fault.args:
                p.repeats.add("open-failed 2 " + AMP)
            p.expect("the start", fault.first)
            fault.harm(s, p)
            check(app.running(), "the program ended during the fault")
            expected_code = fault.end(s, p)
            try:
                code = app.wait_exit(10)
            except Failure as e:
                raise Failure("%s after %s; its window is %s"
                              % (e, fault.end.__name__, "still shown" if s.visible_windows() else "gone"))
            check(code == expected_code, "the run ended with exit code %s, expected %d" % (code, expected_code))
            stderr = app.stderr_text().splitlines()
            trouble = [line for line in stderr if TROUBLE.search(line)]
            check(not trouble, "the program reported on stderr:\n  " + "\n  ".join(trouble[:10]))
            said = [line for line in stderr if "Settings file" in line]
            name = os.path.splitext(os.path.basename(s.testhost))[0]
            check(len(said) == (1 if fault.says else 0)
                  and all(re.match(re.escape(name) + ": " + fault.says, l) for l in said),
                  "standard error said of the settings file: %r" % said)
            compare(snapshot(s), fault.after(before))
            if fault.after is unchanged:
                check(mtimes(s) == times_before, "a file in the settings folder was rewritten with the same bytes")
        finally:
            # Writable (and readable) again, so that the session can remove it.
            if os.path.isdir(folder_of(s)):
                os.chmod(folder_of(s), 0o755)
            if os.path.isfile(s.settings_file):
                os.chmod(s.settings_file, 0o600)


def case(fault):
    def run_case(build_dir):
        run_fault(build_dir, fault)
    run_case.__name__ = fault.name
    run_case.native_only = fault.native_only
    return run_case


if __name__ == "__main__":
    run(*[case(fault) for fault in FAULTS])
