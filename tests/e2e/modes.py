"""The modes without a window: --apply, --background, --help and --version, run
without a display, on the test host's ports; a mistyped mode, which ends at once;
and an unknown option, which still opens the panel.

    python3 tests/e2e/modes.py <build-dir>
"""

import collections
import os
import re
import signal

from behaviour import Panel
from x11session import X11Session, check, native_only, run, split_state, stereo_state

AMP = "TAVRIN USB MIDI"
WITH_AMP = "Synth A\n%s\n" % AMP
WITHOUT_AMP = "Synth A\n"
OPENED, CLOSED = ["open 2 " + AMP], ["close " + AMP]

# A debug build of the framework prints its version first, from a static initialiser.
FRAMEWORK_BANNER = re.compile(r"JUCE v[0-9.]+")


def settings_xml(mix, ch1, ch2, stereo):
    values = (("VolumeMix", mix), ("VolumeCh1", ch1), ("VolumeCh2", ch2), ("StereoMode", 1 if stereo else 0))
    body = "".join('  <VALUE name="%s" val="%d"/>\n' % kv for kv in values)
    return '<?xml version="1.0" encoding="UTF-8"?>\n\n<PROPERTIES>\n%s</PROPERTIES>\n' % body


def write_settings(s, text):
    os.makedirs(os.path.dirname(s.settings_file), exist_ok=True)
    with open(s.settings_file, "w") as f:
        f.write(text)


def folder_contents(s):
    """Each entry of the settings folder with its kind and content, to show that
    a mode left it exactly as it was."""
    folder = os.path.dirname(s.settings_file)
    found = {}
    for name in sorted(os.listdir(folder)) if os.path.isdir(folder) else []:
        path = os.path.join(folder, name)
        if os.path.isfile(path):
            with open(path, "rb") as f:
                found[name] = f.read()
        else:
            found[name] = "<%o>" % os.lstat(path).st_mode
    return found


def stderr_lines(app):
    return [line for line in app.stderr_text().splitlines() if not FRAMEWORK_BANNER.fullmatch(line)]


def plug(s, ports_text):
    # A new file moved into place, as an editor saves: the host never reads half of it.
    os.replace(s.write_file("ports.new", ports_text), s.path("ports.txt"))


def start_headless(s, *args):
    """Starts the test host (or, with program=True first, the program) without a
    display, and with the session's own runtime folder for the per-user lock."""
    executable = s.testhost
    if args and args[0] is True:
        executable, args = s.program, args[1:]
    saved = s.env
    s.env = {k: v for k, v in saved.items() if k != "DISPLAY"}
    run_dir = s.path("run")
    os.makedirs(run_dir, mode=0o700, exist_ok=True)
    s.env["XDG_RUNTIME_DIR"] = run_dir
    try:
        return s.start(executable, *args)
    finally:
        s.env = saved


def expect_lines(app, seen, expected, what):
    """Waits for the test host's next listing (at the start, or after a change of
    ports) and what it set off, then for len(expected) new stdout lines; checks
    them; returns the new count of lines seen."""
    listed = app.wait_mark("listed", getattr(app, "marks_expected", 0), timeout=10)
    check(listed is not None, "%s: the test host did not list its ports; it printed %r" % (what, app.output()))
    app.marks_expected = listed
    app.wait_count(seen + len(expected), timeout=10)
    lines = app.settle(quiet=0.2)
    got = lines[seen:]
    check(got == expected, "%s printed:\n    %s\n  expected:\n    %s"
          % (what, "\n    ".join(got) or "(nothing)", "\n    ".join(expected) or "(nothing)"))
    return len(lines)


# ----------------------------------------------------------------------------
# --apply: one row per case. `setup` prepares the session and may return a
# process to end after the row (the panel). `line` is a pattern, or makes one
# from the session. `option` is given in place of --apply: one other than it
# is started on the display, where the panel would show, were it opened instead.
Apply = collections.namedtuple("Apply", "name ports settings args setup status stdout line option",
                               defaults=("--apply",))


def make_fifo(s):
    os.makedirs(os.path.dirname(s.settings_file), exist_ok=True)
    os.mkfifo(s.settings_file)


def names_the_settings_file(s):
    return r".*: (?=.*%s)(?=.*nothing sent).*" % re.escape(s.settings_file)


