"""The run command builds the program in Release in a folder of its own, and the
test command in Debug in build/: neither configures or builds the other's
folder. Checked over a fake cmake in a copy of scripts/, so nothing is built."""

import os
import shutil
import subprocess
import tempfile
import unittest

from fakes import install_fakes

SCRIPTS = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "scripts")

# cmake logs each call as one line of arguments separated by tabs; a build
# leaves a program in its folder that logs its start and ends as one without a
# display would. dpkg-query finds every package installed, so apt is never asked.
FAKES = {
    "cmake": r"""
        (IFS=$'\t'; echo "$*") >> "$FAKE/cmake.log"
        if [ "$1" = --build ]; then
            mkdir -p "$2"
            printf '#!/bin/sh\necho "$0" >> "$FAKE/started"\necho "no display" >&2\nexit 1\n' > "$2/tavrin-lumbrook"
            chmod +x "$2/tavrin-lumbrook"
        fi
    """,
    "dpkg-query": r"""printf 'install ok installed'""",
}


class BuildFolders(unittest.TestCase):
    def run_command(self, script):
        """Runs the script in a copy of scripts/; returns (result, repo, cmake calls, programs started)."""
        fake = tempfile.mkdtemp()
        self.addCleanup(shutil.rmtree, fake)
        repo = os.path.join(fake, "repo")
        shutil.copytree(SCRIPTS, os.path.join(repo, "scripts"))
        env = install_fakes(fake, FAKES)
        done = subprocess.run(["bash", "-c", script, os.path.join(repo, "scripts")], env=env, capture_output=True,
                              text=True, timeout=60)

        def read(name):
            path = os.path.join(fake, name)
            if not os.path.exists(path):
                return []
            with open(path) as f:
                return f.read().splitlines()
        return done, repo, [line.split("\t") for line in read("cmake.log")], read("started")

    def test_each_command_keeps_to_its_own_folder(self):
        cases = [
            # (name, command, its folder, its build type, the other command's folder)
            ("run", 'exec "$0/run.sh"', "build-release", "Release", "build"),
            ("test", 'set -euo pipefail; tavrin_setup=test; source "$0/setup.sh"', "build", "Debug", "build-release"),
        ]
        for what, script, folder, build_type, other in cases:
            with self.subTest(what):
                done, repo, calls, started = self.run_command(script)
                own, not_own = os.path.join(repo, folder), os.path.join(repo, other)

                configure, build = calls
                self.assertEqual(configure[configure.index("-S") + 1], repo, configure)
                self.assertEqual(configure[configure.index("-B") + 1], own, configure)
                self.assertIn("-DCMAKE_BUILD_TYPE=" + build_type, configure)
                self.assertEqual(build[:2], ["--build", own], build)
                for call in calls:
                    self.assertFalse(any(arg == not_own or arg.startswith(not_own + os.sep) for arg in call), call)

                if what == "run":
                    # The program it built is the one started, and its ending is the command's.
                    self.assertEqual(started, [os.path.join(own, "tavrin-lumbrook")])
                    self.assertEqual((done.returncode, done.stderr), (1, "no display\n"))
                else:
                    self.assertEqual(done.returncode, 0, done.stderr)
                    self.assertEqual(started, [])


if __name__ == "__main__":
    unittest.main()
