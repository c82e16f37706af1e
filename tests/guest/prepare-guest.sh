#!/usr/bin/env bash
# Makes what boots the test guest: Debian's own kernel, unpacked from the package
# that linux-image-amd64 depends on (never installed on this machine), and a small
# initramfs of busybox, the guest's init and the modules that mount the root.
#
#   prepare-guest.sh DEST
#
# leaves DEST/vmlinuz and DEST/initramfs.cpio. The unpacked kernel package is kept
# in ~/.cache/tavrin-lumbrook/guest-kernel/, one folder per package version; the
# guest loads its other modules from there, over the shared root.
set -euo pipefail

dest="$1"
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"

fail() {
    echo "prepare-guest: $*" >&2
    exit 1
}

for tool in apt-cache apt-get dpkg-deb depmod modprobe cpio; do
    command -v "$tool" >/dev/null || fail "$tool is not installed (scripts/setup.sh installs it)"
done
busybox=/bin/busybox
[ -x "$busybox" ] || fail "$busybox is missing (package busybox-static)"

package="$(apt-cache depends linux-image-amd64 2>/dev/null | awk '$1 == "Depends:" && $2 ~ /^linux-image-/ { print $2; exit }')"
[ -n "$package" ] || fail "apt knows no linux-image-amd64 here; run apt-get update"
version="$(apt-cache policy "$package" | awk '$1 == "Candidate:" { print $2; exit }')"
[ -n "$version" ] && [ "$version" != "(none)" ] || fail "no install candidate for $package"

cache="${XDG_CACHE_HOME:-${HOME:-$(getent passwd "$(id -u)" | cut -d: -f6)}/.cache}/tavrin-lumbrook/guest-kernel"
kernel="$cache/${package}_$version"
mkdir -p "$cache"

# One unpacking at a time, machine-wide; a second caller finds it done.
exec 9>"$cache/.lock"
flock 9
if [ ! -e "$kernel/ready" ]; then
    work="$(mktemp -d "$cache/.unpack.XXXXXX")"
    trap 'rm -rf "$work"' EXIT
    echo "prepare-guest: unpacking $package $version into $kernel"
    # A package list older than the archive names a version it no longer has.
    if ! (cd "$work" && apt-get download -qq "$package=$version" >/dev/null 2>"$work/error"); then
        apt-get -qq update
        (cd "$work" && apt-get download -qq "$package=$version" >/dev/null 2>"$work/error") \
            || { cat "$work/error" >&2; fail "could not download $package $version"; }
    fi
    dpkg-deb -x "$work"/"${package}"_*.deb "$work/root"
    release="$(ls "$work/root/lib/modules")"
    depmod -b "$work/root" "$release"
    echo "$release" > "$work/root/release"
    rm -rf "$kernel"
    mv "$work/root" "$kernel"
    touch "$kernel/ready"
fi
flock -u 9
release="$(cat "$kernel/release")"

# The initramfs: busybox, the init, and the modules that mount the shared root,
# each after those it needs.
mkdir -p "$dest"
stage="$(mktemp -d "$dest/.initramfs.XXXXXX")"
trap 'rm -rf "$stage"' EXIT
mkdir -p "$stage"/{bin,modules,proc,sys,dev,lower,rw,newroot}
cp "$busybox" "$stage/bin/busybox"
ln -s busybox "$stage/bin/sh"
# The kernel gives init this console for its standard streams.
mknod -m 600 "$stage/dev/console" c 5 1
cp "$here/init" "$stage/init"
chmod 755 "$stage/init"
cat > "$stage/bin/modprobe" <<'WRAPPER'
#!/bin/sh
# The kernel runs its module loader in PID 1's root, this initramfs; the
# modules and kmod's modprobe live in the shared root.
exec /bin/busybox chroot /newroot /sbin/modprobe "$@"
WRAPPER
chmod 755 "$stage/bin/modprobe"
printf 'kernel_root=%s\nrelease=%s\n' "$kernel" "$release" > "$stage/guest.conf"

modprobe -d "$kernel" -S "$release" --show-depends -a virtio_pci 9pnet_virtio 9p overlay \
    | awk '$1 == "insmod" && ! seen[$2]++ { print $2 }' > "$stage/modules.order"
[ -s "$stage/modules.order" ] || fail "modprobe found none of the guest's root modules in $kernel"
: > "$stage/modules.list"
while read -r module; do
    cp "$module" "$stage/modules/"
    basename "$module" >> "$stage/modules.list"
done < "$stage/modules.order"
rm "$stage/modules.order"

(cd "$stage" && find . -mindepth 1 | LC_ALL=C sort | cpio -o -H newc --quiet -R 0:0) > "$stage/../initramfs.cpio.new"
mv "$dest/initramfs.cpio.new" "$dest/initramfs.cpio"
cp "$kernel/boot/vmlinuz-$release" "$dest/vmlinuz.new"
mv "$dest/vmlinuz.new" "$dest/vmlinuz"
