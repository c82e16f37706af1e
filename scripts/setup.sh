#!/usr/bin/env bash
# Installs the Debian packages that are missing, then configures and builds into
# build/. Sourced by run.sh, which needs only what building and running the
# program take, and by test.sh, which sets tavrin_setup=test first and also gets
# the compilers, tools and X programs the tests use.
set -euo pipefail

repo="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="$repo/build"

# Building and running: the compiler, CMake, JUCE (whose package brings the X11,
# ALSA and image libraries' headers), FreeType and fontconfig for the panel's
# typeface, the DejaVu fonts it falls back on, and expat for the settings file.
run_packages=(
    build-essential cmake ninja-build pkg-config ccache libfreetype-dev libfontconfig-dev
    juce-modules-source fonts-dejavu-core libexpat1-dev
)
# The tests: GoogleTest, a virtual X display with input and screenshot tools and
# a window manager, clang with its sanitizers and formatter, and the checks of
# the Linux package (the test font is fetched by the tests themselves).
test_packages=(
    googletest libgtest-dev
    xvfb xauth xdotool x11-utils imagemagick openbox xsettingsd
    python3 clang-format clang-14 libclang-rt-14-dev
    desktop-file-utils appstream debootstrap lintian
)

source "$repo/scripts/packages.sh"

if [ "${tavrin_setup:-run}" = test ]; then
    install_packages "${run_packages[@]}" "${test_packages[@]}"
    cmake -S "$repo" -B "$build" -G Ninja -DTAVRIN_BUILD_TESTS=ON
    cmake --build "$build"
else
    install_packages "${run_packages[@]}"
    # Without GoogleTest the tests cannot be configured; a folder the test
    # command has set up keeps them.
    configure=()
    [ -f "$build/CMakeCache.txt" ] || configure=(-DTAVRIN_BUILD_TESTS=OFF)
    cmake -S "$repo" -B "$build" -G Ninja "${configure[@]}"
    cmake --build "$build" --target TavrinLumbrook
fi
