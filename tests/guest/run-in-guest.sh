#!/usr/bin/env bash
# Boots Debian's kernel under qemu (TCG, one CPU, no KVM needed) over this
# machine's own root filesystem and runs one command in it, as root, with the
# kernel's ALSA sequencer that this machine lacks. Ends with the command's exit
# status; a guest that does not boot, or ends without saying how the command
# ended, fails with a line that says so.
#
#   run-in-guest.sh [--memory MB] [--cpu MODEL] [--timeout SECONDS] WORK-DIR COMMAND [ARG...]
#
# --cpu names qemu's emulated processor (max by default). Wine's processes die in
# the guest's kernel under max, and run under qemu64.
#
# WORK-DIR (in the build folder) receives the kernel, the initramfs and the
# results folder. Everything the command runs must be built beforehand: the
# guest reads the host's files through a cache that does not expect them to
# change.
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
memory=1024
cpu=max
limit=240
while [ $# -gt 0 ]; do
    case "$1" in
        --memory) memory="$2"; shift 2 ;;
        --cpu) cpu="$2"; shift 2 ;;
        --timeout) limit="$2"; shift 2 ;;
        *) break ;;
    esac
done
[ $# -ge 2 ] || { echo "usage: $0 [--memory MB] [--cpu MODEL] [--timeout SECONDS] WORK-DIR COMMAND [ARG...]" >&2; exit 2; }
work="$(mkdir -p "$1" && cd "$1" && pwd)"
shift

fail() {
    echo "run-in-guest: $*" >&2
    exit 1
}

command -v qemu-system-x86_64 >/dev/null || fail "qemu-system-x86_64 is not installed (package qemu-system-x86)"
"$here/prepare-guest.sh" "$work" || fail "the guest's kernel and initramfs could not be made"

results="$work/results"
rm -rf "$results"
mkdir -p "$results"
{
    echo "cd $(printf %q "$PWD") || exit 1"
    for var in TAVRIN_E2E_KEEP; do
        [ -z "${!var:-}" ] || echo "export $var=$(printf %q "${!var}")"
    done
    printf 'exec'
    printf ' %q' "$@"
    echo
} > "$results/command"
# The folders the command needs: the guest keeps them even where they lie in a
# temporary folder, which it otherwise gives a fresh one of its own.
printf '%s\n' "$PWD" "$(cd "$here/../.." && pwd)" "$work" > "$results/keep"

started=$SECONDS
status=0
# qemu's exit status cannot be trusted (a panic ends it with 0): the status file
# is what counts.
timeout -k 10 "$limit" qemu-system-x86_64 \
    -nodefaults -no-user-config -display none -no-reboot \
    -machine pc,accel=tcg -cpu "$cpu" -smp 1 -m "$memory" \
    -serial stdio -monitor none \
    -kernel "$work/vmlinuz" -initrd "$work/initramfs.cpio" \
    -append "console=ttyS0 quiet loglevel=3 panic=-1 tavrin.results=$results" \
    -fsdev local,id=hostroot,path=/,security_model=none,readonly=on,multidevs=remap \
    -device virtio-9p-pci,fsdev=hostroot,mount_tag=hostroot \
    -fsdev local,id=results,path="$results",security_model=none \
    -device virtio-9p-pci,fsdev=results,mount_tag=results \
    < /dev/null || status=$?

echo "run-in-guest: the guest ran for $((SECONDS - started)) s"
if [ ! -s "$results/status" ]; then
    if [ "$status" -eq 124 ] || [ "$status" -eq 137 ]; then
        fail "the guest did not end within $limit s"
    fi
    fail "the guest ended without the command's exit status (qemu ended with $status): it did not boot, or it crashed; see above"
fi
exit "$(cat "$results/status")"
