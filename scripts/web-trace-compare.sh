#!/usr/bin/env bash
# Plays every scenario of content/scenarios with the native guide and with the WebAssembly build
# under node, and compares their traces line by line; also `guide smoke`'s printed trace and
# `guide demo`'s trace. Only what differs between any two runs is set aside: the asset server's
# port and the names of temporary folders. The same app on another platform must say the same.
#   scripts/web-trace-compare.sh [SCENARIO.json ...]
# Settings: GUIDE_NATIVE (default build/dev/apps/guide/guide), GUIDE_WEB_CLI (default
# build/web/guide-cli.js), GUIDE_COMPARE_OUT (where the traces and diffs are kept; default a new
# temporary folder). Exit status 0 when every trace matches. Build both first: make web.
set -uo pipefail
cd "$(dirname "$0")/.." || exit 2

native="${GUIDE_NATIVE:-build/dev/apps/guide/guide}"
web="${GUIDE_WEB_CLI:-build/web/guide-cli.js}"
out="${GUIDE_COMPARE_OUT:-$(mktemp -d /tmp/guide-web-compare.XXXXXX)}"
mkdir -p "$out"
for f in "$native" "$web"; do
  [ -e "$f" ] || { echo "web-trace-compare: $f is not built (make web)" >&2; exit 2; }
done
# The web build reads the walk from the frames decoded at its build: they must be the current walk's.
walk="$(dirname "$native")/../../democity/footage/walk/walk.mp4"
if [ -e "$walk" ] && [ "$walk.y4m.gz" -ot "$walk" ]; then
  echo "web-trace-compare: $walk.y4m.gz is older than the walk (make web)" >&2
  exit 2
fi
export NODE_PATH="${NODE_PATH:+$NODE_PATH:}/usr/share/nodejs"
node_run=(node "$web")

normalise() {
  sed -E -e 's#(127\.0\.0\.1|localhost):[0-9]+#\1:PORT#g' \
    -e 's#/tmp/guide-(data|smoke-data)-?[A-Za-z0-9]*#/tmp/guide-\1-TMP#g' "$1"
}

matched=0
failed=0
compare() {  # name native-trace web-trace
  if [ ! -s "$2" ] || [ ! -s "$3" ]; then
    echo "web-trace-compare: $1: no trace from $([ -s "$2" ] && echo the web build || echo the native guide) (its output: ${2%.jsonl}.out, ${3%.jsonl}.out)"
    failed=$((failed + 1))
    return
  fi
  if diff <(normalise "$2") <(normalise "$3") >"$out/$1.diff"; then
    echo "web-trace-compare: $1: the same ($(wc -l <"$2") events)"
    matched=$((matched + 1))
    rm -f "$out/$1.diff"
  else
    echo "web-trace-compare: $1: DIFFERENT ($(grep -c '^[<>]' "$out/$1.diff") lines; $out/$1.diff)"
    head -8 "$out/$1.diff" | sed 's/^/    /'
    failed=$((failed + 1))
  fi
}

scenarios=("$@")
[ ${#scenarios[@]} -eq 0 ] && scenarios=(content/scenarios/*.json)
for s in "${scenarios[@]}"; do
  name="$(basename "$s" .json)"
  t0=$(date +%s.%N)
  "$native" run "$s" --trace "$out/native-$name.jsonl" >"$out/native-$name.out" 2>&1
  nrc=$?
  t1=$(date +%s.%N)
  "${node_run[@]}" run "$s" --trace "$out/web-$name.jsonl" >"$out/web-$name.out" 2>&1
  wrc=$?
  t2=$(date +%s.%N)
  awk -v n="$name" -v a="$t0" -v b="$t1" -v c="$t2" -v nrc="$nrc" -v wrc="$wrc" \
    'BEGIN { printf "web-trace-compare: %s: native %.1f s (exit %d), web %.1f s (exit %d)\n", n, b - a, nrc, c - b, wrc }'
  if [ "$nrc" != "$wrc" ]; then
    echo "web-trace-compare: $name: exit status $nrc natively, $wrc in the web build"
    failed=$((failed + 1))
    continue
  fi
  compare "$name" "$out/native-$name.jsonl" "$out/web-$name.jsonl"
done

if [ $# -eq 0 ]; then
  "$native" smoke >"$out/native-smoke.jsonl" 2>&1
  "${node_run[@]}" smoke >"$out/web-smoke.jsonl" 2>&1
  compare smoke "$out/native-smoke.jsonl" "$out/web-smoke.jsonl"
  # The demo command plays demo.json from the first launch; the native one also records it.
  "$native" demo --trace "$out/native-demo-command.jsonl" --video "$out/native-demo.mp4" >"$out/native-demo-command.out" 2>&1
  "${node_run[@]}" demo --trace "$out/web-demo-command.jsonl" >"$out/web-demo-command.out" 2>&1
  compare demo-command "$out/native-demo-command.jsonl" "$out/web-demo-command.jsonl"
fi

echo "web-trace-compare: $matched passed, $failed failed (traces in $out)"
[ "$failed" -eq 0 ]
