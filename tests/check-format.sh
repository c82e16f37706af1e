#!/usr/bin/env bash
# Fails when a C or C++ source differs from what the project's .clang-format makes of it.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
command -v clang-format >/dev/null || { echo "clang-format is not installed"; exit 77; }
find app bench link midi panel platform testhost tests -name '*.cpp' -o -name '*.h' -o -name '*.c' | sort | xargs clang-format --dry-run --Werror
echo "formatting: clean"
