#!/usr/bin/env bash
# run-fuzzer.sh FUZZER SEED_CORPUS WORK_FOLDER SECONDS
# A short fuzzing run from the committed seeds; what it finds stays in WORK_FOLDER.
set -euo pipefail
fuzzer="$1" seeds="$2" work="$3" seconds="$4"
mkdir -p "$work/corpus" "$work/artifacts"
# Every run saves the settings file, and saving syncs it to disk: on tmpfs that is cheap.
shm=/dev/shm
[ -d "$shm" ] && [ -w "$shm" ] || shm="$work"
export FUZZ_SANDBOX="$(mktemp -d "$shm/settings-fuzz.XXXXXX")"
trap 'rm -rf "$FUZZ_SANDBOX"' EXIT
"$fuzzer" -max_total_time="$seconds" -timeout=20 -rss_limit_mb=2048 -print_final_stats=1 \
    -artifact_prefix="$work/artifacts/" "$work/corpus" "$seeds"
