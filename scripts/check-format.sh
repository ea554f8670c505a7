#!/usr/bin/env bash
# Fails when a tracked C++ file is not as clang-format (the machine's, 14 on Debian 12) writes
# it; `make format` rewrites them. Run from anywhere: scripts/check-format.sh
set -u
cd "$(dirname "$0")/.." || exit 2
command -v clang-format >/dev/null || { echo "check-format: clang-format is not installed" >&2; exit 2; }
files=$(git ls-files '*.h' '*.cpp')
if ! out=$(echo "$files" | xargs clang-format --dry-run --Werror 2>&1); then
  echo "$out" | grep -E '^[^ ].*(error|warning):' | sed 's/: error: code should be clang-formatted.*//' | sort -u | sed 's/^/not formatted: /'
  echo "check-format: run 'make format'" >&2
  exit 1
fi
echo "check-format: every file is formatted"
