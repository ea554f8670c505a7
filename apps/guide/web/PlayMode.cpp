// `guide play` in the WebAssembly build under node: there is no window there. The guide in a
// browser is the page of the web build, not this command.
#include "PlayMode.h"

#include <cstdio>
#include <cstdlib>

namespace guide_program {

std::string DefaultDataFolder() {
  const char* xdg = std::getenv("XDG_DATA_HOME");
  if (xdg && *xdg) return std::string(xdg) + "/guide";
  const char* home = std::getenv("HOME");
  return std::string(home ? home : ".") + "/.local/share/guide";
}

int Play(const PlayOptions&) {
  std::fprintf(stderr,
               "guide: play needs a window, which this build has not; record a run with the native guide "
               "(guide run SCENARIO.json --video FILE.mp4), or follow a run here with guide run SCENARIO.json\n");
  return 3;
}

}  // namespace guide_program
