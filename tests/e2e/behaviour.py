"""The panel driven with real X input over the test host's simulated ports:
the messages each control sends, Refresh, and values kept between runs.

    python3 tests/e2e/behaviour.py <build-dir>
"""

from x11session import (LAYOUT, MODE_OFF, MODE_ON, SHOWS_BACKGROUND, SLIDER_TEXT_BOX_W, X11Session, centre,
                        check, face, nrpn_select, nrpn_value, read_settings, run, split_state, stereo_state, thumb_x)

PORTS = "Synth A\nmy tavrin amp\nTAVRIN USB MIDI\n"


class Panel:
    """The test host's window, and the lines it printed since the last look."""

    def __init__(self, session, app):
        self.s = session
        self.app = app
        self.w = session.wait_window(app)
        self.seen = 0
        # Lines that may come again at any time, left out of what is expected
        # after their first time: a port that would not open is tried again
        # about once a second.
        self.repeats = set()
        self.repeated = set()

    def new_lines(self, first=None, count=0):
        """Waits for a line matching `first` (if given), for `count` new lines at
        most 10 s, then for quiet; returns the lines printed since the last call."""
        if first is not None:
            self.app.wait_line(first, start=self.seen)
        self.app.wait_count(self.seen + count)
        lines = self.app.settle()
        new, self.seen = lines[self.seen:], len(lines)
        kept = []
        for line in new:
            if line in self.repeats:
                if line in self.repeated:
                    continue
                self.repeated.add(line)
            kept.append(line)
        return kept

    def expect(self, action, expected):
        got = self.new_lines(count=len(expected))
        check(got == expected, "%s printed:\n    %s\n  expected:\n    %s"
              % (action, "\n    ".join(got) or "(nothing)", "\n    ".join(expected)))

    def click(self, name):
        self.w.click_panel(*centre(name))

    def type_into(self, slider, text, confirm=True):
        x, y, _, h = LAYOUT[slider]
        self.w.click_panel(x + SLIDER_TEXT_BOX_W // 2, y + h // 2)
        self.s.key("ctrl+a")
        self.s.type_text(text)
        if confirm:
            self.s.key("Return")

    def drag(self, slider, start_value, end_value):
        y = centre(slider)[1]
        self.w.drag_panel((thumb_x(slider, start_value), y), (thumb_x(slider, end_value), y), steps=16)

    def mode_shown(self, split):
        """Waits for the mode's look; returns how far right the first slider's
        caption is drawn ("Sensitivity Ch1 (dB)" in Split, "Sensitivity (dB)" in
        Stereo Mix)."""
        on, off = ("split", "stereo") if split else ("stereo", "split")
        self.s.wait_pixels(self.w, [(*face(on), MODE_ON, on + " button"), (*face(off), MODE_OFF, off + " button")])
        if split:
            image = self.s.wait_shown(self.w, ["slider1", "caption1", "slider2", "caption2"])
        else:
            self.s.wait_hidden(self.w, ["slider2", "caption2"])
            image = self.s.wait_shown(self.w, ["slider1", "caption1"])
        x, y, w, h = LAYOUT["caption1"]
        return max(px for px in range(x, x + w) for py in range(y, y + h)
                   if not SHOWS_BACKGROUND(self.w.panel_pixel(image, px, py)))


def start(s, ports_text=PORTS):
    ports = s.write_file("ports.txt", ports_text)
    panel = Panel(s, s.start(s.testhost, "--ports-file", ports))
    panel.new_lines(r"open .*")
    return panel


def mode_buttons_and_sliders_send_their_parameters(build_dir):
    with X11Session(build_dir) as s:
        p = start(s)
        p.click("split")
        # The routing change comes twice: once for the button going off, once
        # for the one clicked.
        p.expect("a click on Split", split_state(0, 0) + split_state(0, 0))
        split_caption_end = p.mode_shown(split=True)

        n = 6
        p.drag("slider1", 0, n)
        got = p.new_lines(r"send B0 06 .*")
        check(len(got) <= n + 2, "a drag over %d steps printed %d lines: %s" % (n, len(got), got))
        check(got[:2] == nrpn_select(10), "a drag on the channel 1 slider did not select parameter 10: %s" % got)
        steps = [int(line.split()[-1], 16) for line in got[2:]]
        check(all(line.startswith("send B0 06 ") for line in got[2:]) and steps == sorted(set(steps))
              and steps[-1] == n, "a drag from 0 to %d sent %s" % (n, got))

        p.type_into("slider2", "15")
        p.expect("15 typed for channel 2", nrpn_select(11) + nrpn_value(10))

        p.click("stereo")
        p.expect("a click on Stereo Mix", split_state(n, 10) + stereo_state(0))
        stereo_caption_end = p.mode_shown(split=False)
        check(stereo_caption_end < split_caption_end - 20,
              "the slider's caption is as long in Stereo Mix (to x %d) as in Split (to x %d)"
              % (stereo_caption_end, split_caption_end))

        p.type_into("slider1", "99")
        p.expect("99 typed for the mix", nrpn_value(10))
        p.type_into("slider1", "abc")
        p.expect("a typo for the mix", [])


def refresh_follows_the_amplifier_port(build_dir):
    with X11Session(build_dir) as s:
        p = start(s)

        p.click("refresh")
        p.expect("Refresh with the amplifier still there",
                 ["close my tavrin amp", "open 2 my tavrin amp"] + stereo_state(0))

        # The panel follows the ports by itself; Refresh then finds them as they are.
        s.write_file("ports.txt", "Synth A\n")
        p.expect("the amplifier gone", ["close my tavrin amp"])
        p.click("refresh")
        p.expect("Refresh after the amplifier went", [])
        s.wait_hidden(p.w, ["stereo", "split", "slider1", "caption1", "slider2", "caption2"])

        s.write_file("ports.txt", "Synth A\nSynth B\nTavrin Bass Amp\n")
        p.expect("another amplifier come", ["open 3 Tavrin Bass Amp"] + stereo_state(0))
        p.click("refresh")
        p.expect("Refresh with the other amplifier there",
                 ["close Tavrin Bass Amp", "open 3 Tavrin Bass Amp"] + stereo_state(0))
        p.mode_shown(split=False)


def values_are_kept_for_the_next_run(build_dir):
    with X11Session(build_dir) as s:
        p = start(s)
        p.type_into("slider1", "3")
        p.expect("3 typed for the mix", nrpn_value(3))
        p.click("split")
        p.expect("a click on Split", split_state(0, 0) + split_state(0, 0))
        p.type_into("slider1", "4")
        p.expect("4 typed for channel 1", nrpn_select(10) + nrpn_value(4))
        p.type_into("slider2", "9")
        p.expect("9 typed for channel 2", nrpn_select(11) + nrpn_value(9))

        p.w.click_close_button()
        code = p.app.wait_exit(10)
        check(code == 0, "closing gave exit code %d" % code)
        check(p.app.output()[-1] == "close my tavrin amp", "port not closed on the way out: %s" % p.app.output()[-3:])
        entries = read_settings(s.settings_file)
        expected = [("VolumeMix", "3"), ("VolumeCh1", "4"), ("VolumeCh2", "9"), ("StereoMode", "0")]
        check(entries == expected, "settings file holds %s, expected %s" % (entries, expected))

        s.wait_no_window()
        again = Panel(s, s.start(s.testhost, "--ports-file", s.path("ports.txt")))
        again.expect("the next start", ["open 2 my tavrin amp"] + split_state(4, 9))
        again.mode_shown(split=True)
        again.click("stereo")
        again.expect("a click on Stereo Mix", split_state(4, 9) + stereo_state(3))


if __name__ == "__main__":
    run(mode_buttons_and_sliders_send_their_parameters,
        refresh_follows_the_amplifier_port,
        values_are_kept_for_the_next_run)
