#!/usr/bin/env bash
# Builds the libraries of the guide's WebAssembly build from Debian's own source packages, with
# Debian's emscripten, into a prefix outside the checkout:
#   scripts/web-deps.sh            builds what is missing, prints the prefix as its last line
#   scripts/web-deps.sh --prefix   prints the prefix it would use (builds nothing)
# Settings (environment):
#   GUIDE_WEB_DEPS_ROOT  where prefixes, sources and the private apt lists live
#                        (default: ${XDG_CACHE_HOME:-~/.cache}/guide-web-deps)
#   GUIDE_WEB_JOBS       parallel compile jobs (default 2, at most 4: the machine is shared)
#
# The prefix is named after the source versions and this script's recipe (RECIPE below), so a
# machine builds a given set once; <root>/current links to the newest. Each library has a stamp
# in <prefix>/stamps, so an interrupted run resumes where it stopped. The sources come through a
# private sources list and private package lists under <root>/apt: the system's lists are never
# touched. emscripten itself (and the tools the recipes use) come from apt-get when missing.
set -euo pipefail

RECIPE=1  # raise when a recipe below changes what it builds
root="${GUIDE_WEB_DEPS_ROOT:-${XDG_CACHE_HOME:-$HOME/.cache}/guide-web-deps}"
jobs="${GUIDE_WEB_JOBS:-2}"
[ "$jobs" -gt 4 ] && jobs=4
only_prefix=0
case "${1:-}" in
  "") ;;
  --prefix) only_prefix=1 ;;
  *) echo "usage: scripts/web-deps.sh [--prefix]" >&2; exit 2 ;;
esac

say() { echo "web-deps: $*" >&2; }
sudo=""
[ "$(id -u)" -ne 0 ] && sudo="sudo"

# ---- the toolchain --------------------------------------------------------------------------
tools=(emscripten dpkg-dev cmake ninja-build nodejs)
missing=()
for p in "${tools[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  say "installing ${missing[*]}"
  if [ -n "$sudo" ] && ! command -v sudo >/dev/null; then say "need root or sudo to install ${missing[*]}"; exit 1; fi
  export DEBIAN_FRONTEND=noninteractive
  $sudo apt-get update -qq || true
  $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
# Debian's emscripten runs its JavaScript tools with node, which must find Debian's acorn.
export NODE_PATH="${NODE_PATH:+$NODE_PATH:}/usr/share/nodejs"

# ---- private source lists -------------------------------------------------------------------
apt_dir="$root/apt"
mkdir -p "$apt_dir/sources.list.d" "$apt_dir/lists/partial" "$apt_dir/cache/archives/partial"
codename="$(. /etc/os-release && echo "${VERSION_CODENAME:-bookworm}")"
# The mirror the system already uses, read from its own sources (deb822 or one-line form).
mirror=""
if [ -f /etc/apt/sources.list.d/debian.sources ]; then
  mirror="$(awk '/^URIs:/ {print $2; exit}' /etc/apt/sources.list.d/debian.sources)"
fi
if [ -z "$mirror" ] && [ -f /etc/apt/sources.list ]; then
  mirror="$(awk -v s="$codename" '$1 == "deb" && $3 == s {print $2; exit}' /etc/apt/sources.list)"
fi
[ -n "$mirror" ] || { say "no Debian mirror found in /etc/apt/sources.list(.d)"; exit 1; }
cat >"$apt_dir/sources.list.d/guide-web.sources" <<EOF
Types: deb deb-src
URIs: $mirror
Suites: $codename
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg
EOF
apt_opts=(-o Dir::Etc::SourceList=/dev/null -o "Dir::Etc::SourceParts=$apt_dir/sources.list.d"
          -o "Dir::State::Lists=$apt_dir/lists" -o "Dir::Cache=$apt_dir/cache" -o Debug::NoLocking=1
          -o APT::Sandbox::User=root)
# The lists are fetched again when a day old (the versions, and so the prefix, follow them).
if [ -z "$(find "$apt_dir/lists" -maxdepth 1 -name '*Sources*' -mtime -1 2>/dev/null | head -1)" ]; then
  say "updating the private source lists"
  apt-get "${apt_opts[@]}" update -qq >&2
fi

# Source packages, in build order.
sources=(zlib libpng1.6 libogg libvorbis libsndfile libzip freetype harfbuzz imgui nlohmann-json3 opencv)
declare -A version
key="recipe=$RECIPE"
for s in "${sources[@]}"; do
  v="$(apt-cache "${apt_opts[@]}" showsrc --only-source "$s" 2>/dev/null | awk '/^Version:/ {print $2}' | sort -V | tail -1)"
  [ -n "$v" ] || { say "no source package $s in the private lists"; exit 1; }
  version[$s]="$v"
  key="$key $s=$v"
done
hash="$(printf '%s' "$key" | sha256sum | cut -c1-12)"
prefix="$root/$codename-$hash"
if [ "$only_prefix" = 1 ]; then echo "$prefix"; exit 0; fi
mkdir -p "$prefix/stamps" "$prefix/include" "$prefix/lib"
printf '%s\n' $key >"$prefix/versions.txt"

