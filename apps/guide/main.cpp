// The program `guide`: the AR sightseeing guide, run headless on the simulated clock.
//
//   guide demo [--trace FILE] [recording] [--verbose] [--content DIR]
//   guide run SCENARIO.json [--trace FILE] [--data DIR] [--clear-cache] [--assets URL] [--camera PATH]
//             [recording] [--verbose] [--content DIR]
//   recording: [--frames DIR] [--every N] [--size WxH] [--video FILE.mp4] [--audio-out FILE.wav]
//              [--pages browser|renderer]
//   guide play [--camera /dev/videoN | --footage FILE] [--data DIR] [--clear-cache] [--assets URL] [--size WxH]
//              [--trace FILE] [--seconds N] [--content DIR]   the guide in a window
//   guide serve [--port N] [--root DIR] [--content DIR]
//   guide smoke [--content DIR]
//   guide --help | --version [--content DIR] | COMMAND --help
//
// Each command declares its options in a table of its own (the *Options functions below); the
// parser checks every value against it before the command runs, and the help is made from it.
// Exit status: 0 done; 1 the run failed (a step or an expectation); 2 the command line or the
// scenario is wrong (nothing ran); 3 the guide cannot start (its content, the data folder, the
// camera or footage, the target database, the asset server, the trace file, the display).
#include <charconv>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "AppHost.h"
#include "AssetServer.h"
#include "ContentPaths.h"
#include "PlayMode.h"
#include "Recording.h"
#include "Scenario.h"
#include "ScenarioRunner.h"
#include "Timeline.h"
#include "platform/Platform.h"
#include "platform/audio/Mixer.h"
#include "platform/base/Files.h"
#include "platform/scene/Engine.h"

#if defined(__SANITIZE_ADDRESS__)
// GCC announces AddressSanitizer by a macro and Clang through __has_feature. The second test is
// nested because a compiler without __has_feature could not parse its call in the same condition.
// The result is used by PrintVersion.
#define GUIDE_WITH_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define GUIDE_WITH_ASAN 1
#endif
#endif

namespace {

namespace fs = std::filesystem;
using guide_program::AppHost;
using guide_program::AppOptions;
using guide_program::ContentPaths;

constexpr int kRunFailed = 1;
constexpr int kBadUsage = 2;
constexpr int kCannotStart = 3;

// What --help says about the exit status, the same for every command.
constexpr const char* kExitStatusHelp =
    "exit status: 0 done; 1 the run failed (a step or an expectation); 2 the command line or the\n"
    "scenario is wrong (nothing ran); 3 the guide cannot start (its content, the data folder, the\n"
    "camera or footage, the target database, the asset server, the trace file, the display).\n";

// ---- Options -------------------------------------------------------------------------------

// Refuses a value that an option cannot take, with the reason.
using ValueCheck = engine::Status (*)(const std::string& value);

struct Option {
  const char* name;   // "--port"
  const char* value;  // the value's name in the help ("N"); nullptr: a switch, which takes none
  const char* help;
  ValueCheck check = nullptr;
};

engine::Result<int> ParsePort(const std::string& text) {
  int port = -1;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), port);
  // from_chars stops at the first character it cannot use, so the end has to be compared too:
  // "80a" parses as 80 but leaves the "a" and is refused. A number too large for an int arrives as
  // an error code, and 70000 fails the range test.
  if (ec != std::errc() || end != text.data() + text.size() || text.empty() || port < 0 || port > 65535) {
    return engine::Error{"\"" + text + "\" is no port (a whole number from 0 to 65535)"};
  }
  return port;
}

// Fits ParsePort to the signature of a check. The number is dropped here, and Serve parses the
// text again.
engine::Status CheckPort(const std::string& text) {
  auto port = ParsePort(text);
  return port ? engine::Status::Ok() : engine::Status(engine::Error{port.error()});
}

engine::Status CheckFolder(const std::string& path) {
  std::error_code ec;
  if (fs::is_directory(path, ec)) return engine::Status::Ok();
  if (fs::exists(path, ec)) return engine::Error{path + " is a file, not a folder"};
  return engine::Error{path + ": no such folder"};
}

