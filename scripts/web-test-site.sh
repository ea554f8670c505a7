#!/usr/bin/env bash
# Before `make test`'s suite: builds the web app's site (build/web) for the browser test when this
# machine has the web libraries (scripts/web-deps.sh, built once per machine and cached by source
# version); without them says that the browser test will be skipped, and why.
set -euo pipefail
cd "$(dirname "$0")/.."
root="${GUIDE_WEB_DEPS_ROOT:-$HOME/.cache/guide-web-deps}"
if [ ! -f "$root/current/lib/libopencv_core.a" ]; then
  echo "make test: no web libraries on this machine ($root): the browser test is skipped (scripts/web-deps.sh builds them once, about 20 minutes)"
  exit 0
fi
jobs="${GUIDE_WEB_JOBS:-4}"
[ "$jobs" -gt 4 ] && jobs=4
command -v em++ >/dev/null || { echo "make test: the web libraries are here but emscripten is not: scripts/web-deps.sh installs it" >&2; exit 1; }
cmake --preset web -DGUIDE_WEB_DEPS="$root/current" >/dev/null
cmake --build --preset web -j "$jobs" --target guide_site
