#!/usr/bin/env bash
# Installs the Debian 12 packages the guide needs, when any is missing, before anything is built:
#   scripts/deps.sh          what `make test` and `make demo` need: the build, the libraries, the
#                            tools that make the demo content, the tests' peers
#   scripts/deps.sh checks   that, and the tools of `make fuzz`, `make format`, `make tidy` and CI
# Uses apt-get, through sudo when not root. Safe to run again: it does nothing when all are there.
set -euo pipefail

# One group per line, each with its comment: add a package to its group, or a group of its own.
packages=(
  # the build
  build-essential cmake ninja-build pkg-config
  # tests and benchmarks
  libgtest-dev libgmock-dev libbenchmark-dev
  # the engine layer's libraries
  nlohmann-json3-dev libcurl4-openssl-dev libzip-dev libpng-dev libsndfile1-dev libvorbis-dev libcpp-httplib-dev libfreetype-dev
  # rendering: EGL and GL ES (Mesa), text shaping, the debug overlay
  libegl-dev libgles-dev libegl-mesa0 libgl1-mesa-dri libharfbuzz-dev libimgui-dev
  # recording runs: FFmpeg's libraries
  libavcodec-dev libavformat-dev libswscale-dev libswresample-dev libavutil-dev
  # the camera-image tracker; a camera device is read through libavdevice's V4L2 input
  libopencv-dev libavdevice59
  # the tracker's real-picture evaluation and its test: photographs and videos of opencv-doc's
  # examples, the hand-held camera frames of visp-images-data
  opencv-doc visp-images-data
  # the demo content: the CJK font of its pictures, the voice of its narration (else a chime)
  fonts-wqy-microhei espeak-ng
  # the demo city's panoramas and their viewer: JPEG, three.js
  libjpeg-dev libjs-three
  # the city builder: its glTF reader; the sample city's photographs
  libtinygltf-dev opencv-doc
  # the tests' peers: a static web server, archive and HTTP tools, a video reader, a browser
  nginx-light zip unzip curl ffmpeg chromium
  # the window: GTK 3, WebKitGTK, GL entry points, sound out
  libgtk-3-dev libwebkit2gtk-4.1-dev libepoxy-dev libsdl2-dev
  # the window tests' X server, input tool and screenshots
  xvfb xdotool imagemagick
  # the AR scene's layout tool (tools/authoring/make_ar_scene.py), which the tests run too
  python3
  # the web site's font cut to the guide's characters (scripts/web-font.mjs: pyftsubset)
  python3-fonttools
)
checks=(
  # fuzzing: clang 14 with its sanitizer and libFuzzer runtimes
  clang libclang-rt-14-dev
  # code checks: formatting (the tree is formatted by clang-format 14) and static analysis
  clang-format clang-tidy
)

wanted=("${packages[@]}")
case "${1:-}" in
  "") ;;
  checks) wanted+=("${checks[@]}") ;;
  *) echo "usage: scripts/deps.sh [checks]" >&2; exit 2 ;;
esac

missing=()
for p in "${wanted[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "deps: installing ${missing[*]}"
sudo=""
if [ "$(id -u)" -ne 0 ]; then
  command -v sudo >/dev/null || { echo "deps: need root or sudo to install ${missing[*]}" >&2; exit 1; }
  sudo="sudo"
fi
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -qq || true
$sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
