#!/usr/bin/env bash
# Installs the Debian 12 packages the guide builds and runs with, when any is missing.
# Uses apt-get, through sudo when not root. Safe to run again: it does nothing when all are there.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config
  libgtest-dev libgmock-dev libbenchmark-dev
  nlohmann-json3-dev libcurl4-openssl-dev libzip-dev libpng-dev libsndfile1-dev libvorbis-dev libcpp-httplib-dev libfreetype-dev fonts-wqy-microhei
  libegl-dev libgles-dev libegl-mesa0 libgl1-mesa-dri libharfbuzz-dev libimgui-dev
  libavcodec-dev libavformat-dev libswscale-dev libswresample-dev libavutil-dev
  libjpeg-dev libjs-three libopencv-dev
  zip unzip curl
  libgtk-3-dev libwebkit2gtk-4.1-dev libepoxy-dev libsdl2-dev
)
# Optional extras: test peers and demo content. Their tests skip with a message without them.
optional=(nginx-light espeak-ng clang libclang-rt-14-dev chromium xvfb xdotool imagemagick)

missing=()
for p in "${packages[@]}" ${GUIDE_DEPS_OPTIONAL:+"${optional[@]}"}; do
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
