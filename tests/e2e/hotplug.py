"""Ports plugged in, unplugged and switched off and on while the panel is open,
followed without Refresh: the test host's ports file is edited while it runs.

    python3 tests/e2e/hotplug.py <build-dir>
"""

import os
import time

from behaviour import Panel
from x11session import (LAYOUT, SHOWS_BACKGROUND, X11Session, centre, check, nrpn_value, run, split_state, stereo_state,
                        thumb_x)

CONTROLS = ["stereo", "split", "slider1", "caption1"]
# A port change shows within the test host's look at its file (250 ms) and the
# panel's wait for the ports to settle; this is far more.
# After the test host has announced a change: the panel's wait for the ports
# to settle (150 ms) and room for its message loop. A listing put off while the
# port list is open or a slider held leaves no mark to wait for.
SETTLED_S = 0.5


def start(s, ports_text):
    ports = s.write_file("ports.txt", ports_text)
    return Panel(s, s.start(s.testhost, "--ports-file", ports))


def plug(s, ports_text):
    # A new file moved into place, as an editor saves: the host never reads half of it.
    os.replace(s.write_file("ports.new", ports_text), s.path("ports.txt"))


def plug_and_settle(s, p, ports_text):
    """Changes the ports and waits until the panel has heard of it and has either
    listed the ports and done all that follows, or put the listing off."""
    seen = p.app.mark_count()
    plug(s, ports_text)
    announced = p.app.wait_mark("announced", seen, timeout=5)
    check(announced is not None, "the test host did not announce the ports %r" % ports_text)
    p.app.wait_mark("listed", announced, timeout=SETTLED_S)


def the_amplifier_plugged_in_after_the_start_is_opened_and_sent_the_state(build_dir):
    with X11Session(build_dir) as s:
        p = start(s, "Synth A\n")
        check(p.app.listed() == [], "printed %r with no amplifier" % p.app.output())
        s.wait_shown(p.w, ["status"])
        s.wait_hidden(p.w, CONTROLS)

        plug(s, "Synth A\nTAVRIN USB MIDI\n")
        p.expect("the amplifier plugged in", ["open 2 TAVRIN USB MIDI"] + stereo_state(0))
        s.wait_shown(p.w, CONTROLS)
        s.wait_hidden(p.w, ["status"])


def the_amplifier_switched_off_and_on_gets_the_changes_made_meanwhile(build_dir):
    with X11Session(build_dir) as s:
        p = start(s, "Synth A\nTAVRIN USB MIDI\n")
        p.expect("the start", ["open 2 TAVRIN USB MIDI"] + stereo_state(0))

        plug(s, "Synth A\n")
        p.expect("the amplifier switched off", ["close TAVRIN USB MIDI"])
        s.wait_shown(p.w, ["status"] + CONTROLS)

        # The user goes on: Split, and a value for channel 2. Nothing is sent,
        # not even into the void.
        p.click("split")
        p.mode_shown(split=True)
        p.type_into("slider2", "7")
        p.expect("Split and 7 dB while the amplifier is off", [])

        plug(s, "Synth A\nTAVRIN USB MIDI\n")
        p.expect("the amplifier switched on again", ["open 2 TAVRIN USB MIDI"] + split_state(0, 7))
        s.wait_hidden(p.w, ["status"])


def other_ports_coming_and_going_change_nothing_on_the_wire(build_dir):
    with X11Session(build_dir) as s:
        p = start(s, "TAVRIN USB MIDI\n")
        p.expect("the start", ["open 1 TAVRIN USB MIDI"] + stereo_state(0))

        for ports in ("Keys\nTAVRIN USB MIDI\nDrums\n", "TAVRIN USB MIDI\n"):
            plug_and_settle(s, p, ports)
            p.expect("ports changed to %r" % ports, [])

        # Still the same open port: a change goes out at once.
        p.click("split")
        p.expect("a click on Split", split_state(0, 0) + split_state(0, 0))