// A data folder: one that exists, or one to make inside a folder that exists (a first run), so
// that a mistyped path is refused rather than made with every folder on the way.
engine::Status CheckDataFolder(const std::string& path) {
  std::error_code ec;
  if (fs::is_directory(path, ec)) return engine::Status::Ok();
  if (fs::exists(path, ec)) return engine::Error{path + " is a file, not a folder"};
  const fs::path parent = fs::path(path).parent_path();
  if (parent.empty() || fs::is_directory(parent, ec)) return engine::Status::Ok();
  return engine::Error{path + ": no such folder, nor " + parent.string() +
                       " to make it in (a data folder is made only inside one that exists)"};
}

engine::Status CheckContent(const std::string& path) {
  if (auto st = CheckFolder(path); !st) return st;
  auto content = ContentPaths::InShareFolder(path);
  return content ? engine::Status::Ok() : engine::Status(engine::Error{content.error()});
}

engine::Status CheckAssets(const std::string& value) {
  // Looks at the form alone: nothing is contacted, and the words and prefixes must be in lower
  // case.
  if (value == "embedded" || value == "none" || value.rfind("http://", 0) == 0 || value.rfind("https://", 0) == 0) {
    return engine::Status::Ok();
  }
  return engine::Error{"\"" + value + "\" is neither an http(s) URL nor \"embedded\" or \"none\""};
}

Option ContentOption() {
  return {"--content", "DIR", "the guide's content (scenes/, scenarios/, democity/ as installed under share/guide)",
          CheckContent};
}

Option ClearCacheOption() {
  return {"--clear-cache", nullptr,
          "empty the data folder's asset cache first (the cached packs and their validators; the\n"
          "preferences stay) and say what was removed"};
}

// Has no check of its own: whether the file can be written shows when the command opens it.
Option TraceOption(const char* help) { return {"--trace", "FILE", help}; }

Option VerboseOption() {
  return {"--verbose", nullptr,
          "the timeline also says what the run traces beneath what a user sees and hears: objects by\n"
          "path, the app's log, the network, the state dumps and the expectations that held"};
}

// A recording option's value, read as RecordingArgs reads it (Recording.h).
engine::Status TakeRecording(guide_program::RecordingArgs& record, const std::string& name, const std::string& value) {
  // Both the checks and the commands go through here, so a value the parser accepted is read the
  // same way when it is used.
  return record.Set(name, value);
}
engine::Status CheckEvery(const std::string& value) {
  // Set is tried on a throwaway object; the status is what counts, and the parsed value is
  // discarded.
  guide_program::RecordingArgs scratch;
  return TakeRecording(scratch, "--every", value);
}
engine::Status CheckSize(const std::string& value) {
  guide_program::RecordingArgs scratch;
  return TakeRecording(scratch, "--size", value);
}

engine::Status CheckPages(const std::string& value) {
  guide_program::RecordingArgs scratch;
  return TakeRecording(scratch, "--pages", value);
}

// The recording options of demo and run: the pictures and the sound of the run.
std::vector<Option> RecordingOptions() {
  return {{"--frames", "DIR", "every sampled frame as a PNG file in DIR"},
          {"--every", "N", "sample every N engine frames (default: about 30 per second)", CheckEvery},
          {"--size", "WxH", "the pictures' size (default: the screen's, at most 1280 wide)", CheckSize},
          {"--video", "FILE.mp4", "H.264 video with the mixed sound"},
          {"--audio-out", "FILE", "the mixed sound as a 48 kHz stereo WAV file"},
          {"--pages", "browser|renderer",
           "how the web view's pages are drawn in the pictures: by a headless Chromium (browser, the\n"
           "default, where one is installed) or by the renderer from the panoramas' own pictures",
           CheckPages}};
}

std::vector<Option> DemoOptions() {
  std::vector<Option> options = {
      TraceOption("write the full trace as JSON lines to FILE (default: demo-trace.jsonl in the build folder,\n"
                  "or in the temporary folder for an installed guide), with a contact sheet of the key frames\n"
                  "beside it")};
  for (Option o : RecordingOptions()) {
    if (std::string(o.name) == "--video")
      o.help = "H.264 video with the mixed sound (default: demo.mp4 where the trace goes by default)";
    options.push_back(o);
  }
  options.push_back(VerboseOption());
  options.push_back(ContentOption());
  return options;
}

