"""The Release .deb that the package tests check, built once into
<build-dir>/package and made again by CPack for each test that asks."""

import glob
import os
import subprocess

SOURCE = os.path.abspath(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", ".."))
TOOLS = ("cmake", "cpack", "dpkg-shlibdeps")


def sh(*argv, **kwargs):
    print("  $ " + " ".join(argv), flush=True)
    subprocess.run(argv, check=True, **kwargs)


def build_package(build_dir):
    """Path of a freshly made tavrin-lumbrook_*.deb."""
    package_build = os.path.join(build_dir, "package")
    sh("cmake", "-S", SOURCE, "-B", package_build, "-G", "Ninja",
       "-DCMAKE_BUILD_TYPE=Release", "-DTAVRIN_BUILD_TESTS=OFF")
    sh("cmake", "--build", package_build)
    for old in glob.glob(os.path.join(package_build, "*.deb")):
        os.remove(old)
    sh("cpack", "-G", "DEB", cwd=package_build)
    debs = glob.glob(os.path.join(package_build, "tavrin-lumbrook_*.deb"))
    if len(debs) != 1:
        raise RuntimeError("cpack made no single .deb: %s" % debs)
    print("  package: %s, %d bytes" % (os.path.basename(debs[0]), os.path.getsize(debs[0])), flush=True)
    return debs[0]
