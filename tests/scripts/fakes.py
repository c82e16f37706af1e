"""Fake programs for the tests of scripts/: small bash scripts put first on PATH."""

import os
import stat
import textwrap


def install_fakes(folder, fakes):
    """Writes each {name: bash body} as an executable in folder/bin; returns an
    environment that finds them first, with FAKE naming the folder."""
    bin_dir = os.path.join(folder, "bin")
    os.mkdir(bin_dir)
    for name, body in fakes.items():
        path = os.path.join(bin_dir, name)
        with open(path, "w") as f:
            f.write("#!/bin/bash\n" + textwrap.dedent(body))
        os.chmod(path, stat.S_IRWXU)
    return dict(os.environ, FAKE=folder, PATH=bin_dir + os.pathsep + os.environ["PATH"])
