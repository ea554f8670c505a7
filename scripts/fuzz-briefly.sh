#!/usr/bin/env bash
# Runs every fuzz target of the fuzz build over its seed corpus for a short while, so that a
# target that stops building or running, or an input that crashes, shows at once:
#   scripts/fuzz-briefly.sh [SECONDS_IN_ALL (default 60)] [BUILD_DIR (default build/fuzz)]
# Each target fuzz_<name> reads fuzz/corpus/<name>/ (and the authored content of its kind);
# what it finds new goes to a scratch folder, removed afterwards, so the corpus in the tree
# stays as committed. An input that crashes is kept as BUILD_DIR/findings/<target>-crash-*,
# with the target's log; the exit status is 1 then. Build first: cmake --preset fuzz && cmake --build --preset fuzz
set -u
cd "$(dirname "$0")/.." || exit 2
total=${1:-60}
build=${2:-build/fuzz}
targets=("$build"/fuzz/fuzz_*)
[ -x "${targets[0]}" ] || { echo "fuzz-briefly: no fuzz targets in $build/fuzz (build the fuzz preset)" >&2; exit 2; }
each=$(( total / ${#targets[@]} ))
[ "$each" -ge 1 ] || each=1
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
mkdir -p "$build/findings"
bad=0
for t in "${targets[@]}"; do
  name=$(basename "$t")
  corpus=("fuzz/corpus/${name#fuzz_}")
  case "$name" in
    fuzz_scene_file) corpus+=(content/scenes) ;;
    fuzz_scenario_file) corpus+=(content/scenarios) ;;
  esac
  mkdir -p "$scratch/$name"
  log="$scratch/$name.log"
  if "$t" -max_total_time="$each" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
      -artifact_prefix="$build/findings/$name-" "$scratch/$name" "${corpus[@]}" >"$log" 2>&1; then
    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log")
    echo "fuzz-briefly: $name: ${runs:-?} runs in ${each} s, nothing found"
  else
    cp "$log" "$build/findings/$name.log"
    echo "fuzz-briefly: $name FOUND A FAULT (the input and the whole log are in $build/findings/):"
    grep -E "ERROR|SUMMARY|runtime error|Test unit written" "$log" | head -8
    bad=1
  fi
done
exit $bad
