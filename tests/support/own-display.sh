#!/bin/sh
# Runs a command on an X display of its own: a fresh Xvfb, ended with the
# command. The in-process tests move the keyboard focus and open windows, so
# each test process gets its own screen and they can all run side by side.
# Without Xvfb the command runs on whatever display there is.
set -eu

if ! command -v Xvfb >/dev/null 2>&1; then
    exec "$@"
fi

folder=$(mktemp -d "${TMPDIR:-/tmp}/tavrin-display.XXXXXX")
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp -noreset 3>"$folder/number" \
    >/dev/null 2>"$folder/log" &
server=$!
trap 'kill "$server" 2>/dev/null; wait "$server" 2>/dev/null; rm -rf "$folder"' EXIT

# Xvfb writes the display's number, and a newline, once it accepts clients.
tries=0
until grep -q . "$folder/number" 2>/dev/null && [ "$(wc -l <"$folder/number")" -ge 1 ]; do
    if ! kill -0 "$server" 2>/dev/null || [ "$tries" -ge 300 ]; then
        echo "own-display: Xvfb did not start:" >&2
        cat "$folder/log" >&2
        exit 1
    fi
    tries=$((tries + 1))
    sleep 0.05
done

DISPLAY=":$(cat "$folder/number")"
export DISPLAY
status=0
"$@" || status=$?
exit "$status"
