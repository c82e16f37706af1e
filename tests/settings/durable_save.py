"""A save survives a power cut: the system calls of one save, traced with strace,
come in the order that makes it so. The new content is written and flushed to
the disk before it is renamed over the settings file, and the folder is flushed
after the rename, so that the rename itself is on the disk.

    python3 tests/settings/durable_save.py <tavrin-tests executable> [<own-display.sh>]

It runs one test of the test runner that saves the settings while the panel
runs, on an X display of its own where the second argument is given, and exits
77 where strace is missing.
"""

import os
import re
import shutil
import subprocess
import sys
import tempfile

SETTINGS_NAME = "DunmorvelTavrin.settings"
SAVING_TEST = "SettingsFileTest.EveryChangeIsInTheStoreAtOnceForItsDelayedSave"
CALL = re.compile(r'^(?P<pid>\d+)\s+(?P<name>\w+)\((?P<args>.*)\)\s+=\s+(?P<result>-?\d+)')


def paths(args):
    return re.findall(r'"((?:[^"\\]|\\.)*)"', args)


def the_save(trace):
    """The calls of the save, in order, as (call, what it acts on), and the lines."""
    calls = [m.groupdict() for m in map(CALL.match, trace) if m]
    renames = [i for i, c in enumerate(calls) if c["name"].startswith("rename") and c["result"] == "0"
               and paths(c["args"])[-1].endswith("/" + SETTINGS_NAME)]
    if len(renames) != 1:
        sys.exit("expected one rename onto the settings file, found %d" % len(renames))
    rename = renames[0]
    temporary, target = paths(calls[rename]["args"])[-2:]
    folder = os.path.dirname(target)

    steps, lines, open_fds = [], [], {}
    for i, c in enumerate(calls):
        name, args, result = c["name"], c["args"], c["result"]
        if name in ("open", "openat") and result != "-1":
            opened = paths(args)[0] if paths(args) else ""
            if opened in (temporary, folder):
                open_fds[result] = "file" if opened == temporary else "folder"
                continue
        fd = args.split(",")[0].strip()
        if name in ("write", "fsync", "fdatasync", "close") and fd in open_fds:
            if name == "close":
                del open_fds[fd]
                continue
            steps.append((name, open_fds[fd]))
            lines.append(trace_line(trace, c))
        elif i == rename:
            steps.append(("rename", "file"))
            lines.append(trace_line(trace, c))
    return steps, lines


def trace_line(trace, call):
    return next(line for line in trace if line.startswith(call["pid"]) and call["name"] + "(" in line
                and call["args"] in line)


def main():
    runner = sys.argv[1]
    on_own_display = sys.argv[2:3]
    if shutil.which("strace") is None:
        print("strace is missing (Debian package strace)")
        return 77

    with tempfile.TemporaryDirectory() as tmp:
        log = os.path.join(tmp, "trace")
        # A session of its own: under a tracer the framework's assertions stop
        # the process group with SIGTRAP, which must not reach the test driver.
        run = subprocess.run(on_own_display + [
                                 "strace", "-f", "-qq", "-o", log,
                                 "-e", "trace=open,openat,write,fsync,fdatasync,close,rename,renameat,renameat2",
                                 runner, "--gtest_filter=" + SAVING_TEST],
                             capture_output=True, text=True, timeout=240, start_new_session=True)
        if run.returncode != 0:
            sys.exit("the test runner failed:\n" + run.stdout[-3000:] + run.stderr[-3000:])
        with open(log) as f:
            trace = f.read().splitlines()

    steps, lines = the_save(trace)
    print("The save, as traced:\n  " + "\n  ".join(lines))

    # Only what happens to the new file and its folder counts, in this order.
    order = []
    for step in steps:
        if not order or order[-1] != step:
            order.append(step)
    expected = [("write", "file"), ("fsync", "file"), ("rename", "file"), ("fsync", "folder")]
    if order != expected:
        sys.exit("the save's steps were %s, expected %s" % (order, expected))
    print("write, fsync(file), rename, fsync(folder): in order")
    return 0


if __name__ == "__main__":
    sys.exit(main())
