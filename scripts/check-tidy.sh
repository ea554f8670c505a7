#!/usr/bin/env bash
# Runs clang-tidy, with the checks of .clang-tidy as errors, over the C++ sources that a change
# touches, and names every finding:
#   scripts/check-tidy.sh [BASE]   the change from BASE (default: where this branch left main, or
#                                  the last commit when on main) to the working tree
#   scripts/check-tidy.sh --all    every source of the build
# A changed header brings in its own source (same name, .cpp), which checks it too; the other
# sources that include it are checked when they change, or by --all (a header that every source
# includes would otherwise make each change a run over the whole tree). Needs the dev build's
# compile commands (cmake --preset dev). Exit status 1 on a finding.
set -u
cd "$(dirname "$0")/.." || exit 2
command -v clang-tidy >/dev/null || { echo "check-tidy: clang-tidy is not installed (scripts/deps.sh checks)" >&2; exit 2; }
db=build/dev/compile_commands.json
[ -f "$db" ] || { echo "check-tidy: no $db (cmake --preset dev first)" >&2; exit 2; }

# Every source the build compiles, relative to the top.
sources=$(sed -n 's|^ *"file": "'"$PWD"'/\(.*\)",*$|\1|p' "$db" | grep -v '^build/' | sort -u)

if [ "${1:-}" = "--all" ]; then
  files=$sources
else
  base=${1:-}
  if [ -z "$base" ]; then
    for m in main origin/main; do
      base=$(git merge-base HEAD "$m" 2>/dev/null) && break
    done
    [ -z "$base" ] || [ "$base" = "$(git rev-parse HEAD)" ] && base=HEAD~1
  fi
  changed=$(git diff --name-only --diff-filter=d "$base" -- '*.cpp' '*.h')
  files=$(
    for f in $changed; do
      case "$f" in
        *.cpp) grep -qx "$f" <<<"$sources" && echo "$f" ;;
        *.h) own="${f%.h}.cpp"; grep -qx "$own" <<<"$sources" && echo "$own" ;;
      esac
    done | sort -u
  )
fi
if [ -z "$files" ]; then
  echo "check-tidy: no C++ source changed"
  exit 0
fi
count=$(wc -w <<<"$files")
echo "check-tidy: $count sources"
out=$(echo "$files" | xargs -P "$(nproc)" -n 4 clang-tidy -p build/dev --quiet 2>/dev/null)
if grep -q "error:" <<<"$out"; then
  grep -E "error:" <<<"$out" | sort -u
  echo "check-tidy: fix the findings above (the checks are in .clang-tidy)" >&2
  exit 1
fi
echo "check-tidy: no finding"