def mistyped(option, meant):
    return Apply("mistyped_" + re.sub(r"\W+", "_", option).strip("_"), WITH_AMP, settings_xml(7, 4, 9, False), [],
                 None, 2, [], r'.*: unknown option "%s": did you mean %s\?' % (re.escape(option), meant), option)


def open_panel(s):
    # On ports of its own, which hold no amplifier: it has no port open.
    empty = s.write_file("panel-ports.txt", "")
    return Panel(s, s.start(s.testhost, "--ports-file", empty))


def open_panel_on_the_amplifier(s):
    # On the same ports: once it has the amplifier open, it sets it itself.
    panel = Panel(s, s.start(s.testhost, "--ports-file", os.path.join(s.tmp, "ports.txt")))
    panel.expect("the panel's connection", OPENED + split_state(4, 9))
    return panel


APPLY_ROWS = [
    Apply("stereo_mix_sent", WITH_AMP, settings_xml(7, 2, 3, True), [], None, 0,
          OPENED + stereo_state(7) + CLOSED, None),
    Apply("split_sent", WITH_AMP, settings_xml(7, 4, 9, False), [], None, 0,
          OPENED + split_state(4, 9) + CLOSED, None),
    Apply("defaults_sent_without_a_settings_file", WITH_AMP, None, [], None, 0,
          OPENED + stereo_state(0) + CLOSED, None),
    Apply("no_amplifier", WITHOUT_AMP, settings_xml(7, 4, 9, False), [], None, 3, [],
          r".*: no amplifier port: no MIDI output port's name contains \"TAVRIN\"; nothing sent"),
    Apply("amplifier_busy", WITH_AMP, settings_xml(7, 4, 9, False), ["--busy", AMP], None, 4,
          ["open-failed 2 " + AMP], r".*: the amplifier's port %s could not be opened; another program may hold it" % AMP),
    Apply("settings_unreadable_sends_no_defaults", WITH_AMP, make_fifo, [], None, 5, [],
          r".*: Settings file cannot be read, so nothing is saved over it: .*/DunmorvelTavrin\.settings; nothing sent to %s" % AMP),
    # A file that is not the whole of one the panel wrote is not what the user
    # chose: nothing of it, nor the defaults, reaches the amplifier.
    Apply("settings_not_xml", WITH_AMP, "StereoMode=0\nVolumeMix=7\n", [], None, 5, [], names_the_settings_file),
    Apply("settings_cut_after_the_declaration", WITH_AMP, settings_xml(7, 4, 9, False)[:40], [], None, 5, [],
          names_the_settings_file),
    Apply("settings_cut_among_the_values", WITH_AMP,
          settings_xml(7, 4, 9, False).split('name="VolumeCh2"')[0], [], None, 5, [], names_the_settings_file),
    Apply("apply_and_background_together", WITH_AMP, settings_xml(7, 4, 9, False), ["--background"], None, 2, [],
          r".*: choose one of --apply and --background"),
    mistyped("--Apply", "--apply"),
    mistyped("--apply=1", "--apply"),
    mistyped("apply", "--apply"),
    mistyped("--background2", "--background"),
    Apply("panel_open_on_the_amplifier", WITH_AMP, settings_xml(7, 4, 9, False), [], open_panel_on_the_amplifier, 0,
          [], r".*: the panel is open and sets %s; nothing sent" % AMP),
    # One with no port chosen takes whatever amplifier comes, by itself.
    Apply("panel_open_with_no_port_chosen", WITH_AMP, settings_xml(7, 4, 9, False), [], open_panel, 0, [],
          r".*: the panel is open and sets %s; nothing sent" % AMP),
]