def a_port_chosen_by_hand_stays_when_the_amplifier_comes(build_dir):
    with X11Session(build_dir) as s:
        p = start(s, "Synth A\n")
        p.click("device")
        # The open list's only item lies just below the box, where the panel
        # shows only its background while no port is chosen.
        x, y, w, h = LAYOUT["device"]
        item = (x + 200, y + h + 8)
        s.wait_screen(p.w, lambda image: [] if not SHOWS_BACKGROUND(p.w.panel_pixel(image, *item))
                      else ["the port list is not open"], name="list")
        # The list picks the item the pointer is over when the button goes up:
        # the pointer is there first, and the list has seen it come.
        s.move(*p.w.panel_to_screen(*item))
        time.sleep(0.3)
        s.x("xdotool", "click", "1")
        p.expect("Synth A picked", ["open 1 Synth A"] + stereo_state(0))

        plug_and_settle(s, p, "Synth A\nTAVRIN USB MIDI\n")
        p.expect("the amplifier plugged in", [])

        # Still the port picked by hand: a change goes out to it at once.
        p.click("split")
        p.expect("a click on Split", split_state(0, 0) + split_state(0, 0))


def a_change_waits_while_the_list_is_open_or_a_slider_held(build_dir):
    with X11Session(build_dir) as s:
        p = start(s, "TAVRIN USB MIDI\n")
        p.expect("the start", ["open 1 TAVRIN USB MIDI"] + stereo_state(0))

        p.click("device")
        item = (LAYOUT["device"][0] + 200, LAYOUT["device"][1] + LAYOUT["device"][3] + 8)
        s.wait_screen(p.w, lambda image: [] if not SHOWS_BACKGROUND(p.w.panel_pixel(image, *item))
                      else ["the port list is not open"], name="list")
        plug_and_settle(s, p, "")
        p.expect("the amplifier unplugged while the list is open", [])
        s.key("Escape")
        p.expect("the list closed", ["close TAVRIN USB MIDI"])

        plug(s, "TAVRIN USB MIDI\n")
        p.expect("the amplifier back", ["open 1 TAVRIN USB MIDI"] + stereo_state(0))

        s.move(*p.w.panel_to_screen(thumb_x("slider1", 5), centre("slider1")[1]))
        s.x("xdotool", "mousedown", "1")
        try:
            p.expect("the slider pressed at 5 dB", nrpn_value(5))
            plug_and_settle(s, p, "")
            p.expect("the amplifier unplugged while the slider is held", [])
        finally:
            s.x("xdotool", "mouseup", "1")
        p.expect("the slider let go", ["close TAVRIN USB MIDI"])


def the_amplifier_switched_off_and_on_while_the_list_is_open_is_a_new_port(build_dir):
    with X11Session(build_dir) as s:
        p = start(s, "TAVRIN USB MIDI\n")
        p.expect("the start", ["open 1 TAVRIN USB MIDI"] + stereo_state(0))

        # Gone, and back before the panel has looked: the same name at the same
        # place is still another port, which has not been set.
        open_port_list(s, p)
        plug_and_settle(s, p, "")
        plug_and_settle(s, p, "TAVRIN USB MIDI\n")
        p.expect("the amplifier switched off and on while the list is open", [])
        s.key("Escape")
        p.expect("the list closed", ["close TAVRIN USB MIDI", "open 1 TAVRIN USB MIDI"] + stereo_state(0))

        # What the old opening sends goes nowhere.
        s.move(*p.w.panel_to_screen(thumb_x("slider1", 5), centre("slider1")[1]))
        s.x("xdotool", "mousedown", "1")
        try:
            p.expect("the slider pressed at 5 dB", nrpn_value(5))
            plug_and_settle(s, p, "")
            plug_and_settle(s, p, "TAVRIN USB MIDI\n")
            s.move(*p.w.panel_to_screen(thumb_x("slider1", 7), centre("slider1")[1]))
            p.expect("the slider moved to 7 dB", ["lost B0 06 07"])
        finally:
            s.x("xdotool", "mouseup", "1")
        p.expect("the slider let go", ["close TAVRIN USB MIDI", "open 1 TAVRIN USB MIDI"] + stereo_state(7))


def open_port_list(s, p):
    p.click("device")
    x, y, w, h = LAYOUT["device"]
    item = (x + 200, y + h + 8)
    s.wait_screen(p.w, lambda image: [] if not SHOWS_BACKGROUND(p.w.panel_pixel(image, *item))
                  else ["the port list is not open"], name="list")


if __name__ == "__main__":
    run(the_amplifier_plugged_in_after_the_start_is_opened_and_sent_the_state,
        the_amplifier_switched_off_and_on_gets_the_changes_made_meanwhile,
        other_ports_coming_and_going_change_nothing_on_the_wire,
        a_port_chosen_by_hand_stays_when_the_amplifier_comes,
        a_change_waits_while_the_list_is_open_or_a_slider_held,
        the_amplifier_switched_off_and_on_while_the_list_is_open_is_a_new_port)