std::vector<Option> RunOptions() {
  std::vector<Option> options = {
      TraceOption("write the full trace as JSON lines to FILE"),
      {"--data", "DIR",
       "the persistent data folder, made when missing inside a folder that exists (default: a fresh\n"
       "temporary folder, removed after the run)",
       CheckDataFolder},
      ClearCacheOption(),
      {"--assets", "URL", "the asset server: an http(s) base URL, \"embedded\" or \"none\" (default: the scenario's)",
       CheckAssets},
      {"--camera", "PATH",
       "the vision tracker sees a video file, a folder of numbered pictures or a camera (/dev/videoN)\n"
       "instead of the scenario's tracker (docs/tracker.md)"}};
  for (const Option& o : RecordingOptions()) options.push_back(o);
  options.push_back(VerboseOption());
  options.push_back(ContentOption());
  return options;
}

engine::Status CheckSeconds(const std::string& value) {
  char* end = nullptr;
  const double v = std::strtod(value.c_str(), &end);
  // !(v >= 0) refuses NaN as well as negative numbers, which v < 0 would not. The end test refuses
  // leftovers, as in "5s".
  if (value.empty() || *end != '\0' || !(v >= 0)) return engine::Error{"\"" + value + "\" is no number of seconds"};
  return engine::Status::Ok();
}

std::vector<Option> PlayOptions() {
  return {{"--camera", "/dev/videoN", "a webcam, seen through the vision tracker"},
          {"--footage", "FILE", "a video seen through the vision tracker, looped (default: the demo city's walk)"},
          {"--data", "DIR",
           "the preferences and the cache, kept across runs; made when missing inside a folder that\n"
           "exists (default: ~/.local/share/guide)",
           CheckDataFolder},
          ClearCacheOption(),
          {"--assets", "URL", "the asset server: an http(s) base URL, \"embedded\" or \"none\" (default: embedded)",
           CheckAssets},
          {"--size", "WxH", "the window's size (default 1280x720)", CheckSize},
          TraceOption("write the full trace as JSON lines to FILE"),
          {"--seconds", "N", "close the window after N seconds (default: when the app quits or the window closes)",
           CheckSeconds},
          ContentOption()};
}

std::vector<Option> ServeOptions() {
  return {{"--port", "N", "the port on 127.0.0.1 (default 8642; 0: a free one, printed)", CheckPort},
          {"--root", "DIR", "the folder to serve (default: the demo city's server layout)", CheckFolder},
          {"--site", "DIR",
           "the web app to serve at / (default: the build's build/web when make web has built it; \"none\": "
           "none)",
           nullptr},
          {"--log", nullptr, "print a line for every request answered (method, path, status)"},
          ContentOption()};
}

std::vector<Option> SmokeOptions() { return {ContentOption()}; }

// A command line past the command's name: its operands and the values of its options.
struct Args {
  // In the order given. Parse has made sure that there are as many as the command wants.
  std::vector<std::string> operands;
  // Keyed by the full option name with its dashes. Options that were not given have no entry; Demo
  // adds entries of its own.
  std::map<std::string, std::string> values;

  // The fallback is for an absent option. One given with an empty value returns that empty string.
  std::string Get(const std::string& name, const std::string& fallback = {}) const {
    auto it = values.find(name);
    return it == values.end() ? fallback : it->second;
  }
};

// ---- Commands ------------------------------------------------------------------------------

struct Command {
  const char* name;
  const char* operands;  // the operands in the usage line, "" for none
  // Parse compares the number of operands with this, so it has to agree with the usage text above.
  size_t operandCount;
  const char* summary;
  // A function rather than a finished list: Parse and the help each call it for a fresh copy of
  // the table.
  std::vector<Option> (*options)();
  // Gets arguments that passed Parse, and returns the exit code of the program.
  int (*run)(const Args& args);
};

// Without --content the path handed on is empty, and ContentPaths does the looking.
engine::Result<ContentPaths> Content(const Args& args) { return ContentPaths::Find(args.Get("--content")); }

int Fail(const std::string& message, int rc = kRunFailed) {
  std::fprintf(stderr, "guide: %s\n", message.c_str());
  return rc;
}

