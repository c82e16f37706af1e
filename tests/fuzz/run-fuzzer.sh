#!/usr/bin/env bash
# run-fuzzer.sh FUZZER SEEDS CORPUS DICTIONARY WORK_FOLDER SECONDS
# Runs every named seed once, whole, then fuzzes for SECONDS from the seeds and the
# committed corpus (none when CORPUS is ""). What the run finds stays in
# WORK_FOLDER; its final statistics also go to WORK_FOLDER/final-stats.txt.
set -euo pipefail
fuzzer="$1" seeds="$2" corpus="$3" dictionary="$4" work="$5" seconds="$6"
mkdir -p "$work/corpus" "$work/artifacts"
# The end-to-end fuzzer writes the settings files for every input: on tmpfs that is cheap.
shm=/dev/shm
[ -d "$shm" ] && [ -w "$shm" ] || shm="$work"
export FUZZ_SANDBOX="$(mktemp -d "$shm/settings-fuzz.XXXXXX")"
trap 'rm -rf "$FUZZ_SANDBOX"' EXIT

"$fuzzer" -timeout=60 -rss_limit_mb=2048 -artifact_prefix="$work/artifacts/" "$seeds"/*

# Inputs up to 64 KiB reach every check but the size limits (which the seeds
# hold); longer ones would cost more time than they find.
status=0
"$fuzzer" -max_total_time="$seconds" -timeout=20 -rss_limit_mb=2048 -max_len=65536 \
    -dict="$dictionary" -print_final_stats=1 -artifact_prefix="$work/artifacts/" \
    "$work/corpus" ${corpus:+"$corpus"} "$seeds" 2>&1 | tee "$work/output.txt" || status=$?
{
    echo "$(basename "$fuzzer"):"
    grep -E '^(stat::|Done )|(DONE|INITED) +cov' "$work/output.txt" || true
} >"$work/final-stats.txt"
exit "$status"
