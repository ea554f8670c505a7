// The program `guide`: the AR sightseeing guide, run headless on the simulated clock.
//
//   guide demo [--trace FILE] [recording]   the bundled demo: first launch to quit, over the demo city
//   guide run SCENARIO.json [--trace FILE] [--data DIR] [--assets URL] [--camera PATH] [recording]
//   recording: [--frames DIR] [--every N] [--size WxH] [--video FILE.mp4] [--audio-out FILE.wav]
//   guide play [--camera /dev/videoN | --footage FILE] [--data DIR] [--assets URL] [--size WxH]
//   guide serve [--port N] [--root DIR]
//   guide smoke
//   guide --help
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "AppHost.h"
#include "AssetServer.h"
#include "PlayMode.h"
#include "Recording.h"
#include "Scenario.h"
#include "ScenarioRunner.h"
#include "Timeline.h"
#include "platform/Platform.h"
#include "platform/audio/Mixer.h"
#include "platform/scene/Engine.h"

namespace {

using guide_program::AppHost;
using guide_program::AppOptions;

void PrintHelp() {
  std::puts(
      "usage: guide <command> [options]\n"
      "\n"
      "commands:\n"
      "  demo [--trace FILE] [recording]\n"
      "      play the bundled demo scenario from the first launch: consent, camera permission,\n"
      "      the AR scene, a target, a tap on its plane, the model view, the list, quit.\n"
      "      Serves the demo city in-process and uses a fresh data folder; writes the full\n"
      "      trace as JSON lines (build/dev/demo-trace.jsonl unless --trace says otherwise),\n"
      "      the video build/dev/demo.mp4 (unless --video says otherwise) and a contact sheet of\n"
      "      its key frames beside the trace.\n"
      "  run SCENARIO.json [--trace FILE] [--data DIR] [--assets URL] [--camera PATH] [recording]\n"
      "      play a scenario (docs/scenarios.md); prints a timeline of what a user sees and\n"
      "      hears; exit 0 when it ran and its expectations held, 1 when not, 2 when the\n"
      "      scenario cannot be read. --camera PATH: the vision tracker sees a video file, a\n"
      "      folder of numbered pictures or a camera (/dev/videoN) instead of the scripted one.\n"
      "  recording options of demo and run:\n"
      "      --frames DIR       every sampled frame as a PNG file in DIR\n"
      "      --every N          sample every N engine frames (default: about 30 per second)\n"
      "      --size WxH         the pictures' size (default: the screen's, at most 1280 wide)\n"
      "      --video FILE.mp4   H.264 video with the mixed sound\n"
      "      --audio-out FILE   the mixed sound as a 48 kHz stereo WAV file\n"
      "  play [--camera /dev/videoN | --footage FILE] [--data DIR] [--assets URL] [--size WxH]\n"
      "       [--trace FILE] [--seconds N]\n"
      "      the guide in a window (1280x720 unless --size says otherwise), from the first launch:\n"
      "      consent, the camera permission (a dialog; the answer is kept in the data folder),\n"
      "      the AR view. The left mouse button is a finger; the right button dragged, or\n"
      "      ctrl + the wheel, pinches with two fingers; Escape and Backspace are the back key.\n"
      "      --data keeps preferences and cache (default: ~/.local/share/guide); --assets as for\n"
      "      run; --seconds closes the window after that long. Needs a display: without one, use\n"
      "      `guide run SCENARIO.json --video FILE.mp4`.\n"
      "  serve [--port N] [--root DIR]\n"
      "      serve the demo city (asset packs under /orbel/android/assets/, panorama pages\n"
      "      under /pano/) on 127.0.0.1 until interrupted.\n"
      "  smoke\n"
      "      load a small scene, run one second of frames, print the trace.\n"
      "  --help\n"
      "      this text.");
}

struct Args {
  std::vector<std::string> positional;
  std::string trace, data, assets, root, camera, footage;
  int port = 8642;
  float seconds = 0;
  guide_program::RecordingArgs record;
  std::string error;
};

Args Parse(int argc, char** argv, int from) {
  Args a;
  for (int i = from; i < argc; ++i) {
    const std::string arg = argv[i];
    auto value = [&](std::string& out) {
      if (i + 1 >= argc) {
        a.error = arg + " needs a value";
        return;
      }
      out = argv[++i];
    };
    if (arg == "--trace")
      value(a.trace);
    else if (arg == "--data")
      value(a.data);
    else if (arg == "--assets")
      value(a.assets);
    else if (arg == "--root")
      value(a.root);
    else if (arg == "--camera")
      value(a.camera);
    else if (arg == "--footage")
      value(a.footage);
    else if (arg == "--seconds") {
      std::string v;
      value(v);
      a.seconds = std::strtof(v.c_str(), nullptr);
    } else if (arg == "--port") {
      std::string p;
      value(p);
      a.port = std::atoi(p.c_str());
    } else if (a.record.Take(argc, argv, i, a.error)) {
    } else if (!arg.empty() && arg[0] == '-') {
      a.error = "unknown option " + arg;
    } else {
      a.positional.push_back(arg);
    }
  }
  return a;
}

int RunScenario(const std::string& path, const Args& args, const char* title) {
  auto scenario = guide_program::Scenario::Load(path);
  if (!scenario) {
    std::fprintf(stderr, "guide: %s\n", scenario.error().c_str());
    return 2;
  }
  AppOptions options;
  options.dataDir = args.data;
  options.assets = args.assets.empty() ? scenario->assets : args.assets;
  options.frameStep = scenario->frameStep;
  options.screenWidth = scenario->screenWidth;
  options.screenHeight = scenario->screenHeight;
  options.seed = scenario->seed;
  // The camera of the command line, else the scenario's (a relative path names a file of the
  // demo city's build folder, where the generated footage lies).
  if (!args.camera.empty()) {
    options.camera = args.camera;
  } else if (!scenario->cameraFootage.empty()) {
    auto inContent = [&](const std::string& p) { return p.empty() || p[0] == '/' ? p : options.contentDir + "/" + p; };
    options.camera = inContent(scenario->cameraFootage);
    options.cameraCalibration = inContent(scenario->cameraCalibration);
    options.cameraFieldOfView = scenario->cameraFieldOfView;
  }
  AppHost host(options);
  if (auto st = host.Boot(); !st) {
    std::fprintf(stderr, "guide: %s\n", st.error().c_str());
    return 1;
  }
  if (!args.trace.empty() && !host.E().GetTrace().WriteJsonLinesTo(args.trace)) {
    std::fprintf(stderr, "guide: cannot write the trace to %s\n", args.trace.c_str());
    return 1;
  }
  std::printf("%s: %s%s\n", title, scenario->name.empty() ? path.c_str() : scenario->name.c_str(),
              host.AssetBase().empty() ? "" : (" (assets from " + host.AssetBase() + ")").c_str());
  guide_program::PrintTimeline(host.E().GetTrace(), stdout);
  // Pictures and sound are extra: without them (no EGL device, say) the run goes on.
  std::unique_ptr<engine::RunRecorder> recorder;
  if (args.record.Any()) {
    auto started =
        engine::RunRecorder::Start(host.E(), dynamic_cast<engine::Mixer*>(host.E().Get<engine::AudioOutput>()),
                                   guide_program::RecordOptionsFor(host, args.record));
    if (started) {
      recorder = std::move(*started);
    } else {
      std::fprintf(stderr, "guide: this run is not recorded: %s\n", started.error().c_str());
    }
  }
  guide_program::ScenarioRunner runner(host, *scenario);
  const engine::Status st = runner.Run();
  std::printf("%s: %llu frames, %.2f s of game time%s\n", title, static_cast<unsigned long long>(host.E().FrameCount()),
              host.E().Time(), host.E().QuitRequested() ? ", the app quit" : "");
  if (recorder) {
    const engine::Status recorded = recorder->Finish();
    std::string lines = recorder->Describe();
    for (size_t at = 0; at < lines.size();) {
      const size_t nl = lines.find('\n', at);
      std::printf("%s: %s\n", title, lines.substr(at, nl - at).c_str());
      at = nl == std::string::npos ? lines.size() : nl + 1;
    }
    if (!recorded) std::fprintf(stderr, "guide: the recording is incomplete: %s\n", recorded.error().c_str());
  }
  std::fflush(stdout);
  if (!st) {
    std::fprintf(stderr, "guide: %s\n", st.error().c_str());
    return 1;
  }
  return 0;
}

int Smoke() {
  engine::EngineSettings settings;
  settings.sceneFolder = std::string(GUIDE_SOURCE_DIR) + "/content/scenes";
  settings.persistentDataPath = "/tmp/guide-smoke-data";
  engine::Engine engine(settings);
  engine::InstallPlatform(engine);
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

volatile std::sig_atomic_t g_stop = 0;

int Serve(const Args& args) {
  const std::string root = args.root.empty() ? std::string(GUIDE_CONTENT_DIR) + "/server" : args.root;
  assetserver::AssetServer server(root);
  if (auto st = server.Start("127.0.0.1", args.port); !st) {
    std::fprintf(stderr, "guide: cannot serve %s: %s\n", root.c_str(), st.error().c_str());
    return 1;
  }
  std::printf("guide: serving %s at %s (assets %s, panoramas %s/pano/); Ctrl-C stops\n", root.c_str(),
              server.BaseUrl().c_str(), server.AssetsUrl().c_str(), server.BaseUrl().c_str());
  std::fflush(stdout);
  std::signal(SIGINT, [](int) { g_stop = 1; });
  std::signal(SIGTERM, [](int) { g_stop = 1; });
  while (!g_stop) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string command = argc > 1 ? argv[1] : "--help";
  if (command == "--help" || command == "-h" || command == "help") {
    PrintHelp();
    return 0;
  }
  Args args = Parse(argc, argv, 2);
  if (!args.error.empty()) {
    std::fprintf(stderr, "guide: %s (try guide --help)\n", args.error.c_str());
    return 2;
  }
  if (command == "smoke") return Smoke();
  if (command == "serve") return Serve(args);
  if (command == "play") {
    guide_program::PlayOptions play;
    play.data = args.data;
    play.assets = args.assets;
    play.camera = args.camera;
    play.footage = args.footage;
    play.trace = args.trace;
    if (args.record.width > 0) play.width = args.record.width;
    if (args.record.height > 0) play.height = args.record.height;
    play.seconds = args.seconds;
    return guide_program::Play(play);
  }
  if (command == "run") {
    if (args.positional.size() != 1) {
      std::fprintf(stderr, "guide: run needs one scenario file (try guide --help)\n");
      return 2;
    }
    return RunScenario(args.positional[0], args, "guide run");
  }
  if (command == "demo") {
    // The demo always leaves its full trace behind, next to the build's other products.
    if (args.trace.empty()) {
      args.trace = (std::filesystem::path(GUIDE_CONTENT_DIR).parent_path() / "demo-trace.jsonl").string();
    }
    // ... and its video, with a contact sheet of its key frames beside the trace.
    if (args.record.video.empty()) {
      args.record.video = (std::filesystem::path(GUIDE_CONTENT_DIR).parent_path() / "demo.mp4").string();
    }
    args.record.contactSheet = (std::filesystem::path(args.trace).parent_path() / "demo-contact-sheet.png").string();
    const int rc = RunScenario(std::string(GUIDE_SOURCE_DIR) + "/content/scenarios/demo.json", args, "guide demo");
    std::printf("guide demo: the full trace is in %s\n", args.trace.c_str());
    std::printf("guide demo: the video is %s, its contact sheet %s\n", args.record.video.c_str(),
                args.record.contactSheet.c_str());
    return rc;
  }
  std::fprintf(stderr, "guide: unknown command \"%s\" (try guide --help)\n", command.c_str());
  return 2;
}
