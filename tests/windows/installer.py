"""The Windows setup program under Wine, in a fresh prefix of its own: a silent
install of an older package and of this build's over it, the program started
from its Start-menu shortcut, the setup program held off while it runs, the
silent uninstall with the user's settings left alone, an install into a folder
named with /D=, and the setup program's first page. With the background option
(/BACKGROUND=1): the Run value written and --background started, ended cleanly
and started again by a silent upgrade, and ended and removed with its value by
the silent uninstall; a Run value made by hand is left alone; a drive's root
named with /D= is refused. The option's page is pictured once.

    python3 tests/windows/installer.py <build-windows>

Needs the packages that scripts/windows-build makes with CPack: the setup
program and the .zip of the same files. The older package is made here by
CPack from a stand-in tree, with its version lowered; nothing is recompiled.
The prefix is <build-windows>/wine-setup, made anew on each run; its Wine
server is started detached, as scripts/windows-test.sh starts the build's.
Writes <build-windows>/screenshot-windows-setup.png (docs/ holds a copy) and
screenshot-windows-setup-components.png.
"""

import os
import re
import shutil
import subprocess
import sys
import tempfile
import time
import zipfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "e2e"))

from x11session import (SETTINGS_FOLDER, SETTINGS_NAME, Failure, Skip, Window, X11Session, check,  # noqa: E402
                        run, wine_folder)

