#!/usr/bin/env bash
# Runs the tests of a Windows build ($1, made by scripts/windows-build) under Wine,
# on a virtual display; further arguments go to CTest (e.g. -R windows.e2e.keyboard).
# The build's Wine prefix is made on first use.
set -euo pipefail

build="$(cd "$1" && pwd)"

if [ -z "${TAVRIN_WINDOWS_TEST_DISPLAY:-}" ]; then
    export TAVRIN_WINDOWS_TEST_DISPLAY=1
    exec xvfb-run --auto-servernum --server-args="-screen 0 1280x1024x24" "$0" "$build" "${@:2}"
fi

# As tests/windows/CMakeLists.txt sets them: of Wine's reports, only its users'.
export WINEPREFIX="$build/wine" WINEDEBUG=-all,err+winediag WINEDLLOVERRIDES="mscoree,mshtml="

# Wine's server and services are started here, detached from every pipe: started
# by a test, they would keep CTest's output pipe open after the test ends.
if [ ! -f "$WINEPREFIX/system.reg" ]; then
    echo "Making the Wine prefix $WINEPREFIX"
    wine cmd /c exit >/dev/null 2>&1 </dev/null
    wineserver -w # the prefix's first start goes on in the background
fi
wineserver -p >/dev/null 2>&1 </dev/null
wine cmd /c exit >/dev/null 2>&1 </dev/null
trap 'wineserver -k >/dev/null 2>&1 || true' EXIT

status=0
ctest --test-dir "$build" --output-on-failure --timeout 300 "${@:2}" || status=$?

# CTest shows a passing test's output only on request; what the end-to-end
# scripts leave out under Wine, and why, is wanted in any case.
echo "End-to-end cases not run under Wine:"
grep -h "^NOT UNDER WINE " "$build/Testing/Temporary/LastTest.log" | sed 's/^NOT UNDER WINE /  /' || true
exit "$status"