// How a scenario's run ended and which of its files it wrote.
struct Played {
  int rc = 0;
  bool traceWritten = false;
  bool recorded = false;  // every file the recording was asked for is whole
};

Played PlayScenario(const std::string& path, const Args& args, const ContentPaths& content, const char* title) {
  Played played;
  auto fail = [&](const std::string& message, int rc) {
    played.rc = Fail(message, rc);
    return played;
  };
  auto scenario = guide_program::Scenario::Load(path);
  if (!scenario) return fail(scenario.error(), kBadUsage);
  AppOptions options = guide_program::HostOptionsFor(*scenario);
  options.dataDir = args.Get("--data");
  options.clearCache = args.values.count("--clear-cache") > 0;
  options.assets = args.Get("--assets", scenario->assets);
  options.contentDir = content.democity;
  options.sceneDir = content.scenes;
  // The camera of the command line rather than the scenario's: a path as given, its
  // calibration beside it or the default field of view.
  if (const std::string camera = args.Get("--camera"); !camera.empty()) {
    options.camera = camera;
    options.cameraCalibration.clear();
    options.cameraFieldOfView = AppOptions{}.cameraFieldOfView;
    options.cameraInContent = false;
  }
  AppHost host(options);
  if (auto st = host.Boot(); !st) return fail(st.error(), kCannotStart);
  const std::string trace = args.Get("--trace");
  if (!trace.empty()) {
    if (!host.E().GetTrace().WriteJsonLinesTo(trace)) return fail("cannot write the trace to " + trace, kCannotStart);
    played.traceWritten = true;
  }
  std::printf("%s: %s%s\n", title, scenario->name.empty() ? path.c_str() : scenario->name.c_str(),
              host.AssetBase().empty() ? "" : (" (assets from " + host.AssetBase() + ")").c_str());
  guide_program::Timeline timeline(host.E(), stdout, args.values.count("--verbose") > 0);
  // Pictures and sound are extra: without them (no EGL device, say) the run goes on.
  guide_program::RecordingArgs record;
  for (const Option& o : RecordingOptions()) {
    if (auto it = args.values.find(o.name); it != args.values.end()) (void)TakeRecording(record, o.name, it->second);
  }
  record.contactSheet = args.Get("--contact-sheet");
  std::unique_ptr<engine::RunRecorder> recorder;
  if (record.Any()) {
    auto started =
        engine::RunRecorder::Start(host.E(), dynamic_cast<engine::Mixer*>(host.E().Get<engine::AudioOutput>()),
                                   guide_program::RecordOptionsFor(host, record));
    if (started) {
      recorder = std::move(*started);
    } else {
      std::fprintf(stderr, "guide: this run is not recorded: %s\n", started.error().c_str());
    }
  }
  guide_program::ScenarioRunner runner(host, *scenario);
  const engine::Status st = runner.Run();
  timeline.Flush();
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
    played.recorded = recorded.ok();
  }
  std::fflush(stdout);
  if (!st) return fail(st.error(), kRunFailed);
  return played;
}

// The scenario a command line names: the file as given, else the content's scenario of that
// name (`guide run demo.json`).
engine::Result<std::string> ScenarioPath(const std::string& given, const ContentPaths& content) {
  std::error_code ec;
  if (fs::exists(given, ec) || fs::path(given).is_absolute()) return given;
  const std::string bundled = (fs::path(content.scenarios) / given).string();
  if (fs::exists(bundled, ec)) return bundled;
  return engine::Error{given + ": no such file, here or among the scenarios in " + content.scenarios};
}

int Run(const Args& args) {
  auto content = Content(args);
  if (!content) return Fail(content.error(), kCannotStart);
  auto path = ScenarioPath(args.operands[0], *content);
  if (!path) return Fail(path.error(), kBadUsage);
  return PlayScenario(*path, args, *content, "guide run").rc;
}

