"""The program over the kernel's ALSA sequencer, with the fake amplifier
(tests/guest/FakeAmplifier.c) as the amplifier's port: what reaches the port,
byte for byte, as the amplifier is there, plugged in, switched off and on, and
held by another connection. It needs /dev/snd/seq, which the test guest has
(ctest's guest.e2e.sequencer boots it and runs this script inside):

    tests/guest/run-in-guest.sh build/tests/guest/guest python3 tests/e2e/sequencer.py build

It prints two figures: the time from the port's appearance to the first
message at the amplifier, and the program's wake-ups a second while idle.
"""

import os
import re
import signal
import subprocess
import time

from behaviour import Panel
from idle import IDLE_S, MOST_WAKE_UPS_PER_S, SETTLE_S, context_switches
import x11session
from x11session import (LAYOUT, SHOWS_BACKGROUND, Skip, X11Session, centre, check, nrpn_value, run,
                        split_state, stereo_state, thumb_x)

SEQUENCER = "/dev/snd/seq"
# The kernel's own port that snd-seq-dummy makes: a sender for another connection.
MIDI_THROUGH = "14:0"
# A change shows within the panel's wait for the ports to settle (150 ms) and a
# listing; on an emulated CPU this is still ample.
QUIET_AFTER_CHANGE = 2.0
# An amplifier plugged in is set "within a moment".
MOST_REACTION_S = 2.0


class Amplifier:
    """The fake amplifier on the sequencer; its stdout carries what it received."""

    def __init__(self, session, *args):
        self.s = session
        self.args = args
        self.app = None
        self.address = None
        self.appeared = None

    def _wait_ready(self, count):
        """Waits for the `count`-th "ready" line (from 0); notes the port's address and when it appeared."""
        deadline = time.monotonic() + 10
        while True:
            readies = re.findall(r"^ready (\d+:\d+) ([\d.]+)$", self.app.stderr_text(), re.M)
            if len(readies) > count:
                self.address, appeared = readies[count]
                self.appeared = float(appeared)
                return self.address
            check(self.app.running() and time.monotonic() < deadline,
                  "the fake amplifier did not make its port:\n" + self.app.stderr_text())
            time.sleep(0.02)

    def switch_on(self, same_address=False):
        need_sequencer()
        old = self.address
        self.app = self.s.start(os.path.join(self.s.build_dir, "tests", "guest", "tavrin-fake-amplifier"), *self.args)
        self._wait_ready(0)
        check(not same_address or self.address == old,
              "the amplifier came back at %s, not at its old address %s" % (self.address, old))
        return self

    def switch_off(self):
        self.app.stop()

    def switch_off_and_on_at_once(self):
        """A new client in place of the old one, within microseconds: far within
        the panel's settle time, and at the old address."""
        old = self.address
        count = len(re.findall(r"^ready ", self.app.stderr_text(), re.M))
        self.app.signal(signal.SIGUSR1)
        self._wait_ready(count)
        check(self.address == old, "the amplifier came back at %s, not at %s" % (self.address, old))


def need_sequencer():
    if not os.path.exists(SEQUENCER):
        raise Skip("no ALSA sequencer here (%s); the test guest has one" % SEQUENCER)


def listen(p, amplifier):
    """Makes the panel's expectations read what the amplifier received."""
    p.app = amplifier.app
    p.seen = 0


def start(s, amplifier=None):
    """The program, with the panel's expectations on the amplifier's lines."""
    need_sequencer()
    program = s.start(s.program)
    p = Panel(s, program)
    p.program = program
    if amplifier is not None:
        listen(p, amplifier)
    return p


def aconnect(*args):
    done = subprocess.run(["aconnect"] + list(args), capture_output=True, text=True, timeout=15)
    check(done.returncode == 0, "aconnect %s failed: %s" % (" ".join(args), done.stderr.strip()))


def open_port_list(s, p):
    p.click("device")
    item = (LAYOUT["device"][0] + 200, LAYOUT["device"][1] + LAYOUT["device"][3] + 8)
    s.wait_screen(p.w, lambda image: [] if not SHOWS_BACKGROUND(p.w.panel_pixel(image, *item))
                  else ["the port list is not open"], name="list")


