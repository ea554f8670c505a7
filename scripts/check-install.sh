#!/usr/bin/env bash
# Checks that the dev build installs and that the installed guide runs on its own: installs into
# a scratch prefix, moves the prefix elsewhere (the install must not hang on where it was put),
# and from the root folder runs the installed guide's demo and smoke run and kqpack over the
# installed packs. Build first (make build). Run from anywhere: scripts/check-install.sh
set -u
cd "$(dirname "$0")/.." || exit 2
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
fail() {
  echo "check-install: $1" >&2
  exit 1
}
cmake --install build/dev --prefix "$scratch/put" >"$scratch/install.log" 2>&1 || { cat "$scratch/install.log"; fail "cmake --install failed"; }
mv "$scratch/put" "$scratch/moved"
p=$scratch/moved
for f in bin/guide bin/assetserver bin/kqpack bin/kqcity share/guide/kqcity/make_ar_scene.py share/guide/kqcity/viewer/pano.js share/guide/scenes/Home.json share/guide/scenarios/demo.json \
         share/guide/democity/guide-package.zip share/guide/democity/ui share/doc/guide/README.md \
         share/doc/guide/scenarios.md; do
  [ -e "$p/$f" ] || fail "the install lacks $f"
done
[ -e "$p/share/guide/democity/sources" ] && fail "the install carries the demo city's sources"
[ -e "$p/share/guide/democity/.kqcity" ] && fail "the install carries the city builder's memory"
cd / || exit 2
"$p/bin/guide" --version | grep -qx "content: $p/share/guide (installed)" || fail "the installed guide does not find its content: $("$p/bin/guide" --version)"
TMPDIR=$scratch "$p/bin/guide" demo >"$scratch/demo.log" 2>&1 || { tail -5 "$scratch/demo.log"; fail "the installed guide's demo failed"; }
[ -s "$scratch/demo-trace.jsonl" ] || fail "the installed demo left no trace in the temporary folder"
"$p/bin/guide" smoke >/dev/null 2>&1 || fail "the installed guide's smoke run failed"
"$p/bin/kqpack" verify "$p"/share/guide/democity/server/orbel/android/assets/mould/*.kq >/dev/null || fail "kqpack verify failed on the installed packs"
echo "check-install: the install in a moved prefix runs the demo from /: $(du -sh "$p" | cut -f1) installed"