int Demo(const Args& args) {
  auto content = Content(args);
  if (!content) return Fail(content.error(), kCannotStart);
  // The demo always leaves its full trace and its video behind, with a contact sheet of its
  // key frames beside the trace: next to the build's other products, or in the temporary
  // folder when the guide is installed.
  Args with = args;
  const fs::path folder = content->buildDir.empty() ? fs::temp_directory_path() : fs::path(content->buildDir);
  if (with.Get("--trace").empty()) with.values["--trace"] = (folder / "demo-trace.jsonl").string();
  if (with.Get("--video").empty()) with.values["--video"] = (folder / "demo.mp4").string();
  with.values["--contact-sheet"] = (fs::path(with.Get("--trace")).parent_path() / "demo-contact-sheet.png").string();
  const Played played = PlayScenario(content->scenarios + "/demo.json", with, *content, "guide demo");
  // Only what this run wrote: a run that could not start left neither, and an earlier run's
  // video at the same place is not this one's.
  if (played.traceWritten) std::printf("guide demo: the full trace is in %s\n", with.Get("--trace").c_str());
  const std::string video = with.Get("--video"), sheet = with.Get("--contact-sheet");
  if (played.recorded && engine::files::FileExists(video) && engine::files::FileExists(sheet)) {
    std::printf("guide demo: the video is %s, its contact sheet %s\n", video.c_str(), sheet.c_str());
  }
  return played.rc;
}

int Smoke(const Args& args) {
  auto content = Content(args);
  if (!content) return Fail(content.error(), kCannotStart);
  engine::EngineSettings settings;
  settings.sceneFolder = content->scenes;
  settings.persistentDataPath = (fs::temp_directory_path() / "guide-smoke-data").string();
  engine::Engine engine(settings);
  engine::InstallPlatform(engine);
  const engine::Subscription printing =
      engine.GetTrace().AddSink([](const engine::TraceEvent& e) { std::puts(e.ToJson().c_str()); });
  if (auto st = engine.LoadSceneNow("Smoke"); !st) return Fail(st.error(), kCannotStart);
  engine.RunFor(1.0f);
  std::printf("guide: smoke ran %llu frames, %zu objects in scene \"%s\"\n",
              static_cast<unsigned long long>(engine.FrameCount()), engine.ObjectCount(),
              engine.ActiveSceneName().c_str());
  return 0;
}

int Play(const Args& args) {
  auto content = Content(args);
  if (!content) return Fail(content.error(), kCannotStart);
  guide_program::PlayOptions play;
  play.contentDir = content->democity;
  play.sceneDir = content->scenes;
  play.data = args.Get("--data");
  play.clearCache = args.values.count("--clear-cache") > 0;
  play.assets = args.Get("--assets");
  play.camera = args.Get("--camera");
  play.footage = args.Get("--footage");
  play.trace = args.Get("--trace");
  if (!play.camera.empty() && !play.footage.empty()) {
    return Fail("--camera and --footage: one camera at a time", kBadUsage);
  }
  if (auto size = args.Get("--size"); !size.empty()) {
    guide_program::RecordingArgs record;
    (void)TakeRecording(record, "--size", size);
    play.width = record.width;
    play.height = record.height;
  }
  play.seconds = static_cast<float>(std::strtod(args.Get("--seconds", "0").c_str(), nullptr));
  return guide_program::Play(play);
}

// Set by the signal handlers and polled by Serve. volatile sig_atomic_t is a type that the
// language lets a signal handler write.
volatile std::sig_atomic_t g_stop = 0;

