"""Debian's package checker on the .deb: any error (E:) or warning (W:) fails;
informational tags (I:) are printed for the log.

    python3 tests/package/lintian_check.py <build-dir>

Skips (77) where lintian or the package tools are not installed.
"""

import os
import shutil
import subprocess
import sys

from debian_package import TOOLS, build_package


def main():
    if len(sys.argv) != 2:
        print("usage: lintian_check.py <build-dir>", file=sys.stderr)
        return 2
    missing = [tool for tool in ("lintian",) + TOOLS if shutil.which(tool) is None]
    if missing:
        print("SKIP not installed: " + ", ".join(missing), flush=True)
        return 77

    deb = build_package(os.path.abspath(sys.argv[1]))
    done = subprocess.run(["lintian", "--fail-on", "none", "--info", "--display-info", deb],
                          capture_output=True, text=True, timeout=600)
    print(done.stdout, end="")
    # Its complaint about running as root is all it prints there otherwise.
    print(done.stderr, end="", file=sys.stderr)
    tags = [line for line in done.stdout.splitlines() if line[:2] in ("E:", "W:", "I:")]
    failing = [line for line in tags if not line.startswith("I:")]
    if done.returncode != 0:
        print("FAIL lintian did not finish its checks (exit code %d)" % done.returncode)
        return 1
    if failing:
        print("FAIL %d error or warning tags" % len(failing))
        return 1
    print("PASS no error or warning tags (%d informational)" % len(tags))
    return 0


if __name__ == "__main__":
    sys.exit(main())