work="$root/work"
mkdir -p "$work"
flags="-O3 -msimd128 -pthread -fexceptions"
emcm=(emcmake cmake -G Ninja -DCMAKE_BUILD_TYPE=Release -DBUILD_SHARED_LIBS=OFF
      "-DCMAKE_INSTALL_PREFIX=$prefix" "-DCMAKE_PREFIX_PATH=$prefix" "-DCMAKE_FIND_ROOT_PATH=$prefix"
      "-DCMAKE_C_FLAGS=$flags" "-DCMAKE_CXX_FLAGS=$flags")
zlib_args=("-DZLIB_LIBRARY=$prefix/lib/libz.a" "-DZLIB_INCLUDE_DIR=$prefix/include")

# Unpacks source package $1 at its version into $work and changes into it.
unpack() {
  local s="$1" v="${version[$1]}"
  local dir="$work/$s-$v"
  rm -rf "$dir" && mkdir -p "$dir"
  (cd "$dir" && apt-get "${apt_opts[@]}" source -qq "$s=$v" >&2)
  src="$(find "$dir" -mindepth 1 -maxdepth 1 -type d | head -1)"
  cd "$src"
}

# Configures and builds the CMake project in the current folder; installs it into the prefix.
cmake_build() {
  "${emcm[@]}" -S . -B _web "$@" >_web.log 2>&1 || { tail -40 _web.log >&2; return 1; }
  cmake --build _web -j "$jobs" >>_web.log 2>&1 || { tail -40 _web.log >&2; return 1; }
  cmake --install _web >>_web.log 2>&1 || { tail -40 _web.log >&2; return 1; }
}

