#!/usr/bin/env bash
# Installs the Debian packages that are missing, then configures and builds.
# Sourced by run.sh, which needs only what building and running the program
# take and builds the program as a user gets it, in Release, into build-release/;
# and by test.sh, which sets tavrin_setup=test first, also gets the compilers,
# tools and X programs the tests use, and builds everything in Debug into build/.
# Neither touches the other's folder.
set -euo pipefail

repo="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="$repo/build"
release="$repo/build-release"

# Building and running: the compiler, CMake, JUCE (whose package brings the X11,
# ALSA and image libraries' headers), FreeType and fontconfig for the panel's
# typeface, the DejaVu fonts it falls back on, expat for the settings file, ATK
# and its AT-SPI bridge for screen readers, and D-Bus for a desktop notification.
run_packages=(
    build-essential cmake ninja-build pkg-config ccache patch libfreetype-dev libfontconfig-dev
    juce-modules-source fonts-dejavu-core libexpat1-dev libatk1.0-dev libatk-bridge2.0-dev
    libdbus-1-dev
)
# The tests: GoogleTest, a virtual X display with input and screenshot tools and
# the window managers of three desktops (D-Bus for GNOME's and Xfce's) and a
# Wayland compositor with XWayland, clang
# with its sanitizers and formatter, strace for the trace of a save, the
# accessibility bus with its client library and Orca (the panel read as a screen
# reader reads it), the checks of the Linux package (the test font is fetched by
# the tests themselves), and qemu, busybox, cpio, kmod and the ALSA tools for the
# guest with a real sequencer (whose kernel the tests unpack themselves, without
# installing it).
test_packages=(
    googletest libgtest-dev
    xvfb xauth xdotool x11-utils imagemagick openbox mutter xfwm4 dbus-daemon xsettingsd sway xwayland
    python3 clang-format clang-14 libclang-rt-14-dev strace
    python3-pyatspi at-spi2-core dbus orca
    desktop-file-utils appstream debootstrap lintian
    qemu-system-x86 busybox-static cpio kmod alsa-utils btrfs-progs
)

source "$repo/scripts/packages.sh"

if [ "${tavrin_setup:-run}" = test ]; then
    install_packages "${run_packages[@]}" "${test_packages[@]}"
    cmake -S "$repo" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DTAVRIN_BUILD_TESTS=ON
    cmake --build "$build"
else
    install_packages "${run_packages[@]}"
    # Configured as the README's install section configures the same folder.
    cmake -S "$repo" -B "$release" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTAVRIN_BUILD_TESTS=OFF
    cmake --build "$release" --target TavrinLumbrook
fi
