"""The panel read and driven by an AT-SPI client, as a screen reader reads it:
the test host on its own X display, in a D-Bus session of its own with the
accessibility bus (at-spi-bus-launcher), read with the AT-SPI client library
(pyatspi's Atspi). The tree, a press of Split through its action, a slider's
value set, Tab's focus events and the status line's change as it is said;
and what Orca, the screen reader, would say when Tab reaches Split.

    python3 tests/e2e/atspi.py <build-dir>

Runs itself again inside dbus-run-session. TAVRIN_ATSPI_NOTE names a file for
the tree and the events as the client saw them.
"""

import os
import re
import shutil
import subprocess
import sys
import time
import warnings

from behaviour import Panel
from x11session import (Skip, X11Session, check, is_windows_build, nrpn_select, nrpn_value, run, split_state,
                        stereo_state)

LAUNCHER = "/usr/libexec/at-spi-bus-launcher"
PORT = "TAVRIN Lumbrook MIDI 1"


def load_atspi():
    # The interface getters below are the ones Debian 12's library has; later ones deprecate them.
    warnings.filterwarnings("ignore", category=DeprecationWarning)
    try:
        import gi
        gi.require_version("Atspi", "2.0")
        from gi.repository import Atspi, GLib
    except (ImportError, ValueError):
        raise Skip("the AT-SPI client library (python3-pyatspi) is missing")
    return Atspi, GLib


class Client:
    """The accessibility bus as a client sees it, with the events it heard."""

    def __init__(self, Atspi, GLib):
        self.Atspi, self.GLib = Atspi, GLib
        self.events = []
        self.listener = Atspi.EventListener.new(self._heard)
        for kind in ("object:state-changed:focused", "object:state-changed:checked", "object:text-changed:insert",
                     "object:property-change:accessible-value", "object:property-change:accessible-name",
                     "object:children-changed"):
            self.listener.register(kind)

    def _heard(self, event):
        try:
            name, role = event.source.get_name(), event.source.get_role_name()
        except Exception:
            name, role = "?", "?"
        detail = event.any_data if isinstance(event.any_data, str) else ""
        if event.type.startswith("object:children-changed"):
            try:
                detail = "%s %r" % (event.any_data.get_role_name(), event.any_data.get_name())
            except Exception:
                detail = "?"
        self.events.append((event.type, event.detail1, role, name, detail))

    def pump(self, seconds):
        deadline = time.monotonic() + seconds
        context = self.GLib.MainContext.default()
        while time.monotonic() < deadline:
            while context.iteration(False):
                pass
            time.sleep(0.02)

    def wait_event(self, what, test, timeout=10.0, start=0):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            for e in self.events[start:]:
                if test(e):
                    return e
            self.pump(0.05)
        check(False, "no event for %s; heard:\n    %s" % (what, "\n    ".join(map(str, self.events[start:])) or "(none)"))

    def application(self, name, timeout=15.0):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            desktop = self.Atspi.get_desktop(0)
            for i in range(desktop.get_child_count()):
                app = desktop.get_child_at_index(i)
                if app is not None and app.get_name() == name and app.get_child_count() > 0:
                    return app
            self.pump(0.2)
        check(False, "no application %r on the accessibility bus" % name)


def states_of(node, Atspi):
    names = {Atspi.StateType.FOCUSABLE: "focusable", Atspi.StateType.FOCUSED: "focused",
             Atspi.StateType.CHECKED: "checked", Atspi.StateType.CHECKABLE: "checkable",
             Atspi.StateType.ENABLED: "enabled", Atspi.StateType.VISIBLE: "visible",
             Atspi.StateType.SHOWING: "showing", Atspi.StateType.ACTIVE: "active"}
    states = node.get_state_set()
    return [n for s, n in names.items() if states.contains(s)]


def describe(node, Atspi):
    parts = ["%s %r" % (node.get_role_name(), node.get_name())]
    states = states_of(node, Atspi)
    if states:
        parts.append("[" + " ".join(states) + "]")
    value = node.get_value_iface() if hasattr(node, "get_value_iface") else None
    if value is not None:
        parts.append("value %g (%g..%g)" % (value.get_current_value(), value.get_minimum_value(),
                                            value.get_maximum_value()))
    action = node.get_action_iface() if hasattr(node, "get_action_iface") else None
    if action is not None and action.get_n_actions() > 0:
        parts.append("actions: " + ", ".join(action.get_action_name(i) for i in range(action.get_n_actions())))
    if node.get_description():
        parts.append("description %r" % node.get_description())
    return " ".join(parts)


