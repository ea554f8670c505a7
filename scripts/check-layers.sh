#!/usr/bin/env bash
# Checks the direction of the includes and names every line that breaks it:
#   - a platform wing (src/platform/<wing>/) includes only its own headers and those of the
#     wings it uses, as src/platform/CMakeLists.txt declares them (guide_wing(name USES ...)),
#     directly or through those wings; nothing in a wing includes the top assembly;
#   - app code (src/core, src/assets, src/ar, src/ui, src/freelook) includes only the C++
#     standard library, its own headers and platform headers, never a third-party one;
#   - platform headers name no third-party library either (a wing keeps such types in its
#     sources, or in headers of its own detail/ folder, which only the wing includes);
#   - the program and the tools (apps/, tools/) include a wing's public headers only, never one
#     of its detail/ headers (the known debts below aside);
#   - every wing has a README.md: what it is for, what it may use, its main types;
#   - the layer diagram of docs/architecture.md is the one scripts/layer-diagram.py draws from
#     the build's list of wings.
# The wings and what each uses come from cmake/Wings.cmake, the list the builds read.
# Exit status 1 when anything breaks the rules. Run from anywhere: scripts/check-layers.sh
set -u
cd "$(dirname "$0")/.." || exit 2

# guide_declare_wing(NAME [USES WING...] [ASSEMBLY] [ONLY native|web]), one a line. The web
# wing (ONLY web) is left out of the direction check: its sources are backends that the web
# build compiles into other wings' libraries (WebCurl.cpp into net, WebGlContext.cpp into
# render, ...), each under the rules of the wing it stands in for.
declare -A uses
while read -r wing rest; do
  case " $rest " in *" ONLY web "*) continue ;; esac
  deps=$(sed -e 's/ ASSEMBLY\b//; s/ ONLY [a-z]*//; s/^ *USES//' <<<" $rest")
  uses[$wing]=$(echo $deps)
done < <(sed -n 's/^guide_declare_wing(\([a-z]*\)\(.*\))$/\1 \2/p' cmake/Wings.cmake)
[ ${#uses[@]} -gt 0 ] || { echo "check-layers: no wings read from cmake/Wings.cmake"; exit 2; }

# Every wing that `wing` may include: itself and the closure of what it uses.
reach() {
  local todo=("$1") seen=" $1 " w d
  while [ ${#todo[@]} -gt 0 ]; do
    w=${todo[0]}
    todo=("${todo[@]:1}")
    for d in ${uses[$w]:-}; do
      case "$seen" in *" $d "*) ;; *) seen="$seen$d "; todo+=("$d") ;; esac
    done
  done
  echo "$seen"
}

std_headers=" algorithm any array atomic bit bitset cassert cctype cerrno cfloat charconv chrono cinttypes
climits clocale cmath compare complex concepts condition_variable coroutine csetjmp csignal cstdarg
cstddef cstdint cstdio cstdlib cstring ctime cwchar cwctype deque exception execution expected
filesystem format forward_list fstream functional future initializer_list iomanip ios iosfwd
iostream istream iterator limits list locale map memory memory_resource mutex new numbers numeric
optional ostream queue random ranges ratio regex scoped_allocator set shared_mutex source_location
span sstream stack stdexcept stop_token streambuf string string_view system_error thread tuple
type_traits typeindex typeinfo unordered_map unordered_set utility valarray variant vector version
experimental/coroutine "
std_headers=" $(tr '\n' ' ' <<<"$std_headers") "

bad=0
report() {
  echo "$1: $2"
  bad=1
}

for wing in "${!uses[@]}"; do
  allowed=$(reach "$wing")
  for f in src/platform/"$wing"/*.h src/platform/"$wing"/*.cpp; do
    [ -e "$f" ] || continue
    while IFS=: read -r line text; do
      target=$(sed -n 's/.*#include "platform\/\([a-z]*\)\/.*/\1/p' <<<"$text")
      if [ -z "$target" ]; then
        report "$f:$line" "the top assembly is above every wing: $text"
        continue
      fi
      case "$allowed" in
        *" $target "*) ;;
        *) report "$f:$line" "wing $wing does not use wing $target: $text" ;;
      esac
    done < <(grep -n '#include "platform/' "$f")
  done
done

