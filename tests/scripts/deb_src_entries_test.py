"""scripts/deb-src-entries.py against a small apt configuration in both of
apt's formats: which entries become deb-src ones, and what they keep."""

import os
import subprocess
import sys
import tempfile
import unittest

SCRIPT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "scripts", "deb-src-entries.py")

SOURCES_LIST = """\
# a comment, then entries in the one-line format
deb [arch=amd64 signed-by=/etc/keys/a.gpg] file:/srv/mirror/debian bookworm main contrib # trailing
deb-src file:/srv/mirror/debian bookworm main
#deb file:/srv/mirror/debian bookworm-backports main
deb\tmirror+file:/etc/apt/security-mirrors.txt   bookworm-security main
deb file:/srv/local-archive ./
"""

EXTRA_LIST = """\
deb mirror+file:/etc/apt/security-mirrors.txt bookworm-security main
"""

DEB822 = """\
# a comment before the first stanza
types: deb deb-src
uris: file:/srv/mirror/debian
suites: bookworm bookworm-updates
components: main
Signed-By:
 -----BEGIN PGP PUBLIC KEY BLOCK-----
 .
 mQINBF...
 -----END PGP PUBLIC KEY BLOCK-----

Types: deb
URIs: file:/srv/off/debian
Suites: bookworm
Components: main
Enabled: no

Types: deb-src
URIs: file:/srv/sources-only/debian
Suites: bookworm
Components: main
"""

EXPECTED = """\
Types: deb-src
Architectures: amd64
Signed-By: /etc/keys/a.gpg
URIs: file:/srv/mirror/debian
Suites: bookworm
Components: main contrib

Types: deb-src
URIs: mirror+file:/etc/apt/security-mirrors.txt
Suites: bookworm-security
Components: main

Types: deb-src
URIs: file:/srv/local-archive
Suites: ./

Types: deb-src
URIs: file:/srv/mirror/debian
Suites: bookworm bookworm-updates
Components: main
Signed-By:
 -----BEGIN PGP PUBLIC KEY BLOCK-----
 .
 mQINBF...
 -----END PGP PUBLIC KEY BLOCK-----
"""


class DebSrcEntries(unittest.TestCase):
    def run_script(self, files):
        with tempfile.TemporaryDirectory() as tmp:
            parts = os.path.join(tmp, "sources.list.d")
            os.mkdir(parts)
            for name, text in files.items():
                with open(os.path.join(tmp, name), "w") as f:
                    f.write(text)
            return subprocess.run([sys.executable, SCRIPT, os.path.join(tmp, "sources.list"), parts],
                                  capture_output=True, text=True, timeout=30)

    def test_every_enabled_deb_entry_once_as_deb_src_in_reading_order(self):
        done = self.run_script({
            "sources.list": SOURCES_LIST,
            "sources.list.d/b-extra.list": EXTRA_LIST,  # repeats an entry of sources.list
            "sources.list.d/a-debian.sources": DEB822,
            "sources.list.d/c-old.list.disabled": "deb file:/srv/ignored/debian bookworm main\n",
        })
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assertEqual(done.stdout, EXPECTED)

    def test_no_deb_entry_is_an_error(self):
        for files in ({}, {"sources.list": "deb-src file:/srv/mirror/debian bookworm main\n"},
                      {"sources.list.d/x.sources": "Types: deb\nURIs: file:/srv/x\nSuites: a\nEnabled: no\n"}):
            with self.subTest(files=sorted(files)):
                done = self.run_script(files)
                self.assertEqual(done.returncode, 1)
                self.assertEqual(done.stdout, "")


if __name__ == "__main__":
    unittest.main()
