"""The whole panel from the keyboard: after one click on the empty background,
only X key events connect to the amplifier, switch the routing, move both
sliders and switch back, over the test host's simulated ports.

    python3 tests/e2e/keyboard.py <build-dir>
"""

import os
import time

from behaviour import Panel
from x11session import (LAYOUT, SHOWS_BACKGROUND, Look, X11Session, centre, check, is_windows_build, like, nrpn_select,
                        nrpn_value, run, split_state, stereo_state, thumb_x)

EMPTY_BACKGROUND = (30, 180)
# Just left of the device box and of the first slider, where their focus rings run.
BESIDE_DEVICE_BOX = (229, 150)
BESIDE_SLIDER1 = (229, 212)
RING = like((0x7C, 0xDA, 0x8F), 24, "focus ring green")
THUMB = like((0x80, 0x80, 0x80), 30, "the slider thumb's grey")
# The open port list covers what lies below the device box.
LIST_ITEM_1 = (LAYOUT["device"][0] + 200, LAYOUT["device"][1] + LAYOUT["device"][3] + 8)
LIST = Look("the list, not the background", lambda c: not SHOWS_BACKGROUND(c))


def connect_switch_and_move_both_sliders_by_keys_alone(build_dir):
    with X11Session(build_dir) as s:
        ports = s.write_file("ports.txt", "Synth A\nSynth B\n")
        p = Panel(s, s.start(s.testhost, "--ports-file", ports))
        check(p.app.listed() == [], "printed %r with no amplifier port" % p.app.output())

        p.w.click_panel(*EMPTY_BACKGROUND)
        s.wait_pixels(p.w, [(*BESIDE_DEVICE_BOX, SHOWS_BACKGROUND, "left of the device box")])

        # The amplifier is plugged in and found; Refresh is the second stop.
        s.write_file("ports.txt", "Synth A\nSynth B\nTAVRIN USB MIDI\n")
        p.expect("the amplifier plugged in", ["open 3 TAVRIN USB MIDI"] + stereo_state(0))
        s.key("Tab")
        s.wait_pixels(p.w, [(*BESIDE_DEVICE_BOX, RING, "the device box's focus ring")])
        s.key("Tab", "space")
        p.expect("Space on Refresh", ["close TAVRIN USB MIDI", "open 3 TAVRIN USB MIDI"] + stereo_state(0))

        # Back to the device box. An arrow there opens its list and sends
        # nothing; in the list the arrows move, and only Return picks.
        s.key_with_shift("Tab")
        s.key("Up")
        s.wait_pixels(p.w, [(*LIST_ITEM_1, LIST, "the open port list")])
        p.expect("Up on the device box", [])
        s.key("Up", "Return")
        p.expect("Up and Return in the list", ["close TAVRIN USB MIDI", "open 2 Synth B"] + stereo_state(0))
        s.key("Down")
        s.wait_pixels(p.w, [(*LIST_ITEM_1, LIST, "the open port list")])
        s.key("Down", "Return")
        p.expect("Down and Return in the list", ["close Synth B", "open 3 TAVRIN USB MIDI"] + stereo_state(0))

        # Refresh, Stereo Mix, Split: a mode button pressed by key sends what a
        # click sends, the mode twice.
        s.key("Tab", "Tab", "Tab", "space")
        p.expect("Space on Split", split_state(0, 0) + split_state(0, 0))
        p.mode_shown(split=True)

        s.key("Tab", "Right")
        p.expect("Right on the channel 1 slider", nrpn_select(10) + nrpn_value(1))
        s.wait_pixels(p.w, [(*BESIDE_SLIDER1, RING, "the channel 1 slider's focus ring"),
                            (*BESIDE_DEVICE_BOX, SHOWS_BACKGROUND, "left of the device box")])
        s.key("Prior")
        p.expect("Page Up on the channel 1 slider", nrpn_value(4))
        s.key("End")
        p.expect("End on the channel 1 slider", nrpn_value(10))
        s.key("Left")
        p.expect("Left on the channel 1 slider", nrpn_value(9))

        s.key("Tab", "Up")
        p.expect("Up on the channel 2 slider", nrpn_select(11) + nrpn_value(1))
        s.key("Next")
        p.expect("Page Down on the channel 2 slider", nrpn_value(0))
        s.key("Prior", "Prior")
        p.expect("Page Up twice on the channel 2 slider", nrpn_value(3) + nrpn_value(6))

        # Back round: Slider1, Split, Stereo Mix.
        s.key_with_shift("Tab", "Tab", "Tab")
        s.key("Return")
        p.expect("Return on Stereo Mix", split_state(9, 6) + stereo_state(0))
        p.mode_shown(split=False)

        s.key("Tab", "Tab", "Home", "Right", "Right")
        p.expect("Right twice on the mix slider", nrpn_value(1) + nrpn_value(2))


