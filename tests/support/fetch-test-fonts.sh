#!/usr/bin/env bash
# Unpacks a font with Chinese, Japanese and Korean glyphs into a folder of the
# build, with a fontconfig file that adds it to the machine's fonts, so that the
# tests can show port names in those scripts without installing the font for
# the whole machine (which would hide what a machine without it shows).
#
#   fetch-test-fonts.sh DEST
#
# leaves DEST/fonts.conf and the font under DEST/root/. It never fails the run:
# without the package it says why, still writes DEST/fonts.conf (the machine's
# own fonts), and the tests that need the font skip.
set -uo pipefail

dest="$1"
package=fonts-wqy-microhei
font="$dest/root/usr/share/fonts/truetype/wqy/wqy-microhei.ttc"

mkdir -p "$dest/root" "$dest/cache"
cat > "$dest/fonts.conf" <<CONF
<?xml version="1.0"?>
<!DOCTYPE fontconfig SYSTEM "urn:fontconfig:fonts.dtd">
<fontconfig>
  <include ignore_missing="yes">/etc/fonts/fonts.conf</include>
  <dir>$dest/root/usr/share/fonts</dir>
  <cachedir>$dest/cache</cachedir>
</fontconfig>
CONF

[ -f "$font" ] && exit 0

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
# apt-get download warns that it runs unsandboxed when root owns the folder.
if (cd "$work" && apt-get download -qq "$package" >/dev/null 2>"$work/error") \
        && dpkg-deb -x "$work"/"$package"_*.deb "$dest/root"; then
    echo "unpacked $package into $dest/root"
else
    echo "could not get $package from this machine's apt sources; the tests that need it skip:" >&2
    cat "$work/error" >&2
fi
