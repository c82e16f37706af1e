"""Connecting to the amplifier at start, over the test host's simulated ports.

    python3 tests/e2e/connection.py <build-dir>
"""

import os
import signal

from x11session import (MODE_OFF, MODE_ON, X11Session, centre, check, face, native_only, read_settings, run,
                        split_state, stereo_state)

PORTS = "Synth A\nmy tavrin amp\nTAVRIN USB MIDI\n"


def first_amplifier_port_opened_after_the_window_and_sent_the_state(build_dir):
    with X11Session(build_dir) as s:
        # The moment the first line comes, the program is stopped while we look
        # whether its window is already on the screen.
        seen = {}

        def look_at_first_line(app, line):
            if seen:
                return
            os.kill(app.pid, signal.SIGSTOP)
            try:
                seen["windows"] = s.visible_windows()
            finally:
                os.kill(app.pid, signal.SIGCONT)
            seen["line"] = line

        ports = s.write_file("ports.txt", PORTS)
        app = s.start(s.testhost, "--ports-file", ports, on_line=look_at_first_line)
        w = s.wait_window(app)
        expected = ["open 2 my tavrin amp"] + stereo_state(0)
        app.wait_count(len(expected))
        lines = app.listed()
        check(lines == expected,
              "on start printed:\n  %s\nexpected:\n  %s" % ("\n  ".join(lines), "\n  ".join(expected)))
        check(app.hook_error is None, "could not look at the screen at the first line: %s" % app.hook_error)
        check(seen.get("windows") == [w.wid],
              "%r was printed before the window was mapped" % seen.get("line"))

        # Stereo Mix shows: its button on, Split off, one slider.
        s.wait_pixels(w, [(*face("stereo"), MODE_ON, "Stereo Mix button"),
                          (*face("split"), MODE_OFF, "Split button")])
        s.wait_hidden(w, ["slider2", "caption2"])


def busy_amplifier_port_sends_nothing_but_shows_the_controls(build_dir):
    with X11Session(build_dir) as s:
        ports = s.write_file("ports.txt", PORTS)
        app = s.start(s.testhost, "--ports-file", ports, "--busy", "my tavrin amp")
        w = s.wait_window(app)
        first = app.wait_line(r"open-failed 2 my tavrin amp")
        # It is tried again about once a second while it stays listed: the
        # system does not say when another program lets go of it.
        app.wait_line(r"open-failed 2 my tavrin amp", start=first + 1)
        failed = ["open-failed 2 my tavrin amp"]
        check(set(app.output()) == set(failed), "printed %r" % app.output())
        s.wait_pixels(w, [(*face("stereo"), MODE_ON, "Stereo Mix button"),
                          (*face("split"), MODE_OFF, "Split button")])
        # A click changes nothing on the wire but the look.
        w.click_panel(*centre("split"))
        s.wait_pixels(w, [(*face("stereo"), MODE_OFF, "Stereo Mix button"),
                          (*face("split"), MODE_ON, "Split button")])
        app.wait_line(r"open-failed 2 my tavrin amp", start=len(app.output()))
        check(set(app.output()) == set(failed), "sent to a port that failed to open: %r" % app.output())


def no_amplifier_port_hides_the_controls(build_dir):
    for ports_text in ("Synth A\nThru Port\n", None):
        with X11Session(build_dir) as s:
            args = []
            if ports_text is not None:
                args = ["--ports-file", s.write_file("ports.txt", ports_text)]
            app = s.start(s.testhost, *args)
            w = s.wait_window(app)
            check(app.listed() == [], "printed %r with ports %r" % (app.output(), ports_text))
            s.wait_hidden(w, ["stereo", "split", "slider1", "caption1", "slider2", "caption2"])


def read_only_in_part(build_dir, ports):
    """Past the test host's 64 KiB only whole lines before the limit count: the
    amplifier's line beyond it is not listed."""
    filler = "Synth %05d\n"
    beyond = "".join(filler % i for i in range(70000 // len(filler % 0))) + "TAVRIN USB MIDI\n"
    with X11Session(build_dir) as s:
        path = s.write_file(ports, beyond) if not os.path.isabs(ports) else ports
        app = s.start(s.testhost, "--ports-file", path)
        w = s.wait_window(app)
        check(app.listed() == [], "with %s printed %r" % (ports, app.output()))
        s.wait_hidden(w, ["stereo", "split"])
        seen = app.mark_count()
        w.click_panel(*centre("refresh"))
        check(app.listed(seen) == [], "Refresh with %s printed %r" % (ports, app.output()))
        said = app.stderr_text()
        check(said.count("longer than 65536 bytes") == 2,
              "with %s the test host's stderr does not say twice why it stopped:\n%s" % (ports, said))


def an_oversized_ports_file_is_read_only_in_part(build_dir):
    read_only_in_part(build_dir, "long.txt")


@native_only("Windows has no endless device file to give as the ports file")
def an_endless_ports_file_ends_as_promptly(build_dir):
    read_only_in_part(build_dir, "/dev/zero")


def all_users_defaults_are_sent_and_never_written(build_dir):
    with X11Session(build_dir) as s:
        shared = s.all_users_settings_file
        os.makedirs(os.path.dirname(shared))
        text = ('<?xml version="1.0" encoding="UTF-8"?>\n<PROPERTIES>\n'
                '  <VALUE name="VolumeCh1" val="7"/>\n  <VALUE name="StereoMode" val="0"/>\n</PROPERTIES>\n')
        with open(shared, "w") as f:
            f.write(text)
        ports = s.write_file("ports.txt", "TAVRIN USB MIDI\n")
        app = s.start(s.testhost, "--ports-file", ports)
        w = s.wait_window(app)
        expected = ["open 1 TAVRIN USB MIDI"] + split_state(7, 0)
        app.wait_count(len(expected))
        lines = app.listed()
        check(lines == expected, "with all-users defaults printed %r, expected %r" % (lines, expected))
        w.click_close_button()
        check(app.wait_exit(10) == 0, "closing gave a non-zero exit code")
        with open(shared) as f:
            check(f.read() == text, "the all-users settings file was written")
        kept = [("VolumeMix", "0"), ("VolumeCh1", "7"), ("VolumeCh2", "0"), ("StereoMode", "0")]
        check(read_settings(s.settings_file) == kept, "the user's settings file holds %s, expected the values used, %s"
              % (read_settings(s.settings_file), kept))


if __name__ == "__main__":
    run(first_amplifier_port_opened_after_the_window_and_sent_the_state,
        busy_amplifier_port_sends_nothing_but_shows_the_controls,
        no_amplifier_port_hides_the_controls,
        an_oversized_ports_file_is_read_only_in_part,
        an_endless_ports_file_ends_as_promptly,
        all_users_defaults_are_sent_and_never_written)
