"""The Windows program under Wine, over the kernel's ALSA sequencer in the test
guest: what it sends reaches the fake amplifier (tests/guest/FakeAmplifier.c)
through Wine's ALSA MIDI driver, byte for byte, the whole state at the start
and then a click's. This is where the Windows program's own MIDI output is seen
reaching a real port. It needs /dev/snd/seq and a Wine prefix; ctest's
windows.guest.sequencer boots the guest and runs it there, in a copy of the
Windows build's prefix:

    tests/guest/run-in-guest.sh --cpu qemu64 --memory 2048 build-windows/tests/guest/guest \\
        env WINEPREFIX=$PWD/build-windows/wine python3 tests/e2e/wine_sequencer.py build-windows

Wine's driver lists the sequencer's ports once, when it is loaded: an amplifier
switched on after the program's start is not seen by it, whatever the program
does, so only an amplifier present at the start is tried here.
"""

import subprocess
import sys
import time

from sequencer import Amplifier, need_sequencer
from x11session import X11Session, centre, check, is_windows_build, run, split_state, stereo_state

# Under Wine on the guest's emulated CPU the first message has come 9 to 15 s
# after the start, and a click's bytes within seconds.
MOST_FIRST_MESSAGE_S = 120
MOST_CLICK_S = 60


def expect_received(amplifier, seen, expected, what, timeout):
    """Waits for what the amplifier receives after its first `seen` lines."""
    amplifier.app.wait_count(seen + len(expected), timeout=timeout)
    got = amplifier.app.settle()[seen:]
    check(got == expected, "%s: the amplifier received:\n    %s\n  expected:\n    %s"
          % (what, "\n    ".join(got) or "(nothing)", "\n    ".join(expected)))


def present_at_start_gets_the_whole_state_through_wines_driver(build_dir):
    need_sequencer()
    with X11Session(build_dir) as s:
        amplifier = Amplifier(s).switch_on()
        started = time.monotonic()
        program = s.start(s.program)
        whole = stereo_state(0)
        expect_received(amplifier, 0, whole, "the start", MOST_FIRST_MESSAGE_S)
        first = amplifier.app.timed_output()[0][0] - started
        print("FIRST MESSAGE under Wine %.1f s after the start" % first, flush=True)

        # The window shows the amplifier connected, and a click's bytes follow.
        window = s.wait_window(program, timeout=MOST_FIRST_MESSAGE_S)
        s.wait_shown(window, ["stereo", "split", "slider1", "caption1"], timeout=30)
        window.click_panel(*centre("split"))
        expect_received(amplifier, len(whole), split_state(0, 0) + split_state(0, 0), "a click on Split", MOST_CLICK_S)


if __name__ == "__main__":
    build_dir = sys.argv[1] if len(sys.argv) == 2 else ""
    if is_windows_build(build_dir):
        # The prefix's server and services, started once and detached, as
        # scripts/windows-test.sh starts them on this machine.
        for argv in (["wineserver", "-p"], ["wine", "cmd", "/c", "exit"]):
            subprocess.run(argv, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                           timeout=120)
    run(present_at_start_gets_the_whole_state_through_wines_driver)