def status_band(s, w):
    """The status line's pixels, once it shows."""
    image = s.wait_shown(w, ["status"])
    x, y, width, height = LAYOUT["status"]
    return [w.panel_pixel(image, px, py) for py in range(y, y + height) for px in range(x, x + width)]


# ----------------------------------------------------------------------------
def present_at_start_gets_the_whole_state_and_other_ports_change_nothing(build_dir):
    with X11Session(build_dir) as s:
        amplifier = Amplifier(s).switch_on()
        p = start(s, amplifier)
        p.expect("the start", stereo_state(0))
        p.click("split")
        p.expect("a click on Split", split_state(0, 0) + split_state(0, 0))

        synth = Amplifier(s, "--client", "Synth", "--port", "Synth 1").switch_on()
        time.sleep(QUIET_AFTER_CHANGE)
        synth.switch_off()
        time.sleep(QUIET_AFTER_CHANGE)
        p.expect("another client's port coming and going", [])

        p.click("stereo")
        p.expect("a click on Stereo Mix", split_state(0, 0) + stereo_state(0))


def plugged_in_after_the_start_is_set_at_once(build_dir):
    with X11Session(build_dir) as s:
        p = start(s)
        s.wait_shown(p.w, ["status"])
        time.sleep(1.0)

        amplifier = Amplifier(s).switch_on()
        listen(p, amplifier)
        p.expect("the amplifier plugged in", stereo_state(0))
        reaction = amplifier.app.timed_output()[0][0] - amplifier.appeared
        print("REACTION %.0f ms from the amplifier's port appearing to its first message" % (reaction * 1000),
              flush=True)
        check(reaction <= MOST_REACTION_S, "the amplifier was set %.1f s after its port appeared" % reaction)
        s.wait_hidden(p.w, ["status"])


def switched_off_and_on_later_gets_the_changes_made_meanwhile(build_dir):
    with X11Session(build_dir) as s:
        amplifier = Amplifier(s).switch_on()
        p = start(s, amplifier)
        p.expect("the start", stereo_state(0))

        amplifier.switch_off()
        s.wait_shown(p.w, ["status"])
        p.click("split")
        p.mode_shown(split=True)
        time.sleep(1.0)

        amplifier.switch_on()
        listen(p, amplifier)
        p.expect("the amplifier switched on again", split_state(0, 0))
        s.wait_hidden(p.w, ["status"])


def switched_off_and_on_within_the_settle_time_gets_the_whole_state(build_dir):
    with X11Session(build_dir) as s:
        amplifier = Amplifier(s).switch_on()
        p = start(s, amplifier)
        p.expect("the start", stereo_state(0))
        p.click("split")
        p.expect("a click on Split", split_state(0, 0) + split_state(0, 0))

        # The listing after the change is the listing before it: same name, same address.
        amplifier.switch_off_and_on_at_once()
        p.expect("the amplifier switched off and on at once", split_state(0, 0))
        s.wait_hidden(p.w, ["status"])


def switched_off_and_on_while_the_user_is_busy_gets_the_whole_state_after(build_dir):
    with X11Session(build_dir) as s:
        amplifier = Amplifier(s).switch_on()
        p = start(s, amplifier)
        p.expect("the start", stereo_state(0))

        open_port_list(s, p)
        old = amplifier.app
        amplifier.switch_off()
        amplifier.switch_on(same_address=True)
        listen(p, amplifier)
        time.sleep(QUIET_AFTER_CHANGE)
        check(old.output() == stereo_state(0), "the old amplifier got more: %r" % old.output())
        p.expect("the amplifier switched off and on while the list is open", [])
        s.key("Escape")
        p.expect("the list closed", stereo_state(0))

        s.move(*p.w.panel_to_screen(thumb_x("slider1", 5), centre("slider1")[1]))
        s.x("xdotool", "mousedown", "1")
        try:
            p.expect("the slider pressed at 5 dB", nrpn_value(5))
            amplifier.switch_off_and_on_at_once()
            time.sleep(QUIET_AFTER_CHANGE)
            p.expect("the amplifier switched off and on while the slider is held", [])
        finally:
            s.x("xdotool", "mouseup", "1")
        p.expect("the slider let go", stereo_state(5))


