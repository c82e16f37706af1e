#!/usr/bin/env bash
# Builds the static libjpeg and libpng that the Windows build of JUCE needs, and
# the expat that reads the settings file, from Debian's own source packages, with
# MinGW-w64, and installs them into $1. Debian's JUCE uses the system's image
# libraries instead of bundling them.
#
# The sources are fetched through a private APT list in $2: the machine's own
# `deb` entries turned into `deb-src` ones, so they come from whatever archive the
# machine uses (a mirror, a proxy or a local one), while the machine's APT
# configuration is left alone.
set -euo pipefail

prefix="$1"
work="$2"
repo="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
toolchain="$repo/cmake/mingw-w64-x86_64.cmake"

rm -rf "$work/apt/sources.list.d"
mkdir -p "$work/apt/lists/partial" "$work/apt/sources.list.d" "$work/src"
eval "$(apt-config shell machine_list Dir::Etc::SourceList/f machine_parts Dir::Etc::SourceParts/d)"
python3 "$repo/scripts/deb-src-entries.py" "$machine_list" "$machine_parts" \
    > "$work/apt/sources.list.d/machine.sources"
apt_options=(
    -o "Dir::Etc::SourceList=$work/apt/sources.list"
    -o "Dir::Etc::SourceParts=$work/apt/sources.list.d"
    -o "Dir::State::Lists=$work/apt/lists"
    -o APT::Sandbox::User=root
    -o DPkg::Lock::Timeout=600
)
# An archive that offers no source packages (many outside Debian do not) fails
# its part of the update; the sources are then looked for in those that worked.
if ! apt-get -qq "${apt_options[@]}" update; then
    echo "Some source indexes could not be fetched; going on with the others" >&2
fi

# The newest version listed may not be on the mirror yet; take the newest that is.
fetch_source() {
    local package="$1" version
    for version in $(apt-cache "${apt_options[@]}" showsrc "$package" |
                     awk '/^Version:/ { print $2 }' | sort -rV); do
        if (cd "$work/src" && apt-get -qq "${apt_options[@]}" source "$package=$version" >/dev/null 2>&1); then
            echo "$package $version"
            return 0
        fi
    done
    echo "Could not fetch the source of $package from the deb-src entries made from this machine's apt sources:" >&2
    cat "$work/apt/sources.list.d/machine.sources" >&2
    return 1
}

rm -rf "$work/src"/* "$prefix"
mkdir -p "$prefix"
fetch_source libjpeg-turbo
fetch_source libpng1.6
fetch_source expat

build_with_cmake() {
    local source="$1" build="$2"
    shift 2
    cmake -S "$source" -B "$build" -G Ninja --toolchain "$toolchain" -Wno-dev \
        -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$prefix" \
        -DCMAKE_C_COMPILER_LAUNCHER=ccache "$@" >/dev/null
    cmake --build "$build" >/dev/null
    cmake --install "$build" >/dev/null
}

jpeg_source="$(echo "$work"/src/libjpeg-turbo-*/)"
build_with_cmake "$jpeg_source" "$work/build-jpeg" \
    -DENABLE_SHARED=OFF -DENABLE_STATIC=ON -DWITH_SIMD=OFF -DWITH_TURBOJPEG=OFF
# JUCE reads a few of libjpeg's internals, and declares `boolean` in a namespace of
# its own, so the typedef must not depend on whether a Windows header came first.
cp "$jpeg_source/jpegint.h" "$prefix/include/"
sed -i 's/^#ifndef __RPCNDR_H__.*$/#if 1/' "$prefix/include/jconfig.h"
grep -q '^typedef unsigned char boolean;' "$prefix/include/jconfig.h"

build_with_cmake "$(echo "$work"/src/libpng1.6-*/)" "$work/build-png" \
    -DPNG_SHARED=OFF -DPNG_STATIC=ON -DPNG_TESTS=OFF -DPNG_EXECUTABLES=OFF \
    -DCMAKE_FIND_ROOT_PATH=/usr/x86_64-w64-mingw32

# Debian's expat source is the upstream repository, with the library in expat/.
# Debian builds it with autotools, which define XML_DTD as 1, and its patches test
# that value; expat's CMake defines it empty.
expat_source="$(echo "$work"/src/expat-*/)expat"
sed -i 's/^#cmakedefine XML_DTD$/#cmakedefine XML_DTD 1/' "$expat_source/expat_config.h.cmake"
build_with_cmake "$expat_source" "$work/build-expat" \
    -DEXPAT_SHARED_LIBS=OFF -DEXPAT_BUILD_TOOLS=OFF -DEXPAT_BUILD_EXAMPLES=OFF \
    -DEXPAT_BUILD_TESTS=OFF -DEXPAT_BUILD_DOCS=OFF
