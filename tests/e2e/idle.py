"""A panel that nobody touches lets the machine sleep: once the start is over,
the program's threads barely wake.

    python3 tests/e2e/idle.py <build-dir>
"""

import glob
import time

from x11session import X11Session, check, run

# The framework's last work after a paint (letting go of the image kept between
# paints) comes 3 s after it.
SETTLE_S = 4.0
IDLE_S = 3.0
# Generous: an idle panel wakes a few times a second at most, while a single
# timer at the display's rate alone wakes it over a hundred times.
MOST_WAKE_UPS_PER_S = 30


def context_switches(pid):
    """All context switches of all the process's threads so far."""
    total = 0
    for status in glob.glob("/proc/%d/task/*/status" % pid):
        try:
            with open(status) as f:
                for line in f:
                    if line.startswith(("voluntary_ctxt_switches", "nonvoluntary_ctxt_switches")):
                        total += int(line.split()[1])
        except OSError:
            pass  # a thread that ended meanwhile
    return total


def an_idle_panel_barely_wakes(build_dir):
    with X11Session(build_dir) as s:
        s.move(0, 0)  # the pointer away from the window, as when the user works elsewhere
        app = s.start(s.program)
        s.wait_window(app)
        time.sleep(SETTLE_S)

        before = context_switches(app.pid)
        time.sleep(IDLE_S)
        rate = (context_switches(app.pid) - before) / IDLE_S
        check(rate <= MOST_WAKE_UPS_PER_S, "the program woke %.0f times a second while idle" % rate)


if __name__ == "__main__":
    run(an_idle_panel_barely_wakes)
