"""The amplifier as a USB MIDI device of the test guest's own kernel.

dummy_hcd is a USB host controller and a device controller in one, wired to
each other; a gadget made through configfs with the MIDI function on the device
side is, to the host side, a USB MIDI device, which snd-usb-audio makes a sound
card of: the card "TAVRIN USB MIDI" with the sequencer port "TAVRIN USB MIDI
MIDI 1", as the amplifier has. What the host sends it arrives at the gadget's
own sound card, whose raw MIDI device is read here.

Switching the amplifier on and off binds the gadget to its device controller
and unbinds it (its UDC file): the host sees a device plugged in and pulled out.
With dummy_hcd's num=2 there are two controllers, so two amplifiers.

Everything here needs root and the guest's kernel (tests/guest/run-in-guest.sh);
prepare() raises Skip elsewhere.
"""

import glob
import os
import re
import select
import subprocess
import threading
import time

from x11session import Skip, check

PRODUCT = "TAVRIN USB MIDI"
GADGETS = "/sys/kernel/config/usb_gadget"
# Enumeration on the emulated CPU takes about a second; this is far more.
MOST_ENUMERATION_S = 15.0
# The host's side lets go of the device within moments of the unbinding.
MOST_REMOVAL_S = 10.0

# dummy_hcd's count of controllers is fixed when it loads: enough for every case.
CONTROLLERS = 2
_prepared = False


def in_test_guest():
    """True in the guest that run-in-guest.sh boots, which names its results
    folder on the kernel's command line."""
    try:
        with open("/proc/cmdline") as f:
            return "tavrin.results=" in f.read()
    except OSError:
        return False


def modprobe(module, *options):
    done = subprocess.run(["modprobe", module] + list(options), capture_output=True, text=True, timeout=60)
    return done.returncode == 0, done.stderr.strip()


def prepare():
    """Loads the modules for CONTROLLERS amplifiers and mounts configfs, once."""
    global _prepared
    if _prepared:
        return
    if not in_test_guest():
        raise Skip("loads kernel modules and makes USB devices: runs in the test guest only (run-in-guest.sh)")
    check(os.geteuid() == 0, "the test guest runs its command as root, this runs as %d" % os.geteuid())
    if not os.path.isdir("/sys/module/dummy_hcd"):
        started = time.monotonic()
        ok, why = modprobe("dummy_hcd", "num=%d" % CONTROLLERS)
        if not ok:
            raise Skip("the kernel has no dummy_hcd (a USB host and device controller in one): " + why)
        for module in ("libcomposite", "usb_f_midi", "snd_usb_audio"):
            ok, why = modprobe(module)
            if not ok:
                raise Skip("the kernel has no %s: %s" % (module, why))
        print("USB: dummy_hcd, libcomposite, usb_f_midi and snd-usb-audio loaded in %.1f s"
              % (time.monotonic() - started), flush=True)
    found = sorted(os.path.basename(p) for p in glob.glob("/sys/class/udc/dummy_udc.*"))
    check(len(found) >= CONTROLLERS, "dummy_hcd gave %d device controllers (%s), %d wanted"
          % (len(found), " ".join(found) or "none", CONTROLLERS))
    if not os.path.isdir(GADGETS):
        if not os.path.isdir("/sys/kernel/config"):
            modprobe("configfs")
        subprocess.run(["mount", "-t", "configfs", "configfs", "/sys/kernel/config"], capture_output=True,
                       timeout=15)
    check(os.path.isdir(GADGETS), "configfs has no %s: the gadgets cannot be made" % GADGETS)
    _prepared = True


def sequencer_ports():
    """{card: (client, port name)} of the sound cards' sequencer clients, as
    `aconnect -o` lists them (the first port of each)."""
    done = subprocess.run(["aconnect", "-o"], capture_output=True, text=True, timeout=15)
    found = {}
    card = None
    for line in done.stdout.splitlines():
        m = re.match(r"client (\d+): '.*' \[type=kernel,card=(\d+)\]", line)
        if m:
            card = (int(m.group(2)), int(m.group(1)))
            continue
        m = re.match(r"\s+(\d+) '(.*?)\s*'$", line)
        if m and card is not None and card[0] not in found:
            found[card[0]] = ("%d:%s" % (card[1], m.group(1)), m.group(2))
    return found