int Serve(const Args& args) {
  std::string root = args.Get("--root");
  if (root.empty()) {
    auto content = Content(args);
    if (!content) return Fail(content.error(), kCannotStart);
    root = content->democity + "/server";
    if (auto st = CheckFolder(root); !st) return Fail(st.error() + " (the demo city is not built)", kCannotStart);
  }
  const int port = *ParsePort(args.Get("--port", "8642"));
  assetserver::AssetServer server(root);
  // The web app beside the city (make web); its pages and the city's then isolate the page.
  std::string site = args.Get("--site");
  if (site.empty()) {
    std::error_code ec;
    const std::string built = std::string(GUIDE_SOURCE_DIR) + "/build/web";
    if (std::filesystem::exists(built + "/index.html", ec)) site = built;
  } else if (site == "none") {
    site.clear();
  } else if (std::error_code ec; !std::filesystem::exists(site + "/index.html", ec)) {
    return Fail("no web app in " + site + " (no index.html): build it with `make web`", kCannotStart);
  }
  if (!site.empty()) server.ServeSite(site);
  if (args.values.count("--log")) {
    server.SetRequestLog([](const std::string& method, const std::string& path, int status) {
      std::printf("guide serve: %s %s %d\n", method.c_str(), path.c_str(), status);
      std::fflush(stdout);
    });
  }
  if (auto st = server.Start("127.0.0.1", port); !st) {
    return Fail("cannot serve " + root + ": " + st.error(), kCannotStart);
  }
  std::printf("guide: serving %s at %s (assets %s, panoramas %s/pano/); Ctrl-C stops\n", root.c_str(),
              server.BaseUrl().c_str(), server.AssetsUrl().c_str(), server.BaseUrl().c_str());
  if (!site.empty()) std::printf("guide: the web app %s at %s/\n", site.c_str(), server.BaseUrl().c_str());
  std::fflush(stdout);
  std::signal(SIGINT, [](int) { g_stop = 1; });
  std::signal(SIGTERM, [](int) { g_stop = 1; });
  while (!g_stop) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  return 0;
}

const std::vector<Command>& Commands() {
  static const std::vector<Command> commands = {
      {"demo", "", 0,
       "play the bundled demo scenario from the first launch: consent, camera permission, the AR\n"
       "scene, a target, a tap on its plane, the model view, the list, quit. Serves the demo city\n"
       "in-process and uses a fresh data folder.",
       DemoOptions, Demo},
      {"run", "SCENARIO.json", 1,
       "play a scenario (docs/scenarios.md): a file, or one of the content's scenarios by name\n"
       "(guide run demo.json); prints a timeline of what a user sees and hears. Exits 0 when it ran\n"
       "and its expectations held, 1 when not, 2 when the scenario cannot be read, 3 when the guide\n"
       "cannot start.",
       RunOptions, Run},
      {"play", "", 0,
       "the guide in a window, on the wall clock, from the first launch: consent, the camera\n"
       "permission (a dialog; the answer is kept in the data folder), the AR view over the camera's\n"
       "picture. The left mouse button is a finger; the right button dragged, or ctrl + the wheel,\n"
       "pinches with two fingers; Escape and Backspace are the back key. Needs a display: without\n"
       "one, record a run with `guide run SCENARIO.json --video FILE.mp4`.",
       PlayOptions, Play},
      {"serve", "", 0,
       "serve the demo city (asset packs under /orbel/android/assets/, panorama pages under /pano/)\n"
       "on 127.0.0.1 until interrupted.",
       ServeOptions, Serve},
      {"smoke", "", 0, "load a small scene, run one second of frames, print the trace.", SmokeOptions, Smoke},
  };
  return commands;
}

// ---- Help ----------------------------------------------------------------------------------

std::string UsageLine(const Command& c) {
  std::string line = std::string("guide ") + c.name;
  if (*c.operands) line += std::string(" ") + c.operands;
  for (const Option& o : c.options())
    line += std::string(" [") + o.name + (o.value ? std::string(" ") + o.value : "") + "]";
  return line;
}

void Indented(std::FILE* out, const char* text, const char* indent) {
  std::string line;
  for (const char* p = text;; ++p) {
    if (*p == '\n' || *p == '\0') {
      std::fprintf(out, "%s%s\n", indent, line.c_str());
      line.clear();
      if (*p == '\0') break;
    } else {
      line += *p;
    }
  }
}

void PrintCommandHelp(const Command& c) {
  std::printf("usage: %s\n\n", UsageLine(c).c_str());
  Indented(stdout, c.summary, "  ");
  std::printf("\noptions:\n");
  for (const Option& o : c.options()) {
    std::printf("  %s%s%s\n", o.name, o.value ? " " : "", o.value ? o.value : "");
    Indented(stdout, o.help, "      ");
  }
  std::printf("  --help\n      this text.\n\n%s", kExitStatusHelp);
}

void PrintHelp(std::FILE* out) {
  std::fprintf(out, "usage: guide <command> [options]\n\ncommands:\n");
  for (const Command& c : Commands()) {
    std::fprintf(out, "  %s\n", UsageLine(c).c_str() + 6);
    Indented(out, c.summary, "      ");
  }
  std::fprintf(out,
               "  --version [--content DIR]\n      the guide's version and build, and where its content is.\n"
               "  --help, COMMAND --help\n      this text; a command's options.\n\n%s",
               kExitStatusHelp);
}