def held_by_another_connection_is_not_opened_until_let_go(build_dir):
    with X11Session(build_dir) as s:
        s.move(0, 0)
        amplifier = Amplifier(s).switch_on()
        aconnect("-e", MIDI_THROUGH, amplifier.address)

        # What the status line shows for a port that could not be opened, from
        # the test host with its stand-in for a busy port.
        name = "TAVRIN USB MIDI 1"
        host = s.start(s.testhost, "--ports-file", s.write_file("ports.txt", name + "\n"), "--busy", name)
        w = s.wait_window(host)
        host.wait_line("open-failed 1 " + name)
        expected = status_band(s, w)
        host.stop()

        p = start(s, amplifier)
        time.sleep(QUIET_AFTER_CHANGE)
        p.expect("the start with the port held", [])
        shown = status_band(s, p.w)
        differ = sum(1 for a, b in zip(shown, expected) if a != b)
        check(differ == 0, "the status line does not say that the port could not be opened (%d pixels differ from "
              "the test host's)" % differ)

        aconnect("-d", MIDI_THROUGH, amplifier.address)
        p.expect("the holder let go", stereo_state(0))
        s.wait_hidden(p.w, ["status"])


def an_idle_panel_on_the_sequencer_barely_wakes(build_dir):
    with X11Session(build_dir) as s:
        amplifier = Amplifier(s).switch_on()
        s.move(0, 0)
        p = start(s, amplifier)
        p.expect("the start", stereo_state(0))
        time.sleep(SETTLE_S)

        before = context_switches(p.program.pid)
        time.sleep(IDLE_S)
        rate = (context_switches(p.program.pid) - before) / IDLE_S
        print("IDLE %.1f wake-ups a second, connected, with the sequencer watched" % rate, flush=True)
        check(rate <= MOST_WAKE_UPS_PER_S, "the program woke %.0f times a second while idle" % rate)


def background_sets_the_amplifier_each_time_it_comes(build_dir):
    """--background, with no window: the amplifier switched on gets the whole
    state, and again when it is switched off and on at once, at its old address."""
    with X11Session(build_dir) as s:
        need_sequencer()
        keeper = s.start(s.program, "--background")
        time.sleep(QUIET_AFTER_CHANGE)
        check(keeper.running(), "--background ended: %s" % keeper.stderr_text())
        amplifier = Amplifier(s).switch_on()

        def received(action, count):
            amplifier.app.wait_count(count, timeout=MOST_REACTION_S + QUIET_AFTER_CHANGE)
            got = amplifier.app.settle()
            check(got == stereo_state(0) * (count // len(stereo_state(0))),
                  "%s: the amplifier received:\n    %s" % (action, "\n    ".join(got) or "(nothing)"))

        received("switched on", len(stereo_state(0)))
        amplifier.switch_off_and_on_at_once()
        received("switched off and on at once", 2 * len(stereo_state(0)))

        time.sleep(SETTLE_S)
        before = context_switches(keeper.pid)
        time.sleep(IDLE_S)
        rate = (context_switches(keeper.pid) - before) / IDLE_S
        print("IDLE --background %.1f wake-ups a second, with the sequencer watched" % rate, flush=True)
        check(rate <= MOST_WAKE_UPS_PER_S, "--background woke %.0f times a second while idle" % rate)

        keeper.signal(signal.SIGTERM)
        check(keeper.wait_exit(10) == 0, "--background did not end with 0 on SIGTERM")


if __name__ == "__main__":
    # Sessions one after another on one emulated CPU.
    x11session.SCRIPT_DEADLINE = 330
    run(present_at_start_gets_the_whole_state_and_other_ports_change_nothing,
        plugged_in_after_the_start_is_set_at_once,
        switched_off_and_on_later_gets_the_changes_made_meanwhile,
        switched_off_and_on_within_the_settle_time_gets_the_whole_state,
        switched_off_and_on_while_the_user_is_busy_gets_the_whole_state_after,
        held_by_another_connection_is_not_opened_until_let_go,
        an_idle_panel_on_the_sequencer_barely_wakes,
        background_sets_the_amplifier_each_time_it_comes)