# The app, and the platform headers it may include: the standard library only.
for f in src/core/* src/assets/* src/ar/* src/ui/* src/freelook/* src/platform/*/*.h src/platform/*.h; do
  [ -e "$f" ] || continue
  while IFS=: read -r line text; do
    header=$(sed -n 's/.*#include <\([^>]*\)>.*/\1/p' <<<"$text")
    case "$std_headers" in
      *" $header "*) ;;
      *) report "$f:$line" "app code and platform headers include only the standard library: $text" ;;
    esac
  done < <(grep -n '#include <' "$f")
done

# Every wing, declared or only a folder so far, says what it is.
for dir in src/platform/*/; do
  wing=$(basename "$dir")
  [ -s "$dir/README.md" ] || report "src/platform/$wing" "the wing has no README.md (what it is for, what it may use, its main types)"
done

# The program and the tools: a wing's public headers (platform/<wing>/<Name>.h, the top
# assembly's platform/Platform.h), never what a wing keeps in detail/. The includes below still
# break the rule, each a known debt (docs/architecture.md, "Layers"): the tools that build and
# score targets reach into the tracker's core, which has no public API for them yet. Take a line
# out when its include goes; a new detail/ include is an error.
known_debts=(
  # The target builder and its database, for the tools that make and read target databases.
  "tools/kqcity/CityBuilder.cpp platform/vision/detail/TargetBuilder.h"
  "tools/kqcity/CityBuilder.cpp platform/vision/detail/TargetDatabase.h"
  "tools/kqcity/CityBuilder.cpp platform/vision/detail/Trackability.h"
  "tools/kqtarget/kqtarget.cpp platform/vision/detail/TargetBuilder.h"
  "tools/kqtarget/kqtarget.cpp platform/vision/detail/TargetDatabase.h"
  "tools/kqtarget/kqtarget.cpp platform/vision/detail/Trackability.h"
  "tools/realset/realset.cpp platform/vision/detail/TargetBuilder.h"
  "tools/realset/realset.cpp platform/vision/detail/TargetDatabase.h"
  "tools/realset/realset.cpp platform/vision/detail/Trackability.h"
  "tools/trackeval/Baselines.h platform/vision/detail/TargetDatabase.h"
  # The planar tracker run frame by frame, for detection and scoring against ground truth.
  "tools/kqtarget/Detect.cpp platform/vision/detail/PlanarTracker.h"
  "tools/kqtarget/Detect.cpp platform/vision/detail/TargetDatabase.h"
  "tools/trackeval/trackeval.cpp platform/vision/detail/PlanarTracker.h"
  "tools/trackeval/trackeval.cpp platform/vision/detail/TargetDatabase.h"
  "tools/trackeval/RealSetReport.h platform/vision/detail/PlanarTracker.h"
  "tools/trackeval/RealSetReport.h platform/vision/detail/TargetDatabase.h"
  # The pose type (and the camera's projection) that footage is rendered and scored with.
  "tools/footage/FootageRenderer.h platform/vision/detail/PlanarPose.h"
  "tools/realset/ShutterRenderer.h platform/vision/detail/PlanarPose.h"
  "tools/trackeval/PoseScore.h platform/vision/detail/PlanarPose.h"
)
declare -A debt_seen
while IFS= read -r f; do
  while IFS=: read -r line text; do
    header=$(sed -n 's/.*#include *"\([^"]*\)".*/\1/p' <<<"$text")
    [ -n "$header" ] || continue
    case "$header" in
      platform/Platform.h) continue ;;
      platform/[a-z]*/*.h)
        # A wing's own folder, no deeper: detail/ (and any other subfolder) is the wing's.
        rest=${header#platform/*/}
        case "$rest" in */*) ;; *) continue ;; esac
        ;;
      */detail/* | detail/*) ;;
      *) continue ;;
    esac
    pair="$f $header"
    for debt in "${known_debts[@]}"; do
      if [ "$debt" = "$pair" ]; then
        debt_seen[$pair]=1
        continue 2
      fi
    done
    report "$f:$line" "the program and the tools include only a wing's public headers, never its detail/ ones: $text"
  done < <(grep -n '#include *"' "$f")
done < <(find apps tools -type f \( -name '*.h' -o -name '*.cpp' \) | sort)
for debt in "${known_debts[@]}"; do
  [ -n "${debt_seen[$debt]:-}" ] || echo "check-layers: note: the known debt '$debt' is gone: take it out of scripts/check-layers.sh"
done

# The layer diagram of docs/architecture.md, as the build's wings and their READMEs give it.
python3 scripts/layer-diagram.py --check || bad=1

[ $bad -eq 0 ] && echo "check-layers: every include runs down, every wing has its README, the tools keep out of detail/, the layer diagram matches the build"
exit $bad
