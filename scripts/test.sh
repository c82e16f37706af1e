#!/usr/bin/env bash
# Sets up, builds and runs every test headless: first the in-process and the
# end-to-end tests built with AddressSanitizer and UndefinedBehaviorSanitizer (with
# clang, including short runs of the settings fuzzers), then the whole suite in the
# normal Debug build, with JUCE's leak detector on, and last the Windows build,
# cross-compiled with MinGW-w64 and tested under Wine. Every test process starts
# a virtual display of its own. While changing code, scripts/check.sh is quicker.
set -euo pipefail
tavrin_setup=test
source "$(dirname "${BASH_SOURCE[0]}")/setup.sh"

sanitize="$repo/build-sanitize"
CC=clang-14 CXX=clang++-14 cmake -S "$repo" -B "$sanitize" -G Ninja -DTAVRIN_SANITIZE=ON
cmake --build "$sanitize"

# Side by side, as many as the machine has cores: the in-process tests each have
# a display of their own, and the end-to-end ones a /var/tmp of their own.
run_suite() {
    xvfb-run --auto-servernum --server-args="-screen 0 1280x1024x24" \
        ctest --test-dir "$1" --output-on-failure --timeout 300 -j"$(nproc)" "${@:2}"
}

echo "== The tests and the fuzzers under AddressSanitizer and UndefinedBehaviorSanitizer"
run_suite "$sanitize" --label-exclude "lint|package|scripts"
# CTest shows a passing test's output only on request; the fuzzers' figures are wanted.
cat "$sanitize"/tests/fuzz*/final-stats.txt 2>/dev/null || true

echo "== The suite in the Debug build"
run_suite "$build"
# The guest's figures: the panel's reaction to a port and its idle wake-ups on
# the kernel's sequencer.
grep -h -E "^(REACTION|IDLE) " "$build/Testing/Temporary/LastTest.log" 2>/dev/null || true

echo "== The Windows build, under Wine"
status=0
"$repo/scripts/windows-build" --test || status=$?
# 77 only when this machine's apt sources lack a package it needs; anything else
# fails the run.
if [ "$status" -eq 77 ]; then
    echo "NOT RUN: the Windows build and its tests under Wine (a package they need has no install candidate here; see above)"
elif [ "$status" -ne 0 ]; then
    exit "$status"
fi
