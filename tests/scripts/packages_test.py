"""scripts/packages.sh decides when a missing package is a reason to skip (77)
and when it is an error (1). Checked over fake apt-get, apt-cache, dpkg-query
and sudo programs, so nothing is installed and no lock is taken."""

import os
import subprocess
import tempfile
import unittest

from fakes import install_fakes

LIBRARY = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "scripts", "packages.sh")

# Each fake logs its arguments and behaves as the files in $FAKE say:
#   installed          the packages dpkg reports as installed, one a line
#   policy/PKG         what `apt-cache policy PKG` prints (no file: unknown package)
#   update-locked      update fails on the lists lock this many more times
#   update-fails       update fails for another reason
#   install-fails      install fails
FAKES = {
    "apt-get": r"""
        echo "apt-get $*" >> "$FAKE/log"
        case " $* " in
        *" update "*)
            n=$(cat "$FAKE/update-locked" 2>/dev/null || echo 0)
            if [ "$n" -gt 0 ]; then
                echo $((n - 1)) > "$FAKE/update-locked"
                echo "E: Could not get lock /var/lib/apt/lists/lock. It is held by process 1 (apt-get)" >&2
                exit 100
            fi
            [ ! -e "$FAKE/update-fails" ] || { echo "E: Failed to fetch" >&2; exit 100; }
            ;;
        *" install "*)
            [ ! -e "$FAKE/install-fails" ] || { echo "E: Sub-process /usr/bin/dpkg returned an error code (1)" >&2; exit 100; }
            ;;
        esac
    """,
    "apt-cache": r"""
        [ "$1" = policy ] || exit 2
        if [ -e "$FAKE/policy/$2" ]; then cat "$FAKE/policy/$2"; else echo "N: Unable to locate package $2" >&2; fi
    """,
    "dpkg-query": r"""
        pkg="${@: -1}"
        grep -qx "$pkg" "$FAKE/installed" 2>/dev/null && printf 'install ok installed' || exit 1
    """,
    "sudo": r"""exec "$@" """,
}

CANDIDATE = "{0}:\n  Installed: (none)\n  Candidate: 1.0-1\n  Version table:\n     1.0-1 500\n"
NO_CANDIDATE = "{0}:\n  Installed: (none)\n  Candidate: (none)\n  Version table:\n"


class InstallPackages(unittest.TestCase):
    def run_case(self, installed=(), policies=None, update_locked=0, update_fails=False, install_fails=False,
                 lock_timeout=60):
        with tempfile.TemporaryDirectory() as fake:
            env = install_fakes(fake, FAKES)
            os.makedirs(os.path.join(fake, "policy"))
            with open(os.path.join(fake, "installed"), "w") as f:
                f.write("".join(p + "\n" for p in installed))
            for package, text in (policies or {}).items():
                with open(os.path.join(fake, "policy", package), "w") as f:
                    f.write(text.format(package))
            with open(os.path.join(fake, "update-locked"), "w") as f:
                f.write("%d\n" % update_locked)
            for flag, on in (("update-fails", update_fails), ("install-fails", install_fails)):
                if on:
                    open(os.path.join(fake, flag), "w").close()

            script = ('set -euo pipefail; source "$0"; apt_lock_retry=0.05; apt_lock_timeout=%d; '
                      'install_packages alpha beta gamma' % lock_timeout)
            done = subprocess.run(["bash", "-c", script, LIBRARY], env=env, capture_output=True, text=True,
                                  timeout=60)
            log = []
            if os.path.exists(os.path.join(fake, "log")):
                with open(os.path.join(fake, "log")) as f:
                    log = f.read().splitlines()
            return done, log

    def test_outcomes(self):
        available = {p: CANDIDATE for p in ("alpha", "beta", "gamma")}
        cases = [
            # (what, arguments, exit code, apt-get calls: updates, installs)
            ("all installed: apt is not asked", dict(installed=["alpha", "beta", "gamma"]), 0, 0, 0),
            ("missing ones are installed", dict(installed=["alpha"], policies=available), 0, 1, 1),
            ("the lists locked for a moment: waits", dict(policies=available, update_locked=3), 0, 4, 1),
            ("the lists locked too long", dict(policies=available, update_locked=1000, lock_timeout=0), 1, 1, 0),
            ("unknown package: skip", dict(policies={"alpha": CANDIDATE, "beta": CANDIDATE}), 77, 1, 0),
            ("no candidate: skip", dict(policies=dict(available, beta=NO_CANDIDATE)), 77, 1, 0),
            ("update fails otherwise", dict(policies=available, update_fails=True), 1, 1, 0),
            ("install fails", dict(policies=available, install_fails=True), 1, 1, 1),
        ]
        for what, kwargs, code, updates, installs in cases:
            with self.subTest(what):
                done, log = self.run_case(**kwargs)
                self.assertEqual(done.returncode, code, done.stderr)
                self.assertEqual(sum(" update" in line for line in log), updates, log)
                self.assertEqual(sum(" install " in line for line in log), installs, log)
                for line in log:
                    self.assertIn("DPkg::Lock::Timeout=", line)

    def test_only_the_missing_are_installed_and_the_unavailable_named(self):
        done, log = self.run_case(installed=["beta"], policies={"alpha": CANDIDATE, "gamma": CANDIDATE})
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assertTrue(log[-1].endswith("install alpha gamma"), log)

        done, _ = self.run_case(policies={"alpha": CANDIDATE, "beta": NO_CANDIDATE})
        self.assertEqual(done.returncode, 77)
        self.assertIn("for: beta gamma", done.stderr)


if __name__ == "__main__":
    unittest.main()
