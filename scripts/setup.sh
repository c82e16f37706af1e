#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need (only those missing),
# then configures and builds into build/. Sourced by run.sh and test.sh.
set -euo pipefail

repo="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="$repo/build"

packages=(
    build-essential cmake ninja-build pkg-config ccache libfreetype-dev libfontconfig-dev
    juce-modules-source googletest libgtest-dev
    xvfb xauth xdotool x11-utils imagemagick openbox xsettingsd fonts-dejavu-core
    python3 clang-format clang-14 libclang-rt-14-dev
    desktop-file-utils appstream debootstrap lintian
)

source "$repo/scripts/packages.sh"
install_packages "${packages[@]}"

cmake -S "$repo" -B "$build" -G Ninja
cmake --build "$build"
