#!/usr/bin/env bash
# Sets up, builds and runs every test headless. The in-process tests share one
# virtual display; the end-to-end tests start displays of their own.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/setup.sh"
cd "$build"
exec xvfb-run --auto-servernum --server-args="-screen 0 1280x1024x24" \
    ctest --output-on-failure --timeout 300
