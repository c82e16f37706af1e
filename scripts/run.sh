#!/usr/bin/env bash
# Sets up, builds and starts the program (the Release build in build-release/).
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/setup.sh"
exec "$release/tavrin-lumbrook"
