#!/bin/sh
# Runs an end-to-end script in a mount namespace of its own with an empty
# /var/tmp, where the program keeps its machine-wide locks (one panel, one
# turn on the wire, one --background). Scripts run this way cannot see each
# other's programs, so they run side by side; the machine's /var/tmp and any
# program the user has running are left alone. Needs root (CI runs as root):
# tests/e2e/CMakeLists.txt asks `own-var-tmp.sh true` at configure time and
# runs the scripts one at a time where it fails.
set -eu
exec unshare --mount --propagation private \
    sh -c 'mount -t tmpfs -o mode=1777,size=64m tavrin-e2e /var/tmp && exec "$@"' own-var-tmp "$@"
