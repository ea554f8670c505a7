#!/usr/bin/env bash
# Checks the direction of the includes and names every line that breaks it:
#   - a platform wing (src/platform/<wing>/) includes only its own headers and those of the
#     wings it uses, as src/platform/CMakeLists.txt declares them (guide_wing(name USES ...)),
#     directly or through those wings; nothing in a wing includes the top assembly;
#   - app code (src/core, src/assets, src/ar, src/ui, src/freelook) includes only the C++
#     standard library, its own headers and platform headers, never a third-party one;
#   - platform headers name no third-party library either (a wing keeps such types in its
#     sources, or in headers of its own detail/ folder, which only the wing includes);
#   - every wing has a README.md: what it is for, what it may use, its main types.
# Exit status 1 when anything breaks the rules. Run from anywhere: scripts/check-layers.sh
set -u
cd "$(dirname "$0")/.." || exit 2

declare -A uses
while read -r wing deps; do
  uses[$wing]=$deps
done < <(sed -n 's/^guide_wing(\([a-z]*\)\( USES \([a-z ]*\)\)\{0,1\}\( LIBS.*\)\{0,1\})$/\1 \3/p' src/platform/CMakeLists.txt)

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

[ $bad -eq 0 ] && echo "check-layers: every include runs down, every wing has its README"
exit $bad