def walk(node, Atspi, depth=0, out=None):
    out = [] if out is None else out
    out.append((depth, node))
    for i in range(node.get_child_count()):
        child = node.get_child_at_index(i)
        if child is not None:
            walk(child, Atspi, depth + 1, out)
    return out


def find(tree, role, name):
    for _, node in tree:
        if node.get_role_name() == role and node.get_name() == name:
            return node
    check(False, "no %s named %r in the tree" % (role, name))


def start_accessibility_bus(s):
    """Starts the accessibility bus for the session's programs, on the test's own
    session bus (they are kept off the machine's), and returns its launcher once the bus has its name there."""
    s.env["DBUS_SESSION_BUS_ADDRESS"] = os.environ["DBUS_SESSION_BUS_ADDRESS"]
    bus = subprocess.Popen([LAUNCHER, "--launch-immediately"], env=s.env, stdout=subprocess.DEVNULL,
                           stderr=subprocess.DEVNULL)
    deadline = time.monotonic() + 10
    while "true" not in subprocess.run(["dbus-send", "--session", "--print-reply", "--dest=org.freedesktop.DBus",
                                        "/", "org.freedesktop.DBus.NameHasOwner", "string:org.a11y.Bus"],
                                       capture_output=True, text=True).stdout:
        if time.monotonic() > deadline:
            bus.terminate()
            check(False, "the accessibility bus did not start")
        time.sleep(0.1)
    return bus