def the_first_tab_in_a_newly_focused_window_lands_on_the_device_box(build_dir):
    with X11Session(build_dir) as s:
        s.start_desktop()  # the window manager gives the new window the focus
        ports = s.write_file("ports.txt", "TAVRIN USB MIDI\nSynth B\n")
        p = Panel(s, s.start(s.testhost, "--ports-file", ports))
        p.expect("the start", ["open 1 TAVRIN USB MIDI"] + stereo_state(0))
        deadline = time.monotonic() + 5
        while s.x("xdotool", "getwindowfocus", check_rc=False).strip() != p.w.wid:
            check(time.monotonic() < deadline, "the window manager did not focus the new window")
            time.sleep(0.1)

        s.wait_pixels(p.w, [(*BESIDE_DEVICE_BOX, SHOWS_BACKGROUND, "left of the device box")])
        s.key("Tab")
        s.wait_pixels(p.w, [(*BESIDE_DEVICE_BOX, RING, "the device box's focus ring")])
        s.key("Down")
        s.wait_pixels(p.w, [(*LIST_ITEM_1, LIST, "the open port list")])
        s.key("Down", "Return")
        p.expect("Down and Return on the device box", ["close TAVRIN USB MIDI", "open 2 Synth B"] + stereo_state(0))


def tab_down_return_connects_when_no_port_is_chosen(build_dir):
    """With no port chosen, the list opened by key highlights the first port, so
    Return picks it at once."""
    with X11Session(build_dir) as s:
        ports = s.write_file("ports.txt", "Synth A\nSynth B\n")
        p = Panel(s, s.start(s.testhost, "--ports-file", ports))
        check(p.app.listed() == [], "printed %r with no amplifier port" % p.app.output())
        p.w.click_panel(*EMPTY_BACKGROUND)
        s.wait_pixels(p.w, [(*BESIDE_DEVICE_BOX, SHOWS_BACKGROUND, "left of the device box")])
        s.key("Tab")
        s.wait_pixels(p.w, [(*BESIDE_DEVICE_BOX, RING, "the device box's focus ring")])
        s.key("Down")
        s.wait_pixels(p.w, [(*LIST_ITEM_1, LIST, "the open port list")])
        s.key("Return")
        p.expect("Tab, Down and Return", ["open 1 Synth A"] + stereo_state(0))


def end_after_a_rest(s, p, y, what):
    """1 s of rest, then End: its message goes out, and the first slider's thumb
    is drawn at the end, at once, with no further key."""
    time.sleep(1.0)
    before = len(p.app.output())
    pressed = time.monotonic()
    s.key("End")
    p.expect(what, nrpn_value(10))
    arrived = p.app.timed_output(before)[0][0] - pressed
    check(arrived < 1.0, "End's message came %.1f s after the key" % arrived)
    s.wait_pixels(p.w, [(thumb_x("slider1", 10), y, THUMB, "the thumb at +10 dB")],
                  timeout=max(0.1, 1.0 - (time.monotonic() - pressed)))
    print("  End's message %.0f ms after the key" % (1000 * arrived), flush=True)


def a_key_after_the_pointer_left_and_a_rest_takes_effect_at_once(build_dir):
    """A click on a slider's track, the pointer moved off the window, a rest, then
    End: the message goes out and the thumb is drawn at the end at once, not
    seconds later (as when the framework's timer thread overslept)."""
    with X11Session(build_dir) as s:
        ports = s.write_file("ports.txt", "TAVRIN USB MIDI\n")
        p = Panel(s, s.start(s.testhost, "--ports-file", ports))
        p.expect("the start", ["open 1 TAVRIN USB MIDI"] + stereo_state(0))
        y = centre("slider1")[1]
        p.w.click_panel(thumb_x("slider1", 3), y)
        p.expect("a click on the track at 3", nrpn_value(3))
        s.move(*p.w.panel_to_screen(600 + 60, 400 + 60))  # off the window (600 x 400)
        end_after_a_rest(s, p, y, "End after a rest")


def the_list_still_open_picks_synth_b(s, p, what):
    """The open port list is still open 1 s on, with nothing sent, and Up and
    Return in it pick Synth B."""
    time.sleep(1.0)
    s.wait_pixels(p.w, [(*LIST_ITEM_1, LIST, what)], timeout=0.1)
    p.expect("Up on the device box", [])
    s.key("Up", "Return")
    p.expect("Up and Return in the list", ["close TAVRIN USB MIDI", "open 2 Synth B"] + stereo_state(0))


