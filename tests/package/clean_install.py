"""The .deb on a clean Debian: builds the package, installs it with apt into a
minimal Debian 12 root made by debootstrap (so that its declared dependencies are
all it gets), starts the installed program there under Xvfb, and closes it with
the close button: its window must appear and it must exit with 0.

    python3 tests/package/clean_install.py <build-dir>

Needs root, debootstrap and the network path to the Debian archive that this
machine's apt uses; skips (77) without them. The minimal root is made once and
kept as a tarball under <build-dir>/clean-system.
"""

import glob
import os
import re
import shutil
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "e2e"))

from debian_package import TOOLS, build_package, sh  # noqa: E402
from x11session import X11Session, check, run  # noqa: E402

SUITE = "bookworm"


def skip(reason):
    print("SKIP " + reason, flush=True)
    sys.exit(77)


def archive_mirror():
    """The Debian archive this machine's apt is set up for."""
    for path in glob.glob("/etc/apt/sources.list.d/*.sources"):
        text = open(path).read()
        for stanza in text.split("\n\n"):
            if re.search(r"^Suites:.*\b%s\b" % SUITE, stanza, re.M) and "security" not in stanza:
                match = re.search(r"^URIs:\s*(\S+)", stanza, re.M)
                if match:
                    return match.group(1)
    if os.path.exists("/etc/apt/sources.list"):
        for line in open("/etc/apt/sources.list"):
            parts = line.split()
            if len(parts) >= 3 and parts[0] == "deb" and parts[2] == SUITE:
                return parts[1]
    return None


def clean_root(cache_dir, mirror):
    """A fresh copy of the minimal root, from the cached tarball or debootstrap."""
    tarball = os.path.join(cache_dir, "%s-minbase.tar" % SUITE)
    root = os.path.join(cache_dir, "root")
    if not os.path.exists(tarball):
        seed = os.path.join(cache_dir, "seed")
        shutil.rmtree(seed, ignore_errors=True)
        started = time.monotonic()
        sh("debootstrap", "--variant=minbase", "--cache-dir=/var/cache/apt/archives", SUITE, seed, mirror)
        shutil.copy("/etc/resolv.conf", os.path.join(seed, "etc", "resolv.conf"))
        sh("chroot", seed, "apt-get", "update", "-qq")
        sh("tar", "-C", seed, "-cf", tarball + ".part", ".")
        os.rename(tarball + ".part", tarball)
        shutil.rmtree(seed)
        print("  minimal root made in %.0f s" % (time.monotonic() - started), flush=True)
    shutil.rmtree(root, ignore_errors=True)
    os.makedirs(root)
    sh("tar", "-C", root, "-xf", tarball)
    shutil.copy("/etc/resolv.conf", os.path.join(root, "etc", "resolv.conf"))
    return root


class Mounts:
    """/proc and the X socket folder inside the root, undone however the test ends."""

    def __init__(self, root):
        self.root = root
        self.done = []

    def __enter__(self):
        proc = os.path.join(self.root, "proc")
        sh("mount", "-t", "proc", "proc", proc)
        self.done.append(proc)
        sockets = os.path.join(self.root, "tmp", ".X11-unix")
        os.makedirs(sockets, exist_ok=True)
        sh("mount", "--bind", "/tmp/.X11-unix", sockets)
        self.done.append(sockets)
        return self

    def __exit__(self, *exc):
        for path in reversed(self.done):
            subprocess.run(["umount", "-l", path], check=False)
        return False


def main():
    if len(sys.argv) != 2:
        print("usage: clean_install.py <build-dir>", file=sys.stderr)
        sys.exit(2)
    build_dir = os.path.abspath(sys.argv[1])

    if os.geteuid() != 0:
        skip("needs root (debootstrap, chroot, mount)")
    for tool in ("debootstrap", "Xvfb") + TOOLS:
        if shutil.which(tool) is None:
            skip("%s is not installed" % tool)
    mirror = archive_mirror()
    if mirror is None:
        skip("no Debian %s archive in this machine's apt sources" % SUITE)

    started = time.monotonic()
    deb = build_package(build_dir)
    print(subprocess.run(["dpkg-deb", "-f", deb, "Depends"], capture_output=True, text=True).stdout.strip())

    cache_dir = os.path.join(build_dir, "clean-system")
    os.makedirs(cache_dir, exist_ok=True)
    root = clean_root(cache_dir, mirror)
    shutil.copy(deb, os.path.join(root, "tmp", "tavrin-lumbrook.deb"))
    sh("chroot", root, "env", "DEBIAN_FRONTEND=noninteractive", "apt-get", "install", "-y", "-qq",
       "--no-install-recommends", "/tmp/tavrin-lumbrook.deb")
    print("  installed in a clean root after %.0f s" % (time.monotonic() - started), flush=True)

    def installed_program_opens_and_closes(build):
        with X11Session(build) as s, Mounts(root):
            app = s.start("chroot", root, "/usr/bin/env", "-i", "HOME=/root", "DISPLAY=" + s.env["DISPLAY"],
                          "/usr/bin/tavrin-lumbrook")
            w = s.wait_window(app)
            w.click_close_button()
            code = app.wait_exit(timeout=15)
            check(code == 0, "the installed program exited with %s" % code)
            settings = os.path.join(root, "root", ".config", "Dunmorvel", "DunmorvelTavrin.settings")
            check(os.path.exists(settings), "no settings file written in the clean root")

    def user_unit_is_installed_but_not_enabled(build):
        unit = os.path.join(root, "usr", "lib", "systemd", "user", "tavrin-lumbrook.service")
        check(os.path.isfile(unit), "no user unit " + unit)
        with open(unit) as f:
            check(re.search(r"^ExecStart=(/usr/bin/)?tavrin-lumbrook --background$", f.read(), re.M),
                  "the user unit does not start tavrin-lumbrook --background")
        # Enabling a unit is a link to it in a .wants folder; the user makes it.
        links = [os.path.join(folder, name)
                 for folder, _, names in os.walk(os.path.join(root, "etc", "systemd"))
                 for name in names if name == "tavrin-lumbrook.service"]
        check(not links, "the user unit was enabled by the package: %s" % links)

    sys.argv = [sys.argv[0], build_dir]
    run(installed_program_opens_and_closes, user_unit_is_installed_but_not_enabled)


if __name__ == "__main__":
    main()