def read_and_drive_the_panel(build_dir):
    if is_windows_build(build_dir):
        raise Skip("AT-SPI is Linux's; the Windows program answers UI Automation")
    Atspi, GLib = load_atspi()
    note = []
    with X11Session(build_dir) as s:
        os.environ["DISPLAY"] = s.display
        bus = start_accessibility_bus(s)
        try:
            client = Client(Atspi, GLib)
            ports = s.write_file("ports.txt", PORT + "\n")
            p = Panel(s, s.start(s.testhost, "--ports-file", ports))
            p.expect("the amplifier found", ["open 1 " + PORT] + stereo_state(0))

            app = client.application("Tavrin Lumbrook")
            tree = walk(app, Atspi)
            printed = ["    " * depth + describe(node, Atspi) for depth, node in tree]
            note.append("## The tree\n\n```\n" + "\n".join(printed) + "\n```\n")
            print("\n".join(printed), flush=True)

            check(app.get_role_name() == "application", "the root is %s" % app.get_role_name())
            frame = app.get_child_at_index(0)
            check(frame.get_role_name() == "frame" and frame.get_name() == "Tavrin Lumbrook",
                  "the first child is %s %r" % (frame.get_role_name(), frame.get_name()))
            expected = [("panel", "Amplifier routing"), ("combo box", "MIDI output port"), ("push button", "Refresh the port list"),
                        ("radio button", "Stereo Mix"), ("radio button", "Split"),
                        ("slider", "Sensitivity (dB)"), ("label", "Device Connection:"),
                        ("image", "Tavrin Lumbrook"), ("static", "About the routing modes"), ("label", "V1.2")]
            for role, name in expected:
                find(tree, role, name)
            stereo = find(tree, "radio button", "Stereo Mix")
            split = find(tree, "radio button", "Split")
            check("checked" in states_of(stereo, Atspi) and "checked" not in states_of(split, Atspi),
                  "Stereo Mix %s, Split %s" % (states_of(stereo, Atspi), states_of(split, Atspi)))
            for role, name in [("label", "Device Connection:"), ("image", "Tavrin Lumbrook"),
                               ("static", "About the routing modes"), ("label", "V1.2")]:
                check("focusable" not in states_of(find(tree, role, name), Atspi), "%r says it is focusable" % name)
            check(find(tree, "static", "About the routing modes").get_text_iface().get_text(0, -1)
                  .startswith("This application allows"), "the information text's text")

            # Split pressed through its action sends the Split state, as a click does.
            start = len(client.events)
            split.get_action_iface().do_action(0)
            p.expect("Split's action", split_state(0, 0) + split_state(0, 0))
            client.wait_event("Split checked", lambda e: e[0] == "object:state-changed:checked" and e[3] == "Split"
                              and e[1] == 1, start=start)

            # A slider's value set to 7 sends 7.
            tree = walk(app, Atspi)
            slider = find(tree, "slider", "Sensitivity Ch1 (dB)")
            start = len(client.events)
            slider.get_value_iface().set_current_value(7)
            p.expect("the slider set to 7", nrpn_select(10) + nrpn_value(7))
            client.wait_event("the slider's value", lambda e: e[0].startswith("object:property-change:accessible-value")
                              and e[3] == "Sensitivity Ch1 (dB)", start=start)

            # Tab moves the focus; each focus event names the control.
            start = len(client.events)
            p.w.click_panel(30, 180)
            for _ in range(7):
                s.key("Tab")
                client.pump(0.3)
            focused = [e[3] for e in client.events[start:] if e[0] == "object:state-changed:focused" and e[1] == 1]
            note.append("## Events for a Tab round\n\n| event | role | name |\n|---|---|---|\n"
                        + "".join("| %s %d | %s | %s |\n" % (e[0], e[1], e[2], e[3]) for e in client.events[start:]))
            check(focused[:7] == ["MIDI output port", "Refresh the port list", "Stereo Mix", "Split",
                                  "Sensitivity Ch1 (dB)", "Sensitivity Ch2 (dB)", "MIDI output port"],
                  "focus events named %s" % focused)

            # The port list opened from the keyboard: its items are read, the chosen one focused.
            start = len(client.events)
            s.key("space")
            item = client.wait_event("the port list's item", lambda e: e[0] == "object:state-changed:focused"
                                     and e[1] == 1 and e[2] in ("menu item", "check menu item", "list item"),
                                     start=start)
            note.append("## Events for the port list opened\n\n| event | role | name |\n|---|---|---|\n"
                        + "".join("| %s %d | %s | %s |\n" % (e[0], e[1], e[2], e[3]) for e in client.events[start:]))
            check(item[3] == PORT, "the port list's focused item is %r" % item[3])
            s.key("Escape")
            client.pump(0.5)
            p.expect("the port list closed", [])

            # The amplifier unplugged: the status line's text arrives, whole.
            start = len(client.events)
            s.write_file("ports.txt", "Synth A\n")
            p.new_lines()
            said = client.wait_event("the status line", lambda e: e[0] == "object:text-changed:insert"
                                     and e[2] == "status bar", start=start)
            client.pump(0.5)
            note.append("## Events for the port unplugged\n\n| event | role | name | text |\n|---|---|---|---|\n"
                        + "".join("| %s %d | %s | %s | %s |\n" % e for e in client.events[start:]))
            check(said[4] == "Disconnected: %s is gone. The amplifier is set again once it is back." % PORT,
                  "the status line said %r" % said[4])
            # The line, hidden while the link worked, comes into the tree, and the clients hear of it.
            came = [e[4] for e in client.events[start:] if e[0] == "object:children-changed:add"]
            check("status bar %r" % said[4] in came, "no children-changed:add for the status line; heard %s" % came)
            status = find(walk(app, Atspi), "status bar", said[4])
            attributes = status.get_attributes()
            check(attributes.get("container-live") == "polite", "the status line's attributes: %s" % attributes)

            # Refresh, pressed through its action, finds no amplifier: the controls
            # that need a port go, and the clients hear of it.
            start = len(client.events)
            find(walk(app, Atspi), "push button", "Refresh the port list").get_action_iface().do_action(0)
            p.new_lines()
            removals = ("radio button 'Stereo Mix'", "radio button 'Split'", "slider 'Sensitivity Ch1 (dB)'")
            for control in removals:
                client.wait_event("children-changed:remove for %s" % control,
                                  lambda e, c=control: e[0] == "object:children-changed:remove" and e[4] == c,
                                  start=start)
            note.append("## Events for Refresh finding no amplifier\n\n| event | role | name | detail |\n"
                        "|---|---|---|---|\n" + "".join("| %s %d | %s | %s | %s |\n" % e
                                                      for e in client.events[start:]))
        finally:
            bus.terminate()
            bus.wait(5)

    if os.environ.get("TAVRIN_ATSPI_NOTE"):
        with open(os.environ["TAVRIN_ATSPI_NOTE"], "w") as f:
            f.write("\n".join(note))


