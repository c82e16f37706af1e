#!/usr/bin/env bash
# The loop while changing code: builds the Debug tree in build/ (as test.sh
# does, installing what is missing first) and runs the in-process and the
# end-to-end tests side by side. The sanitizers, the test guest, the package
# and the Windows build stay with test.sh, the whole test command.
set -euo pipefail
tavrin_setup=test
source "$(dirname "${BASH_SOURCE[0]}")/setup.sh"

ctest --test-dir "$build" --output-on-failure --timeout 300 -j"$(nproc)" -L "unit|e2e" -LE "guest|windows" "$@"