def the_list_opened_by_key_right_after_a_connection_stays_open(build_dir):
    """Refresh pressed by key connects again; Shift+Tab back to the device box and
    Up open its list, which stays open until Return picks from it."""
    with X11Session(build_dir) as s:
        ports = s.write_file("ports.txt", "Synth A\nSynth B\nTAVRIN USB MIDI\n")
        p = Panel(s, s.start(s.testhost, "--ports-file", ports))
        p.expect("the start", ["open 3 TAVRIN USB MIDI"] + stereo_state(0))
        p.w.click_panel(*EMPTY_BACKGROUND)
        s.wait_pixels(p.w, [(*BESIDE_DEVICE_BOX, SHOWS_BACKGROUND, "left of the device box")])
        s.key("Tab", "Tab", "space")
        p.expect("Space on Refresh", ["close TAVRIN USB MIDI", "open 3 TAVRIN USB MIDI"] + stereo_state(0))
        s.key_with_shift("Tab")
        s.wait_pixels(p.w, [(*BESIDE_DEVICE_BOX, RING, "the device box's focus ring")])
        s.key("Up")
        s.wait_pixels(p.w, [(*LIST_ITEM_1, LIST, "the open port list")])
        the_list_still_open_picks_synth_b(s, p, "the port list still open 1 s later")


def top_level_windows(s):
    """The display's top-level windows that are mapped: id -> (width, height)."""
    found = {}
    for line in s.x("xwininfo", "-root", "-children").splitlines():
        fields = line.split()
        if fields and fields[0].startswith("0x"):
            geometry = next((f for f in fields if "x" in f and "+" in f and f[0].isdigit()), None)
            if geometry is not None:
                width, height = geometry.split("+")[0].split("x")
                found[fields[0]] = (int(width), int(height))
    return {wid: size for wid, size in found.items()
            if "IsViewable" in s.x("xwininfo", "-id", wid, check_rc=False)}


def the_list_stays_open_when_its_shadow_is_moved(build_dir):
    """The windowing system moving the open list's drop shadow leaves the list open.
    Wine does so on a busy machine, when it takes the X server's late report of
    where a shadow was made for a move; the framework took any move it had not
    made itself for a click elsewhere, and closed the list at once."""
    if not is_windows_build(build_dir):
        print("  the framework's Linux windows have no shadow windows to move", flush=True)
        return
    with X11Session(build_dir) as s:
        ports = s.write_file("ports.txt", "Synth A\nSynth B\nTAVRIN USB MIDI\n")
        p = Panel(s, s.start(s.testhost, "--ports-file", ports))
        p.expect("the start", ["open 3 TAVRIN USB MIDI"] + stereo_state(0))
        p.w.click_panel(*EMPTY_BACKGROUND)
        s.wait_pixels(p.w, [(*BESIDE_DEVICE_BOX, SHOWS_BACKGROUND, "left of the device box")])
        before = top_level_windows(s)
        s.key("Tab")
        s.wait_pixels(p.w, [(*BESIDE_DEVICE_BOX, RING, "the device box's focus ring")])
        s.key("Up")
        s.wait_pixels(p.w, [(*LIST_ITEM_1, LIST, "the open port list")])

        # The shadow's four windows are 12 pixels thick; the list is wider and taller.
        shadows = [wid for wid, size in top_level_windows(s).items() if wid not in before and min(size) <= 12]
        check(shadows, "no drop shadow windows came with the list")
        for wid in shadows:  # those after the first are gone if the list closed
            s.x("xdotool", "windowmove", wid, "0", "0", check_rc=False)
        the_list_still_open_picks_synth_b(s, p, "the port list 1 s after its shadow moved")


def a_key_after_a_rest_over_the_information_text_takes_effect_at_once(build_dir):
    """A user's steps, on a display without a window manager: a click on the first
    slider's track at 5, the pointer moved over the information text, 1 s of rest,
    then End. End's message
    goes out and the thumb is drawn at the end at once, with no further key."""
    with X11Session(build_dir, window_manager=False) as s:
        os.makedirs(os.path.dirname(s.settings_file), exist_ok=True)
        with open(s.settings_file, "w") as f:
            f.write('<?xml version="1.0" encoding="UTF-8"?>\n\n<PROPERTIES>\n'
                    '  <VALUE name="StereoMode" val="0"/>\n</PROPERTIES>\n')
        ports = s.write_file("ports.txt", "TAVRIN USB MIDI\n")
        p = Panel(s, s.start(s.testhost, "--ports-file", ports))
        p.expect("the start", ["open 1 TAVRIN USB MIDI"] + split_state(0, 0))
        y = centre("slider1")[1]
        p.w.click_panel(thumb_x("slider1", 5), y)
        p.expect("a click on the track at 5", nrpn_select(10) + nrpn_value(5))
        s.move(*p.w.panel_to_screen(*centre("info")))
        end_after_a_rest(s, p, y, "End after a rest over the information text")


if __name__ == "__main__":
    run(connect_switch_and_move_both_sliders_by_keys_alone,
        the_first_tab_in_a_newly_focused_window_lands_on_the_device_box,
        tab_down_return_connects_when_no_port_is_chosen,
        a_key_after_the_pointer_left_and_a_rest_takes_effect_at_once,
        a_key_after_a_rest_over_the_information_text_takes_effect_at_once,
        the_list_opened_by_key_right_after_a_connection_stays_open,
        the_list_stays_open_when_its_shadow_is_moved)