def speech_after(log, mark):
    """What Orca's debug log says it spoke after byte `mark`."""
    try:
        with open(log, "rb") as f:
            f.seek(mark)
            text = f.read().decode("utf-8", "replace")
    except OSError:
        return []
    spoken = []
    for line in text.splitlines():
        said = re.search(r"SPEECH OUTPUT: '(.*)'(\{[^']*('[^']*'[^']*)*\})?$", line)
        if said:
            spoken.append(said.group(1))
    return spoken


def orca_says_what_split_is_when_tab_reaches_it(build_dir):
    """Orca, the screen reader, with no speech: its debug log records what it
    would have said."""
    if is_windows_build(build_dir):
        raise Skip("Orca reads AT-SPI, which is Linux's")
    if shutil.which("orca") is None:
        raise Skip("Orca is not installed")
    with X11Session(build_dir) as s:
        bus = start_accessibility_bus(s)
        orca = None
        try:
            ports = s.write_file("ports.txt", PORT + "\n")
            p = Panel(s, s.start(s.testhost, "--ports-file", ports))
            p.expect("the amplifier found", ["open 1 " + PORT] + stereo_state(0))
            prefs, log = s.path("orca"), s.path("orca.debug")
            os.mkdir(prefs)
            # No braille display here: BrlAPI is waited for, and stops Orca for a time.
            orca = subprocess.Popen(["orca", "--replace", "-d", "braille", "-u", prefs, "--debug-file", log], env=s.env,
                                    stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            deadline = time.monotonic() + 20
            while "Tavrin Lumbrook frame." not in speech_after(log, 0):
                check(time.monotonic() < deadline, "Orca did not read the window: %s" % speech_after(log, 0))
                time.sleep(0.2)

            p.w.click_panel(30, 180)
            time.sleep(1.0)
            mark = os.path.getsize(log)
            # The port list, Refresh, Stereo Mix, Split, and on to the slider. Orca
            # writes its log through a buffer, which it empties as it ends.
            for _ in range(5):
                s.key("Tab")
                time.sleep(1.0)
            orca.terminate()
            orca.wait(15)
            orca = None
            spoken = speech_after(log, mark)
            starts = [i for i, line in enumerate(spoken) if line.startswith("Split")]
            check(starts, "Orca said nothing of Split: %s" % spoken)
            ends = [i for i, line in enumerate(spoken) if i > starts[0] and line.startswith("Sensitivity")]
            said = spoken[starts[0]:ends[0] if ends else None]
            print("Orca on Tab to Split: %s" % said, flush=True)
            if os.environ.get("TAVRIN_ATSPI_NOTE"):
                with open(os.environ["TAVRIN_ATSPI_NOTE"], "a") as f:
                    f.write("\n## What Orca says when Tab reaches Split\n\n"
                            + "".join("- %s\n" % line for line in said))
            check(said[:2] == ["Split.", "not selected radio button"], "Orca said %s" % said)
        finally:
            if orca is not None:
                orca.terminate()
                try:
                    orca.wait(5)
                except subprocess.TimeoutExpired:
                    orca.kill()
                    orca.wait(5)
            bus.terminate()
            bus.wait(5)


if __name__ == "__main__":
    if os.environ.get("TAVRIN_ATSPI_SESSION") != "1":
        # A session bus of its own, which the accessibility bus joins.
        for tool in ("dbus-run-session", "dbus-send"):
            if shutil.which(tool) is None:
                print("SKIP: %s is missing" % tool)
                sys.exit(77)
        if not os.access(LAUNCHER, os.X_OK):
            print("SKIP: at-spi-bus-launcher is missing")
            sys.exit(77)
        # The client library is the system Python's (a Python of one's own may lack it).
        python = sys.executable
        if subprocess.run([python, "-c", "import gi"], capture_output=True).returncode != 0 \
                and os.access("/usr/bin/python3", os.X_OK):
            python = "/usr/bin/python3"
        env = dict(os.environ, TAVRIN_ATSPI_SESSION="1")
        os.execvpe("dbus-run-session", ["dbus-run-session", "--", python] + sys.argv, env)
    run(read_and_drive_the_panel, orca_says_what_split_is_when_tab_reaches_it)
