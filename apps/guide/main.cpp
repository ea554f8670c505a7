// The program `guide`: runs the app's scenes headless on the simulated clock.
//
//   guide [smoke]   loads a small scene, runs frames and prints the trace
//   guide --help
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/Engine.h"
#include "platform/Files.h"

namespace {

void PrintHelp() {
  std::puts(
      "usage: guide [command]\n"
      "\n"
      "commands:\n"
      "  demo      the main job (for now: the smoke run)\n"
      "  smoke     load the smoke scene, run one second of frames, print the trace (default)\n"
      "  --help    this text");
}

int Smoke() {
  engine::EngineSettings settings;
  settings.sceneFolder = std::string(GUIDE_SOURCE_DIR) + "/content/scenes";
  settings.persistentDataPath = "/tmp/guide-smoke-data";
  engine::Engine engine(settings);
  engine.GetTrace().AddSink([](const engine::TraceEvent& e) { std::puts(e.ToJson().c_str()); });
  if (auto st = engine.LoadSceneNow("Smoke"); !st) {
    std::fprintf(stderr, "guide: %s\n", st.error().c_str());
    return 1;
  }
  engine.RunFor(1.0f);
  std::printf("guide: smoke ran %llu frames, %zu objects in scene \"%s\"\n",
              static_cast<unsigned long long>(engine.FrameCount()), engine.ObjectCount(),
              engine.ActiveSceneName().c_str());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string command = argc > 1 ? argv[1] : "smoke";
  if (command == "--help" || command == "-h" || command == "help") {
    PrintHelp();
    return 0;
  }
  // Until the demo city exists, the demo is the smoke run.
  if (command == "smoke" || command == "demo") return Smoke();
  std::fprintf(stderr, "guide: unknown command \"%s\" (try guide --help)\n", command.c_str());
  return 2;
}