def messages(data):
    """The MIDI messages in a byte string as the test host prints them, one
    "send B0 63 01" each: a new message at each status byte."""
    lines = []
    for byte in data:
        if byte >= 0x80 or not lines:
            lines.append("send")
        lines[-1] += " %02X" % byte
    return lines


def message_bytes(lines):
    """The bytes of the test host's "send ..." lines."""
    return bytes(int(word, 16) for line in lines for word in line.split()[1:])


class UsbAmplifier:
    """One amplifier, on dummy_hcd's controller `index`.

    received() is everything its MIDI input got since it was made, across
    switchings off and on: a thread per switching-on reads the gadget's raw
    MIDI device. port_name and address name its sequencer port while it is on.
    """

    def __init__(self, index=0):
        prepare()
        check(index < CONTROLLERS, "dummy_hcd has %d controllers, no amplifier %d" % (CONTROLLERS, index))
        self.index = index
        self.udc = "dummy_udc.%d" % index
        self.gadget = os.path.join(GADGETS, "amplifier%d" % index)
        self.function = "midi.amplifier%d" % index
        self.data = bytearray()
        self.seen = 0  # what expect() has looked at
        self.cond = threading.Condition()
        self.readers = []
        self.host_card = None
        self.devnum = None
        self.address = None
        self.port_name = None
        self.holder = None
        self._make_gadget()

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()
        return False

    # -- the gadget ------------------------------------------------------------
    def _make_gadget(self):
        if os.path.isdir(self.gadget):
            self._remove_gadget()
        g = self.gadget
        os.mkdir(g)
        self._write("idVendor", "0x7a71")
        self._write("idProduct", "0x3401")
        os.mkdir(os.path.join(g, "strings", "0x409"))
        self._write("strings/0x409/manufacturer", "Tavrin")
        self._write("strings/0x409/product", PRODUCT)
        self._write("strings/0x409/serialnumber", "AMP%d" % self.index)
        os.mkdir(os.path.join(g, "configs", "c.1"))
        function = os.path.join(g, "functions", self.function)
        os.mkdir(function)
        # One jack each way: in_ports are the device's inputs, what the host sends.
        self._write("functions/%s/in_ports" % self.function, "1")
        self._write("functions/%s/out_ports" % self.function, "1")
        # The gadget side's card; no "TAVRIN" in it, so that no listing takes it for the amplifier.
        self._write("functions/%s/id" % self.function, "AmpSide%d" % self.index)
        os.symlink(function, os.path.join(g, "configs", "c.1", self.function))

    def _remove_gadget(self):
        g = self.gadget
        if self._read("UDC"):
            self._write("UDC", "\n")
        link = os.path.join(g, "configs", "c.1", self.function)
        if os.path.islink(link):
            os.unlink(link)
        for d in ("configs/c.1", "functions/" + self.function, "strings/0x409", ""):
            if os.path.isdir(os.path.join(g, d)):
                os.rmdir(os.path.join(g, d))

    def _write(self, name, text):
        with open(os.path.join(self.gadget, name), "w") as f:
            f.write(text)

    def _read(self, name):
        with open(os.path.join(self.gadget, name)) as f:
            return f.read().strip()

    def close(self):
        self.release()
        self._remove_gadget()
        for reader in self.readers:
            reader.join(5)

    # -- the device side: what the amplifier receives -----------------------------
    def _open_input(self):
        """Opens the gadget's raw MIDI input, which exists from the binding on."""
        # A card unbound a moment ago may not have left yet.
        deadline = time.monotonic() + 2
        while True:
            cards = glob.glob("/sys/devices/platform/%s/gadget*/sound/card*" % self.udc)
            if len(cards) == 1 or time.monotonic() > deadline:
                break
            time.sleep(0.02)
        check(len(cards) == 1, "the gadget on %s has %d sound cards: %r" % (self.udc, len(cards), cards))
        node = "/dev/snd/midiC%sD0" % cards[0].rsplit("card", 1)[1]
        fd = os.open(node, os.O_RDONLY | os.O_NONBLOCK)
        # The MIDI function drops what comes before its input is started, which
        # the first poll or read does; before the host has even seen the device.
        select.select([fd], [], [], 0)
        reader = threading.Thread(target=self._read_input, args=(fd,), daemon=True)
        reader.start()
        self.readers.append(reader)

    def _read_input(self, fd):
        try:
            while True:
                select.select([fd], [], [], 1.0)
                try:
                    chunk = os.read(fd, 4096)
                except BlockingIOError:
                    continue
                except OSError:
                    break  # ENODEV: the gadget was unbound
                if not chunk:
                    break
                with self.cond:
                    self.data += chunk
                    self.cond.notify_all()
        finally:
            os.close(fd)

    def received(self, start=0):
        """The bytes received so far, from offset `start` on."""
        with self.cond:
            return bytes(self.data[start:])

    def wait_received(self, count, timeout, quiet=1.0, start=0):
        """Waits until `count` bytes have come from `start` on (or the time is
        up), then until none has come for `quiet` seconds; returns those bytes."""
        deadline = time.monotonic() + timeout
        with self.cond:
            while len(self.data) - start < count:
                left = deadline - time.monotonic()
                if left <= 0:
                    break
                self.cond.wait(left)
            while True:
                size = len(self.data)
                self.cond.wait(quiet)
                if len(self.data) == size or time.monotonic() > deadline + 10:
                    return bytes(self.data[start:])

    def expect(self, action, expected, timeout=10.0, quiet=1.0):
        """Waits for the bytes of the test host's lines `expected` since the last
        look, then for `quiet` seconds without more; fails unless exactly those came."""
        want = message_bytes(expected)
        got = self.wait_received(len(want), timeout, quiet=quiet, start=self.seen)
        self.seen += len(got)
        check(got == want, "%s: the amplifier received:\n    %s\n  expected:\n    %s"
              % (action, "\n    ".join(messages(got)) or "(nothing)", "\n    ".join(expected) or "(nothing)"))

    # -- the host side: the sound card and its port -------------------------------------
    def _host_card(self):
        """(card number, USB device number) of the host's card for this gadget, or None."""
        for path in glob.glob("/sys/devices/platform/dummy_hcd.%d/usb*/*-1/*-1:1.*/sound/card*" % self.index):
            try:
                with open(os.path.join(path.split("/sound/")[0], "..", "devnum")) as f:
                    devnum = f.read().strip()
            except OSError:
                continue
            return int(path.rsplit("card", 1)[1]), devnum
        return None

    def _wait_host(self, unlike_devnum=None):
        """Waits for the host's card and its sequencer port (from a new
        enumeration, if `unlike_devnum` names the last one)."""
        deadline = time.monotonic() + MOST_ENUMERATION_S
        while True:
            card = self._host_card()
            if card is not None and card[1] != unlike_devnum:
                port = sequencer_ports().get(card[0])
                if port is not None:
                    self.host_card, self.devnum = card
                    self.address, self.port_name = port
                    return
            check(time.monotonic() < deadline, "the host did not make a sequencer port of the amplifier on %s "
                  "within %.0f s" % (self.udc, MOST_ENUMERATION_S))
            time.sleep(0.05)

    def switch_on(self):
        check(not self._read("UDC"), "the amplifier on %s is already on" % self.udc)
        self._write("UDC", self.udc)
        self._open_input()
        self._wait_host()
        return self

    def switch_off(self):
        self.release()
        self._write("UDC", "\n")
        deadline = time.monotonic() + MOST_REMOVAL_S
        while self._host_card() is not None:
            check(time.monotonic() < deadline, "the host kept the amplifier's card %.0f s after it was switched "
                  "off" % MOST_REMOVAL_S)
            time.sleep(0.05)
        self.host_card = self.address = self.port_name = None

    def switch_off_and_on_at_once(self):
        """Unbound and bound again within microseconds: the host sees the device
        go and a new one come, on the same port of the same controller."""
        old = self.devnum
        self.release()
        self._write("UDC", "\n")
        self._write("UDC", self.udc)
        self._open_input()
        self._wait_host(unlike_devnum=old)

    def hold(self):
        """Opens the host's raw MIDI device for writing, as another program
        playing to the amplifier does: it has one output, which the sequencer's
        port then cannot open."""
        check(self.holder is None and self.host_card is not None, "hold(): the amplifier is off or already held")
        self.holder = os.open("/dev/snd/midiC%dD0" % self.host_card, os.O_WRONLY | os.O_NONBLOCK)

    def release(self):
        if self.holder is not None:
            os.close(self.holder)
            self.holder = None
