#!/bin/sh
# The window's waits, as a user meets them, over several runs of the real program:
#   - launch to the first target found: `guide play` on the default footage (the demo city's
#     walk) under an X server of its own (Xvfb), with a data folder of an earlier user (consent
#     given, camera allowed), counted from the process's start;
#   - a tap on a plane to the panorama's first paint: the first-launch window test, which taps
#     a found plane and waits for the real tour page's viewer to draw (the program prints the
#     time from the app's request to the viewer's first drawn frame, and to the page shown).
# Prints each run's figures and the machine's load before and after.
#
#   bench/play_timings.sh [RUNS] [BUILD_DIR]      (defaults: 5, build/dev)
set -eu
runs=${1:-5}
build=${2:-build/dev}
guide=$build/apps/guide/guide
tests=$build/tests/window_tests
for tool in xvfb-run "$guide"; do
  command -v "$tool" >/dev/null 2>&1 || { echo "play_timings: $tool is missing (make build; make test installs Xvfb)" >&2; exit 2; }
done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/data"
printf '%s' '{"format":"guide-preferences","version":1,"entries":{"HasReadPrivacy":{"int":1}}}' >"$work/data/preferences.json"
printf '%s' '{"android.permission.CAMERA":"granted"}' >"$work/data/permissions.json"

echo "load: $(cut -d' ' -f1-3 /proc/loadavg) on $(nproc) cores"
echo "== launch to the first target found (guide play, the default footage)"
i=1
while [ "$i" -le "$runs" ]; do
  SDL_AUDIODRIVER=dummy xvfb-run -a -s "-screen 0 1280x800x24" \
    "$guide" play --data "$work/data" --seconds 2.5 >"$work/out" 2>"$work/err" || true
  started=$(sed -n 's/^guide play: started \(.*\)$/\1/p' "$work/out")
  frame=$(sed -n "s/^guide play: the window's first frame drawn \([0-9.]*\) s.*/\1/p" "$work/out")
  found=$(sed -n 's/^guide play: first target found ([a-z]*) \([0-9.]*\) s.*/\1/p' "$work/out")
  rate=$(sed -n 's/^guide play: [0-9]* frames run, [0-9]* drawn in [0-9.]* s (\(.*\))$/\1/p' "$work/out")
  echo "run $i: found ${found:-never} s, first frame ${frame:-never} s; started ${started:-?}; frames run and drawn per second: ${rate:-?}"
  i=$((i + 1))
done

if [ -x "$tests" ]; then
  echo "== a tap on a plane to the panorama's first paint (the first-launch window test)"
  i=1
  while [ "$i" -le "$runs" ]; do
    "$tests" --gtest_filter='GuidePlayFirstLaunch.*' >"$work/test" 2>&1 || true
    drawn=$(sed -n 's/^guide play: panorama .* first drawn \([0-9.]*\) ms.*/\1/p' "$work/test" | head -n1)
    shown=$(sed -n 's/^guide play: page .* shown \([0-9.]*\) ms.*/\1/p' "$work/test" | head -n1)
    echo "run $i: first paint ${drawn:-never} ms, page shown ${shown:-never} ms"
    i=$((i + 1))
  done
fi
echo "load: $(cut -d' ' -f1-3 /proc/loadavg)"