@native_only("--apply is started without a display and checked by its exit status here only")
def apply_table(build_dir):
    failures = []
    for row in APPLY_ROWS:
        with X11Session(build_dir) as s:
            ports = s.write_file("ports.txt", row.ports)
            if callable(row.settings):
                row.settings(s)
            elif row.settings is not None:
                write_settings(s, row.settings)
            before = folder_contents(s)
            panel = row.setup(s) if row.setup else None

            on_display = row.option != "--apply"
            args = ("--ports-file", ports, row.option) + tuple(row.args)
            app = s.start(s.testhost, *args) if on_display else start_headless(s, *args)
            status = app.wait_exit(15)
            out, err = app.output(), stderr_lines(app)
            line = row.line(s) if callable(row.line) else row.line
            wrong = []
            if status != row.status:
                wrong.append("exit status %d, expected %d" % (status, row.status))
            if out != row.stdout:
                wrong.append("printed %r, expected %r" % (out, row.stdout))
            if line is None and err:
                wrong.append("said %r on stderr, expected nothing" % err)
            if line is not None and (len(err) != 1 or not re.fullmatch(line, err[0])):
                wrong.append("said %r on stderr, expected one line like %r" % (err, line))
            if folder_contents(s) != before:
                wrong.append("the settings folder changed")
            if on_display and s.visible_windows():
                wrong.append("a window was shown")
            if panel is not None:
                check(panel.app.running(), "the panel ended")
                check(panel.new_lines() == [], "the panel sent something")
            print("  %-40s %d  %s" % (row.name, status, err[0] if err else ""), flush=True)
            if wrong:
                failures.append("%s: %s" % (row.name, "; ".join(wrong)))
    check(not failures, "\n  ".join(failures))


# ----------------------------------------------------------------------------
# --background
@native_only("ended by POSIX signals")
def background_sets_each_amplifier_that_appears(build_dir):
    with X11Session(build_dir) as s:
        ports = s.write_file("ports.txt", WITHOUT_AMP)
        write_settings(s, settings_xml(5, 0, 0, True))
        before = folder_contents(s)
        bg = start_headless(s, "--ports-file", ports, "--background")
        seen = expect_lines(bg, 0, [], "the start without an amplifier")

        plug(s, WITH_AMP)
        seen = expect_lines(bg, seen, OPENED + stereo_state(5) + CLOSED, "the amplifier plugged in")

        # Switched off and on, its settings changed meanwhile: sent as they are now.
        plug(s, WITHOUT_AMP)
        seen = expect_lines(bg, seen, [], "the amplifier switched off")
        write_settings(s, settings_xml(5, 2, 8, False))
        before = folder_contents(s)
        plug(s, WITH_AMP)
        seen = expect_lines(bg, seen, OPENED + split_state(2, 8) + CLOSED, "the amplifier switched on again")

        # Other ports coming and going, and a second amplifier port behind the first.
        for other in ("Keys\n" + WITH_AMP + "Drums\n", WITH_AMP + "TAVRIN Second\n", WITH_AMP):
            plug(s, other)
            seen = expect_lines(bg, seen, [], "ports changed to %r" % other)

        check(folder_contents(s) == before, "--background changed the settings folder")
        bg.signal(signal.SIGTERM)
        status = bg.wait_exit(10)
        check(status == 0, "SIGTERM ended it with %d" % status)
        check(stderr_lines(bg) == ["tavrin-lumbrook-testhost: set %s from the stored settings" % AMP] * 2,
              "stderr: %r" % stderr_lines(bg))


@native_only("ended by POSIX signals")
def background_leaves_the_amplifier_to_an_open_panel(build_dir):
    with X11Session(build_dir) as s:
        ports = s.write_file("ports.txt", WITHOUT_AMP)
        bg = start_headless(s, "--ports-file", ports, "--background")
        bg_seen = expect_lines(bg, 0, [], "the start without an amplifier")

        # The panel starts as always and takes the amplifier when it comes.
        p = Panel(s, s.start(s.testhost, "--ports-file", ports))
        plug(s, WITH_AMP)
        p.expect("the amplifier plugged in with the panel open", OPENED + stereo_state(0))
        bg_seen = expect_lines(bg, bg_seen, [], "--background while the panel is open")
        # A change of mode is applied twice (one button off, the other on).
        p.click("split")
        p.expect("a click on Split", split_state(0, 0) * 2)

        # Closed, the panel has saved Split; the next amplifier is set from that.
        p.app.signal(signal.SIGTERM)
        check(p.app.wait_exit(10) == 0, "the panel did not end with 0")
        plug(s, WITHOUT_AMP)
        bg_seen = expect_lines(bg, bg_seen, [], "the amplifier unplugged after the panel closed")
        plug(s, WITH_AMP)
        bg_seen = expect_lines(bg, bg_seen, OPENED + split_state(0, 0) + CLOSED,
                               "the amplifier plugged in after the panel closed")
        check(bg.running(), "--background ended")