build_zlib() {
  # Its own CMake file builds the shared library and examples too; the sources are few.
  emcc $flags -DHAVE_UNISTD_H -c adler32.c compress.c crc32.c deflate.c gzclose.c gzlib.c gzread.c \
    gzwrite.c infback.c inffast.c inflate.c inftrees.c trees.c uncompr.c zutil.c
  emar rcs "$prefix/lib/libz.a" ./*.o
  cp zlib.h zconf.h "$prefix/include/"
}

build_libpng1.6() {
  cmake_build -DPNG_SHARED=OFF -DPNG_TESTS=OFF -DPNG_EXECUTABLES=OFF -DPNG_HARDWARE_OPTIMIZATIONS=OFF "${zlib_args[@]}"
}

# CheckTypeSize cannot run its probes under this toolchain (it reads the size out of the
# compiled program, which here is JavaScript and wasm): the sizes of wasm32, by hand, as
# -DHAVE_<var>=TRUE -D<var>=<size> for each "<var>:<size>" given (size 0: no such type).
type_sizes() {
  local t
  for t in "$@"; do
    if [ "${t##*:}" = 0 ]; then
      echo "-DHAVE_${t%%:*}=FALSE" "-D${t%%:*}="
    else
      echo "-DHAVE_${t%%:*}=TRUE" "-D${t%%:*}=${t##*:}"
    fi
  done
}

build_libogg() {
  # shellcheck disable=SC2046
  cmake_build -DINSTALL_DOCS=OFF -DBUILD_TESTING=OFF $(type_sizes INT16_SIZE:2 UINT16_SIZE:2 U_INT16_SIZE:2 \
    INT32_SIZE:4 UINT32_SIZE:4 U_INT32_SIZE:4 INT64_SIZE:8 UINT64_SIZE:8 U_INT64_SIZE:8 SHORT_SIZE:2 INT_SIZE:4 \
    LONG_SIZE:4 LONG_LONG_SIZE:8)
}

build_libvorbis() {
  cmake_build -DBUILD_TESTING=OFF "-DOGG_INCLUDE_DIR=$prefix/include" "-DOGG_LIBRARY=$prefix/lib/libogg.a"
}

build_libsndfile() {
  # WAV and the other plain formats only: the guide decodes Ogg Vorbis through libvorbisfile.
  cmake_build -DENABLE_EXTERNAL_LIBS=OFF -DENABLE_MPEG=OFF -DBUILD_PROGRAMS=OFF -DBUILD_EXAMPLES=OFF \
    -DBUILD_TESTING=OFF -DENABLE_CPACK=OFF -DINSTALL_MANPAGES=OFF -DENABLE_PACKAGE_CONFIG=ON
}

build_libzip() {
  # shellcheck disable=SC2046
  cmake_build $(type_sizes __INT8_LIBZIP:0 INT8_T_LIBZIP:1 UINT8_T_LIBZIP:1 __INT16_LIBZIP:0 INT16_T_LIBZIP:2 \
    UINT16_T_LIBZIP:2 __INT32_LIBZIP:0 INT32_T_LIBZIP:4 UINT32_T_LIBZIP:4 __INT64_LIBZIP:0 INT64_T_LIBZIP:8 \
    UINT64_T_LIBZIP:8 SHORT_LIBZIP:2 INT_LIBZIP:4 LONG_LIBZIP:4 LONG_LONG_LIBZIP:8 SIZEOF_OFF_T:8 SIZEOF_SIZE_T:4) \
    -DENABLE_BZIP2=OFF -DENABLE_LZMA=OFF -DENABLE_ZSTD=OFF -DENABLE_OPENSSL=OFF -DENABLE_GNUTLS=OFF \
    -DENABLE_MBEDTLS=OFF -DENABLE_COMMONCRYPTO=OFF -DENABLE_WINDOWS_CRYPTO=OFF -DBUILD_TOOLS=OFF \
    -DBUILD_REGRESS=OFF -DBUILD_EXAMPLES=OFF -DBUILD_DOC=OFF -DBUILD_OSSFUZZ=OFF "${zlib_args[@]}"
}

build_freetype() {
  cmake_build -DFT_DISABLE_BZIP2=ON -DFT_DISABLE_PNG=ON -DFT_DISABLE_HARFBUZZ=ON -DFT_DISABLE_BROTLI=ON \
    -DFT_REQUIRE_ZLIB=ON "${zlib_args[@]}"
}

build_harfbuzz() {
  # The whole library is one translation unit; FreeType gives the glyphs' shapes.
  em++ $flags -std=c++17 -DHAVE_FREETYPE=1 -DHB_NO_MT "-I$prefix/include/freetype2" -c src/harfbuzz.cc -o harfbuzz.o
  emar rcs "$prefix/lib/libharfbuzz.a" harfbuzz.o
  mkdir -p "$prefix/include/harfbuzz"
  cp src/hb.h src/hb-*.h "$prefix/include/harfbuzz/"
}

build_imgui() {
  local files=(imgui.cpp imgui_draw.cpp imgui_tables.cpp imgui_widgets.cpp)
  for f in "${files[@]}"; do em++ $flags -std=c++17 -c "$f" -o "${f%.cpp}.o"; done
  emar rcs "$prefix/lib/libimgui.a" imgui*.o
  mkdir -p "$prefix/include/imgui"
  cp imgui.h imconfig.h imgui_internal.h imstb_*.h "$prefix/include/imgui/"
}

build_nlohmann-json3() {
  # Header-only.
  local from=single_include/nlohmann
  [ -d include/nlohmann ] && from=include/nlohmann
  rm -rf "$prefix/include/nlohmann"
  cp -r "$from" "$prefix/include/nlohmann"
}

build_opencv() {
  local off=()
  for w in CUDA OPENCL OPENCL_SVM OPENCLAMDFFT OPENCLAMDBLAS VA VA_INTEL IPP ITT TBB OPENMP EIGEN LAPACK \
      PROTOBUF QUIRC ADE FFMPEG GSTREAMER V4L 1394 GTK QT VTK OPENGL JPEG PNG TIFF WEBP OPENJPEG JASPER OPENEXR \
      GDAL GDCM IMGCODEC_HDR IMGCODEC_SUNRASTER IMGCODEC_PXM IMGCODEC_PFM HALIDE VULKAN ONNX AVIF GPHOTO2 OPENVX \
      LIBREALSENSE OPENNI OPENNI2 XIMEA PVAPI ARAVIS GIGEAPI MFX; do
    off+=("-DWITH_$w=OFF")
  done
  cmake_build -DBUILD_LIST=core,imgproc,features2d,calib3d,video,flann -DCPU_BASELINE='' -DCPU_DISPATCH='' \
    -DWITH_PTHREADS_PF=OFF -DBUILD_ZLIB=OFF "${zlib_args[@]}" "${off[@]}" \
    -DBUILD_TESTS=OFF -DBUILD_PERF_TESTS=OFF -DBUILD_EXAMPLES=OFF -DBUILD_DOCS=OFF -DBUILD_opencv_apps=OFF \
    -DBUILD_opencv_python3=OFF -DBUILD_opencv_java=OFF -DBUILD_opencv_js=OFF -DBUILD_JAVA=OFF -DBUILD_PACKAGE=OFF \
    -DOPENCV_GENERATE_PKGCONFIG=OFF -DINSTALL_C_EXAMPLES=OFF -DCV_TRACE=OFF
}

start=$(date +%s)
for s in "${sources[@]}"; do
  stamp="$prefix/stamps/$s-${version[$s]}"
  [ -f "$stamp" ] && continue
  t0=$(date +%s)
  say "building $s ${version[$s]}"
  (unpack "$s" && "build_$s") || { say "$s failed (its log: $work/$s-${version[$s]}/*/_web.log)"; exit 1; }
  rm -rf "$work/$s-${version[$s]}"
  touch "$stamp"
  say "$s: $(($(date +%s) - t0)) s"
done
ln -sfn "$prefix" "$root/current"
say "ready in $(($(date +%s) - start)) s: $prefix"
echo "$prefix"