SOURCE = os.path.abspath(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", ".."))
PRODUCT, VENDOR = "Tavrin Lumbrook", "Dunmorvel"
PROGRAM, UNINSTALLER = "tavrin-lumbrook.exe", "Uninstall.exe"
UNINSTALL = r"HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall"
KEY = UNINSTALL + r"\TavrinLumbrook"
OLDER_VERSION = "1.1"
# Exit code of a setup program stopped by its script (NSIS: Abort).
ABORTED = 2
RUN_KEY = r"HKCU\Software\Microsoft\Windows\CurrentVersion\Run"
RUN_VALUE = PRODUCT


def quiet():
    return dict(stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def wine(*argv, timeout=120):
    """Runs a Windows program to its end; returns (exit code, stdout)."""
    # Its output goes to a file, not a pipe: a Wine service it happens to start
    # would hold a pipe open long after the program ends.
    with tempfile.TemporaryFile() as out:
        try:
            done = subprocess.run(["wine"] + list(argv), stdin=subprocess.DEVNULL, stdout=out,
                                  stderr=subprocess.DEVNULL, timeout=timeout)
        except subprocess.TimeoutExpired:
            raise Failure("wine %s did not end within %d s" % (" ".join(argv), timeout))
        out.seek(0)
        return done.returncode, out.read().decode("utf-8", "replace")


def windows_path(path):
    """The Windows name of a path in the prefix's drive C:."""
    drive_c = os.path.realpath(os.path.join(os.environ["WINEPREFIX"], "drive_c"))
    return "C:\\" + os.path.relpath(os.path.realpath(path), drive_c).replace("/", "\\")


def unix_path(windows):
    check(windows[:3].upper() == "C:\\", "not on drive C: %r" % windows)
    return os.path.join(os.environ["WINEPREFIX"], "drive_c", *windows[3:].split("\\"))


# ----------------------------------------------------------------------------
def registry_values(key, view="64"):
    """The values of a registry key as {name: text}, or None without the key."""
    code, out = wine("reg", "query", key, "/reg:" + view)
    if code != 0:
        return None
    values = {}
    for line in out.splitlines():
        m = re.match(r"^\s+(\S+)\s+REG_\w+\s+(.*?)\s*$", line)
        if m:
            values[m.group(1)] = m.group(2)
    return values


def our_entries():
    """Uninstall entries named for the program, in the 64-bit and 32-bit views."""
    entries = []
    for view in ("64", "32"):
        code, out = wine("reg", "query", UNINSTALL, "/s", "/reg:" + view)
        key = None
        for line in out.splitlines():
            if line.startswith("HKEY_"):
                key = line.strip()
            elif re.match(r"^\s+DisplayName\s+REG_SZ\s+%s\s*$" % re.escape(PRODUCT), line):
                entries.append((view, key))
    return entries


def folder_files(folder):
    return sorted(os.path.relpath(os.path.join(d, f), folder) for d, _, files in os.walk(folder) for f in files)


def shortcut_target_named(lnk, target):
    """True if the shortcut file names `target` (its Windows path, in the ANSI
    or the UTF-16 copy a shell link keeps)."""
    data = open(lnk, "rb").read().lower()
    return target.lower().encode("utf-8") in data or target.lower().encode("utf-16-le") in data


def wait_gone(path, timeout=60):
    # The uninstaller copies itself to %TEMP% and goes on from there, so the
    # command that started it returns at once; it removes the folder last.
    deadline = time.monotonic() + timeout
    while os.path.exists(path):
        check(time.monotonic() < deadline, "%s still there %d s after the uninstaller started" % (path, timeout))
        time.sleep(0.2)


def run_value():
    """The Run value that starts the background mode at log-on, or None."""
    # Asked for by name: registry_values reads names without spaces.
    code, out = wine("reg", "query", RUN_KEY, "/v", RUN_VALUE, "/reg:64")
    m = re.search(r"^\s+%s\s+REG_SZ\s+(.*?)\s*$" % re.escape(RUN_VALUE), out, re.M) if code == 0 else None
    return m.group(1) if m else None


def background_processes():
    """Pids of this prefix's --background, as Wine names its processes."""
    prefix = os.path.realpath(os.environ["WINEPREFIX"])
    pids = []
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open("/proc/%s/cmdline" % entry, "rb") as f:
                argv = f.read().split(b"\0")
            with open("/proc/%s/environ" % entry, "rb") as f:
                environ = f.read().split(b"\0")
        except OSError:
            continue
        if (argv[0].lower().endswith(PROGRAM.encode()) and b"--background" in argv
                and b"WINEPREFIX=" + prefix.encode() in environ):
            pids.append(int(entry))
    return pids


def wait_background(running, other_than=(), timeout=30):
    """Waits until a --background (not one of `other_than`) runs, or none does;
    returns the pids seen."""
    deadline = time.monotonic() + timeout
    while True:
        pids = [p for p in background_processes() if p not in other_than]
        if bool(pids) == running:
            return pids
        check(time.monotonic() < deadline, "after %d s, --background %s" % (
            timeout, "does not run" if running else "still runs (%s)" % pids))
        time.sleep(0.2)


# ----------------------------------------------------------------------------
class Packages:
    """This build's setup program and .zip, and the locations they install to."""

    def __init__(self, build_dir):
        self.build_dir = os.path.abspath(build_dir)
        with open(os.path.join(self.build_dir, "CMakeCache.txt")) as f:
            m = re.search(r"^CMAKE_PROJECT_VERSION:STATIC=(.+)$", f.read(), re.M)
        self.version = m.group(1)
        name = os.path.join(self.build_dir, "tavrin-lumbrook-%s-win64" % self.version)
        self.setup, self.zip = name + "-setup.exe", name + ".zip"
        built = os.path.getmtime(os.path.join(self.build_dir, PROGRAM))
        for package in (self.setup, self.zip):
            check(os.path.isfile(package) and os.path.getmtime(package) >= built,
                  "%s is missing or older than the program: scripts/windows-build makes it" % package)
        with zipfile.ZipFile(self.zip) as z:
            top = os.path.basename(name) + "/"
            self.files = {n[len(top):]: z.read(n) for n in z.namelist() if not n.endswith("/")}
            check(all(n.startswith(top) for n in z.namelist()), "the .zip's files are not all in " + top)
        with open(os.path.join(self.build_dir, PROGRAM), "rb") as f:
            check(self.files.get(PROGRAM) == f.read(), "the .zip's %s is not the one built" % PROGRAM)

    @property
    def default_folder(self):
        return os.path.join(wine_folder("ProgramW6432"), PRODUCT)

    @property
    def start_menu_shortcut(self):
        return os.path.join(wine_folder("ProgramData"), "Microsoft", "Windows", "Start Menu", "Programs",
                            PRODUCT + ".lnk")

    @property
    def desktop_shortcut(self):
        return os.path.join(wine_folder("PUBLIC"), "Desktop", PRODUCT + ".lnk")

    def older(self, folder):
        """A setup program of version OLDER_VERSION, made by CPack with this
        build's configuration from a stand-in tree: a placeholder program and
        a file this version does not have."""
        tree = os.path.join(folder, "tree")
        os.makedirs(tree)
        for name, text in ((PROGRAM, "a placeholder for the older program\n"),
                           ("LICENSE.txt", "the older licence text\n"),
                           ("OLDER-ONLY.txt", "a file only the older version installs\n")):
            with open(os.path.join(tree, name), "w") as f:
                f.write(text)
        config = os.path.join(folder, "CPackOlder.cmake")
        with open(config, "w") as f:
            f.write('include("%s/CPackConfig.cmake")\n' % self.build_dir
                    + 'set(CPACK_PACKAGE_VERSION "%s")\n' % OLDER_VERSION
                    + 'set(CPACK_INSTALL_CMAKE_PROJECTS "")\n'
                    + 'set(CPACK_INSTALLED_DIRECTORIES "%s;.")\n' % tree
                    + "set(CPACK_STRIP_FILES OFF)\n")
        done = subprocess.run(["cpack", "--config", config, "-G", "NSIS", "-B", os.path.join(folder, "out")],
                              capture_output=True, text=True, stdin=subprocess.DEVNULL, timeout=120)
        check(done.returncode == 0, "CPack made no older package:\n" + done.stdout + done.stderr)
        return os.path.join(folder, "out", "tavrin-lumbrook-%s-win64-setup.exe" % OLDER_VERSION)

    def check_installed(self, folder, version, files):
        """The files, shortcut and uninstall entry of an install in `folder`."""
        windows = windows_path(folder)
        check(folder_files(folder) == sorted(list(files) + [UNINSTALLER]),
              "%s holds %s, expected %s and the uninstaller" % (windows, folder_files(folder), sorted(files)))
        for name, data in files.items():
            with open(os.path.join(folder, name), "rb") as f:
                check(f.read() == data, "%s\\%s differs from the package's" % (windows, name))

        program = windows + "\\" + PROGRAM
        check(os.path.isfile(self.start_menu_shortcut), "no Start-menu shortcut " + self.start_menu_shortcut)
        check(shortcut_target_named(self.start_menu_shortcut, program),
              "the Start-menu shortcut does not name " + program)
        check(not os.path.exists(self.desktop_shortcut), "a desktop shortcut was made without being asked for")

        entries = our_entries()
        check(entries == [("64", "HKEY_LOCAL_MACHINE" + KEY[4:])], "uninstall entries: %s, expected one" % entries)
        values = registry_values(KEY)
        size_kib = sum(os.path.getsize(os.path.join(folder, f)) for f in folder_files(folder)) // 1024
        estimated = int(values.get("EstimatedSize", "-1"), 0)
        check(size_kib <= estimated <= size_kib + len(files) + 1,
              "EstimatedSize is %d KiB for %d KiB of files" % (estimated, size_kib))
        expected = {
            "DisplayName": PRODUCT,
            "DisplayVersion": version,
            "Publisher": VENDOR,
            "DisplayIcon": program + ",0",
            "InstallLocation": windows,
            "UninstallString": '"%s\\%s"' % (windows, UNINSTALLER),
            "QuietUninstallString": '"%s\\%s" /S' % (windows, UNINSTALLER),
            "NoModify": "0x1",
            "NoRepair": "0x1",
        }
        wrong = ["%s is %r, expected %r" % (n, values.get(n), v) for n, v in expected.items() if values.get(n) != v]
        check(not wrong, "the uninstall entry:\n  " + "\n  ".join(wrong))

    def uninstall_quietly(self):
        """Runs the entry's QuietUninstallString, as a management tool would;
        returns once the folder it named is gone."""
        values = registry_values(KEY)
        check(values is not None, "no uninstall entry to run")
        m = re.fullmatch(r'"([^"]+)"\s*(.*)', values["QuietUninstallString"])
        check(m is not None, "QuietUninstallString is not a quoted program and its arguments")
        code, _ = wine(m.group(1), *m.group(2).split())
        check(code == 0, "the uninstaller ended with %d" % code)
        wait_gone(unix_path(values["InstallLocation"]))

    def check_removed(self, folder):
        check(not os.path.exists(folder), "%s is still there" % folder)
        check(not os.path.exists(self.start_menu_shortcut), "the Start-menu shortcut is still there")
        check(registry_values(KEY) is None and not our_entries(), "the uninstall entry is still there")


# ----------------------------------------------------------------------------
def older_version_then_this_one(build_dir):
    p = Packages(build_dir)
    with tempfile.TemporaryDirectory(prefix="tavrin-older-") as folder:
        older = p.older(folder)
        code, _ = wine(older, "/S")
        check(code == 0, "the older setup program ended with %d" % code)
        tree = os.path.join(folder, "tree")
        p.check_installed(p.default_folder, OLDER_VERSION,
                          {n: open(os.path.join(tree, n), "rb").read() for n in os.listdir(tree)})

    code, _ = wine(p.setup, "/S")
    check(code == 0, "the setup program ended with %d" % code)
    check(sorted(p.files) == ["LICENSE.txt", PROGRAM], "the packages hold %s" % sorted(p.files))
    p.check_installed(p.default_folder, p.version, p.files)


def installed_program_from_its_shortcut_holds_off_setup(build_dir):
    p = Packages(build_dir)
    with X11Session(build_dir) as s:
        # The shell opens the shortcut and starts the program it names; start
        # itself ends then, so the program is followed by its window.
        s.start("wine", "start", windows_path(p.start_menu_shortcut))
        window = s.wait_window(timeout=60)
        # As at any start without MIDI ports: the controls that need one hidden.
        s.wait_hidden(window, ["stereo", "split", "slider1", "caption1", "slider2", "caption2"])
        s.wait_shown(window, ["device", "refresh", "info", "version"])

        code, _ = wine(p.setup, "/S")
        check(code == ABORTED, "the setup program ended with %d while the program ran, expected %d" % (code, ABORTED))
        p.check_installed(p.default_folder, p.version, p.files)
        check(len(s.visible_windows()) == 1, "the program's window went while the setup program ran")

        window.click_close_button()
        s.wait_no_window(20)


def silent_uninstall_keeps_the_settings(build_dir):
    p = Packages(build_dir)
    settings = os.path.join(wine_folder("APPDATA"), SETTINGS_FOLDER, SETTINGS_NAME)
    os.makedirs(os.path.dirname(settings), exist_ok=True)
    kept = b'<?xml version="1.0" encoding="UTF-8"?>\n\n<PROPERTIES>\n  <VALUE name="StereoMode" val="0"/>\n</PROPERTIES>\n'
    with open(settings, "wb") as f:
        f.write(kept)
    try:
        p.uninstall_quietly()
        p.check_removed(p.default_folder)
        check(os.path.isfile(settings) and open(settings, "rb").read() == kept,
              "the settings file %s was changed or removed" % settings)
    finally:
        shutil.rmtree(os.path.dirname(settings), ignore_errors=True)


def silent_install_into_a_folder_named_with_d(build_dir):
    p = Packages(build_dir)
    target = "C:\\Audio Tools\\" + PRODUCT
    folder = unix_path(target)
    # /D= comes last and unquoted, spaces and all: Wine joins the words with
    # spaces into the command line, and quotes only a word that holds one.
    code, _ = wine(p.setup, "/S", *("/D=" + target).split(" "))
    check(code == 0, "the setup program ended with %d" % code)
    p.check_installed(folder, p.version, p.files)
    check(not os.path.exists(p.default_folder), "%s was made as well" % p.default_folder)
    p.uninstall_quietly()
    p.check_removed(folder)


def background_option_installed_upgraded_and_removed_while_it_runs(build_dir):
    p = Packages(build_dir)
    command = '"%s\\%s" --background' % (windows_path(p.default_folder), PROGRAM)
    settings = os.path.join(wine_folder("APPDATA"), SETTINGS_FOLDER, SETTINGS_NAME)
    os.makedirs(os.path.dirname(settings), exist_ok=True)
    kept = b'<?xml version="1.0" encoding="UTF-8"?>\n\n<PROPERTIES>\n  <VALUE name="VolumeMix" val="6"/>\n</PROPERTIES>\n'
    with open(settings, "wb") as f:
        f.write(kept)
    try:
        code, _ = wine(p.setup, "/S", "/BACKGROUND=1")
        check(code == 0, "the setup program with /BACKGROUND=1 ended with %d" % code)
        p.check_installed(p.default_folder, p.version, p.files)
        check(run_value() == command, "the Run value is %r, expected %r" % (run_value(), command))
        first = wait_background(True)

        # The upgrade ends it cleanly (it holds its .exe open) and starts it again.
        code, _ = wine(p.setup, "/S")
        check(code == 0, "the silent upgrade ended with %d while --background ran" % code)
        check(not set(first) & set(background_processes()), "the --background from before the upgrade still runs")
        wait_background(True, other_than=first)
        check(run_value() == command, "after the upgrade the Run value is %r" % run_value())

        # Switched off by an upgrade: ended, and neither started again nor left in Run.
        code, _ = wine(p.setup, "/S", "/BACKGROUND=0")
        check(code == 0, "the upgrade with /BACKGROUND=0 ended with %d" % code)
        check(run_value() is None, "after /BACKGROUND=0 the Run value is %r" % run_value())
        time.sleep(1)
        check(not background_processes(), "--background runs after the upgrade with /BACKGROUND=0")
        code, _ = wine(p.setup, "/S", "/BACKGROUND=1")
        check(code == 0, "the upgrade with /BACKGROUND=1 ended with %d" % code)
        wait_background(True)

        p.uninstall_quietly()
        p.check_removed(p.default_folder)
        wait_background(False, timeout=20)
        check(run_value() is None, "the uninstaller left the Run value %r" % run_value())
        check(registry_values(r"HKCU\Software\%s" % VENDOR) is None, "the setup program's note is still there")
        check(open(settings, "rb").read() == kept, "the settings file %s was changed or removed" % settings)
    finally:
        for pid in background_processes():
            os.kill(pid, 9)
        shutil.rmtree(os.path.dirname(settings), ignore_errors=True)


def run_value_made_by_hand_is_left_alone(build_dir):
    p = Packages(build_dir)
    # The README's command: the very text the setup program would write.
    command = '"%s\\%s" --background' % (windows_path(p.default_folder), PROGRAM)
    code, _ = wine("reg", "add", RUN_KEY, "/v", RUN_VALUE, "/t", "REG_SZ", "/d", command, "/f")
    check(code == 0, "reg add ended with %d" % code)
    try:
        for step, argv in (("install", [p.setup, "/S"]), ("upgrade with /BACKGROUND=0", [p.setup, "/S", "/BACKGROUND=0"])):
            code, _ = wine(*argv)
            check(code == 0, "the %s ended with %d" % (step, code))
            check(run_value() == command, "after the %s the Run value is %r" % (step, run_value()))
        check(not background_processes(), "the setup program started --background without being asked")
        p.uninstall_quietly()
        p.check_removed(p.default_folder)
        check(run_value() == command, "the uninstaller removed a Run value made by hand")
    finally:
        wine("reg", "delete", RUN_KEY, "/v", RUN_VALUE, "/f")


def drive_root_named_with_d_is_refused(build_dir):
    p = Packages(build_dir)
    # ("/D=C:" without the backslash is no folder to NSIS, which drops it before
    # the script sees it: that one installs into the default folder.)
    for root in ("C:\\",):
        code, _ = wine(p.setup, "/S", "/D=" + root)
        check(code == ABORTED, "/D=%s: the setup program ended with %d, expected %d" % (root, code, ABORTED))
        check(registry_values(KEY) is None and not os.path.exists(unix_path("C:\\" + UNINSTALLER)),
              "/D=%s: something was installed" % root)


def setup_program_has_its_own_version_block(build_dir):
    from resources import extract, fixed_file_version, version_strings
    p = Packages(build_dir)
    if shutil.which("wrestool") is None:
        raise Skip("needs wrestool")
    block = extract(p.setup, "--raw", "--type=16")
    quad = ".".join((p.version.split(".") + ["0"] * 4)[:4])
    check(fixed_file_version(block) == quad, "the setup program's file version is %s, expected %s"
          % (fixed_file_version(block), quad))
    expected = {"CompanyName": VENDOR, "FileDescription": PRODUCT + " Setup", "FileVersion": p.version,
                "ProductName": PRODUCT, "ProductVersion": p.version}
    check(version_strings(block) == expected, "its version strings are %s, expected %s" % (version_strings(block), expected))


def start_setup_program(s, p):
    """Starts the setup program in the session; returns it and its window once
    the first page is drawn."""
    title = "%s %s Setup" % (PRODUCT, p.version)
    app = s.start(p.setup)
    ids = s.x("xdotool", "search", "--sync", "--onlyvisible", "--name", "^%s$" % title, timeout=60).split()
    check(len(ids) == 1, "expected one window titled %r, found %d" % (title, len(ids)))
    window = Window(s, ids[0])
    time.sleep(1)  # the page's controls are drawn after the window is mapped
    return app, window


def write_picture(s, p, window, page):
    """A picture of the setup program's window, as build-windows/screenshot-windows-setup[-page].png."""
    shot = os.path.join(p.build_dir, "screenshot-windows-setup%s.png" % ("-" + page if page else ""))
    window.crop(s.screenshot(page or "setup"), shot)
    print("  wrote %s (%dx%d)" % (shot, window.width, window.height))


def next_past_the_welcome_and_the_licence(s):
    for _ in range(2):
        s.key("Return")
        time.sleep(1)  # as for the first page


def first_page(build_dir):
    p = Packages(build_dir)
    with X11Session(build_dir) as s:
        app, window = start_setup_program(s, p)
        write_picture(s, p, window, None)
        # The components, with the background option off.
        next_past_the_welcome_and_the_licence(s)
        write_picture(s, p, window, "components")
        # Escape cancels, and the page asks whether to; Return answers Yes.
        s.key("Escape")
        time.sleep(1)
        s.key("Return")
        app.wait_exit(20)


def background_option_ticked_through_the_pages(build_dir):
    """Through the setup program's pages by keys alone, with the background option
    ticked on the components page and the finish page's start box cleared: the
    Run value written and the background mode running afterwards."""
    p = Packages(build_dir)
    command = '"%s\\%s" --background' % (windows_path(p.default_folder), PROGRAM)
    with X11Session(build_dir) as s:
        try:
            app, window = start_setup_program(s, p)
            # On the components page the list has the keys, the program first:
            # Down twice, Space ticks.
            next_past_the_welcome_and_the_licence(s)
            s.key("Down", "Down", "space")
            time.sleep(0.5)
            write_picture(s, p, window, "background-ticked")
            s.key("Return")  # Next: the folder
            time.sleep(1)
            s.key("Return")  # Install
            deadline = time.monotonic() + 60
            while not os.path.exists(os.path.join(p.default_folder, PROGRAM)):
                check(time.monotonic() < deadline, "nothing installed 60 s after Install")
                time.sleep(0.2)
            wait_background(True)
            check(run_value() == command, "the Run value is %r, expected %r" % (run_value(), command))
            # The finish page: its start box has the keys first; Space clears it,
            # Return finishes.
            time.sleep(2)
            write_picture(s, p, window, "finish")
            s.key("space")
            time.sleep(0.5)
            s.key("Return")
            app.wait_exit(20)
            p.check_installed(p.default_folder, p.version, p.files)
            check(len(wait_background(True)) == 1, "not one --background runs after the setup program")
            time.sleep(1)
            check(not s.visible_windows(), "the panel was started though the start box was cleared")
        finally:
            if registry_values(KEY) is not None:
                p.uninstall_quietly()
            for pid in background_processes():
                os.kill(pid, 9)


if __name__ == "__main__":
    build = sys.argv[1] if len(sys.argv) == 2 else ""
    prefix = os.path.join(os.path.abspath(build), "wine-setup")
    os.environ["WINEPREFIX"] = prefix
    # No menu entries in this machine's desktop for the shortcuts made here.
    os.environ["WINEDLLOVERRIDES"] = "mscoree,mshtml,winemenubuilder.exe="
    if shutil.which("wine") is None or shutil.which("cpack") is None:
        print("SKIP: needs wine and cpack")
        sys.exit(77)
    shutil.rmtree(prefix, ignore_errors=True)
    # Made and served detached from every pipe: a server started from a test
    # would keep CTest's output pipe open after the test ends.
    subprocess.run(["wine", "cmd", "/c", "exit"], timeout=180, **quiet())
    subprocess.run(["wineserver", "-w"], timeout=180, **quiet())
    subprocess.run(["wineserver", "-p"], timeout=60, **quiet())
    subprocess.run(["wine", "cmd", "/c", "exit"], timeout=60, **quiet())
    try:
        run(older_version_then_this_one, installed_program_from_its_shortcut_holds_off_setup,
            silent_uninstall_keeps_the_settings, silent_install_into_a_folder_named_with_d,
            background_option_installed_upgraded_and_removed_while_it_runs, run_value_made_by_hand_is_left_alone,
            drive_root_named_with_d_is_refused, setup_program_has_its_own_version_block, first_page,
            background_option_ticked_through_the_pages)
    finally:
        subprocess.run(["wineserver", "-k"], timeout=60, **quiet())