@native_only("ended by POSIX signals")
def background_runs_once_per_user_and_ends_with_0_on_each_signal(build_dir):
    for sig in (signal.SIGTERM, signal.SIGINT, signal.SIGHUP):
        with X11Session(build_dir) as s:
            ports = s.write_file("ports.txt", WITHOUT_AMP)
            bg = start_headless(s, "--ports-file", ports, "--background")
            expect_lines(bg, 0, [], "the start")
            second = start_headless(s, "--ports-file", ports, "--background")
            check(second.wait_exit(10) == 0, "a second --background did not end with 0")
            check(stderr_lines(second) == ["tavrin-lumbrook-testhost: --background already runs for this user"],
                  "the second said %r" % stderr_lines(second))
            check(bg.running(), "the first --background ended")
            bg.signal(sig)
            status = bg.wait_exit(10)
            check(status == 0, "%s ended it with %d" % (sig.name, status))


@native_only("ended by POSIX signals")
def background_sends_no_defaults_while_the_settings_cannot_be_read(build_dir):
    with X11Session(build_dir) as s:
        ports = s.write_file("ports.txt", WITHOUT_AMP)
        make_fifo(s)
        bg = start_headless(s, "--ports-file", ports, "--background")
        seen = expect_lines(bg, 0, [], "the start")
        plug(s, WITH_AMP)
        seen = expect_lines(bg, seen, [], "the amplifier plugged in with a pipe at the settings file's path")
        check(bg.running(), "--background ended")

        os.unlink(s.settings_file)
        write_settings(s, settings_xml(1, 2, 3, False))
        plug(s, WITHOUT_AMP)
        seen = expect_lines(bg, seen, [], "the amplifier unplugged")
        plug(s, WITH_AMP)
        expect_lines(bg, seen, OPENED + split_state(2, 3) + CLOSED, "the amplifier plugged in, the file readable")


# ----------------------------------------------------------------------------
@native_only("started without a display")
def help_and_version_print_and_end_without_a_display(build_dir):
    for option, short, first_line in (
            ("--help", "-h", r"Usage: tavrin-lumbrook \[--apply \| --background \| --help \| --version\]"),
            ("--version", "-V", r"Tavrin Lumbrook \d+\.\d+(\.\d+)?")):
        printed = {}
        for given in (option, short):
            with X11Session(build_dir) as s:
                app = start_headless(s, True, given)
                status = app.wait_exit(10)
                out = printed[given] = app.output()
                check(status == 0, "%s ended with %d" % (given, status))
                check(out and re.fullmatch(first_line, out[0]), "%s printed %r" % (given, out[:3]))
                check(stderr_lines(app) == [], "%s said %r on stderr" % (given, stderr_lines(app)))
        check(printed[short] == printed[option], "%s printed other lines than %s" % (short, option))
        if option == "--help":
            for word in ("--apply", "--background", "-h, --help", "-V, --version", "Exit status:", "  5  "):
                check(any(word in line for line in printed[option]), "--help does not mention %r" % word)


def an_unknown_option_still_opens_the_panel(build_dir):
    with X11Session(build_dir) as s:
        ports = s.write_file("ports.txt", WITH_AMP)
        p = Panel(s, s.start(s.testhost, "--ports-file", ports, "--from-the-session-manager"))
        p.expect("the start", OPENED + stereo_state(0))
        # Only the program's own lines: a debug build of the framework also
        # reports the X errors it meets.
        ours = [line for line in stderr_lines(p.app) if line.startswith("tavrin-lumbrook-testhost:")]
        check(ours == ['tavrin-lumbrook-testhost: unknown option "--from-the-session-manager" ignored'],
              "stderr: %r" % ours)


if __name__ == "__main__":
    run(apply_table,
        background_sets_each_amplifier_that_appears,
        background_leaves_the_amplifier_to_an_open_panel,
        background_runs_once_per_user_and_ends_with_0_on_each_signal,
        background_sends_no_defaults_while_the_settings_cannot_be_read,
        help_and_version_print_and_end_without_a_display,
        an_unknown_option_still_opens_the_panel)