void PrintVersion(const std::string& contentDir) {
  std::string build = GUIDE_BUILD_TYPE;
  build = (build.empty() ? "default" : build) + " build";
#ifdef GUIDE_WITH_ASAN
  build += ", AddressSanitizer";
#endif
  std::printf("guide %s (%s)\n", GUIDE_VERSION, build.c_str());
  auto content = ContentPaths::Find(contentDir);
  if (content) {
    std::printf("content: %s (%s)\n", fs::path(content->scenes).parent_path().string().c_str(),
                content->origin.c_str());
  } else {
    std::printf("content: none found (%s)\n", content.error().c_str());
  }
}

// ---- Parsing -------------------------------------------------------------------------------

// The arguments after the command's name, checked against its table; an error says why.
engine::Result<Args> Parse(const Command& c, int argc, char** argv) {
  Args args;
  const std::vector<Option> options = c.options();
  for (int i = 2; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg.size() < 2 || arg[0] != '-') {
      args.operands.push_back(arg);
      continue;
    }
    const Option* option = nullptr;
    for (const Option& o : options) {
      if (arg == o.name) option = &o;
    }
    if (!option) return engine::Error{"unknown option " + arg};
    if (!option->value) {
      args.values[arg] = "";
      continue;
    }
    if (i + 1 >= argc) return engine::Error{arg + " needs a value (" + option->value + ")"};
    const std::string value = argv[++i];
    if (option->check) {
      // A reason that begins with the option's name says it already ("--size needs ...").
      if (auto st = option->check(value); !st) {
        return engine::Error{st.error().rfind(arg, 0) == 0 ? st.error() : arg + ": " + st.error()};
      }
    }
    args.values[arg] = value;
  }
  if (args.operands.size() != c.operandCount) {
    if (c.operandCount == 0) return engine::Error{"\"" + args.operands[0] + "\" is no option of " + c.name};
    if (args.operands.empty()) return engine::Error{std::string(c.name) + " needs " + c.operands};
    return engine::Error{std::string(c.name) + " takes one " + c.operands + ", not " +
                         std::to_string(args.operands.size())};
  }
  return args;
}

bool AsksForHelp(int argc, char** argv) {
  // Looks at all arguments before Parse sees them, so "guide run --help" works although its
  // operand is missing.
  for (int i = 2; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--help" || arg == "-h") return true;
  }
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    // No command: the usage, as for any command line that cannot be run.
    PrintHelp(stderr);
    return kBadUsage;
  }
  const std::string name = argv[1];
  if (name == "--help" || name == "-h" || name == "help") {
    PrintHelp(stdout);
    return 0;
  }
  if (name == "--version") {
    // The content it would use: the build tree's or the installed one, or the one named.
    std::string contentDir;
    for (int i = 2; i < argc; ++i) {
      const std::string arg = argv[i];
      if (arg == "--content" && i + 1 < argc) {
        contentDir = argv[++i];
        if (auto st = CheckContent(contentDir); !st) {
          std::fprintf(stderr, "guide --version: --content: %s\n", st.error().c_str());
          return kBadUsage;
        }
      } else {
        std::fprintf(stderr, "guide --version: %s\n",
                     (arg == "--content" ? "--content needs a value (DIR)" : "unknown option " + arg).c_str());
        return kBadUsage;
      }
    }
    PrintVersion(contentDir);
    return 0;
  }
  for (const Command& c : Commands()) {
    if (name != c.name) continue;
    if (AsksForHelp(argc, argv)) {
      PrintCommandHelp(c);
      return 0;
    }
    auto args = Parse(c, argc, argv);
    if (!args) {
      std::fprintf(stderr, "guide %s: %s (try guide %s --help)\n", c.name, args.error().c_str(), c.name);
      return kBadUsage;
    }
    return c.run(*args);
  }
  std::fprintf(stderr, "guide: unknown command \"%s\" (try guide --help)\n", name.c_str());
  return kBadUsage;
}
