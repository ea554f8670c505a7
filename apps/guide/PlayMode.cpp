#include "PlayMode.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <thread>
#include <vector>

#include "AppHost.h"
#include "RunPicture.h"
#include "platform/audio/Mixer.h"
#include "platform/render/SceneRenderer.h"
#include "platform/window/DesktopPermissionService.h"
#include "platform/window/DesktopShell.h"
#include "platform/window/SdlAudioDevice.h"
#include "ui/UIControl.h"

namespace guide_program {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

double SecondsSince(Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); }

// The window's title: the guide and its city.
constexpr const char* kWindowTitle = "南宁 AR 导览";
// While the quit window is open after a first back on the top level.
constexpr const char* kQuitHint = "再按一次退出";

// What to use instead of a camera that is not there.
constexpr const char* kInsteadOfCamera =
    "Use --footage FILE to play a video instead, or record a run headless with "
    "`guide run SCENARIO.json --video FILE.mp4`";

// When this process started, on the steady clock: a user's wait counts from the launch, the
// loading of the program's libraries included. Now, where the system does not tell.
Clock::time_point ProcessStart() {
  const Clock::time_point now = Clock::now();
  std::ifstream in("/proc/self/stat");
  std::string line;
  std::getline(in, line);
  // The fields after the program's name (in parentheses, which may hold spaces): the start
  // time, in clock ticks since boot, is the 20th of them.
  const size_t close = line.rfind(')');
  if (close == std::string::npos) return now;
  std::istringstream fields(line.substr(close + 1));
  std::string field;
  for (int i = 0; i < 20 && fields >> field; ++i) {
  }
  const double ticks = std::strtod(field.c_str(), nullptr);
  const long perSecond = sysconf(_SC_CLK_TCK);
  timespec boot{};
  if (ticks <= 0 || perSecond <= 0 || clock_gettime(CLOCK_BOOTTIME, &boot) != 0) return now;
  const double age = static_cast<double>(boot.tv_sec) + static_cast<double>(boot.tv_nsec) / 1e9 - ticks / perSecond;
  if (age < 0 || age > 60) return now;
  return now - std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(age));
}

}  // namespace

std::string DefaultDataFolder() {
  if (const char* x = std::getenv("XDG_DATA_HOME"); x && *x) return (fs::path(x) / "guide").string();
  if (const char* h = std::getenv("HOME"); h && *h) return (fs::path(h) / ".local/share/guide").string();
  return "guide-data";
}

int Play(const PlayOptions& options) {
  const Clock::time_point launched = ProcessStart();
  if (!options.camera.empty()) {
    std::error_code ec;
    if (!fs::exists(options.camera, ec)) {
      std::fprintf(stderr, "guide: no camera at %s. %s\n", options.camera.c_str(), kInsteadOfCamera);
      return 3;
    }
  }
  AppOptions app;
  if (!options.contentDir.empty()) app.contentDir = options.contentDir;
  if (!options.sceneDir.empty()) app.sceneDir = options.sceneDir;
  // The camera's picture: a device, else footage (the demo city's walk unless named), looped.
  const std::string walk = app.contentDir + "/footage/walk/walk.mp4";
  const std::string footage = options.footage.empty() ? walk : options.footage;
  if (options.camera.empty() && !fs::exists(footage)) {
    if (options.footage.empty()) {
      std::fprintf(stderr,
                   "guide: the demo city's walk is not built (%s). Build it with `make demo`, or name a video "
                   "with --footage FILE\n",
                   walk.c_str());
    } else {
      std::fprintf(stderr, "guide: no footage at %s. Leave --footage out for the demo city's walk\n",
                   options.footage.c_str());
    }
    return 3;
  }
  app.camera = options.camera.empty() ? footage : options.camera;
  app.loopCamera = options.camera.empty();
  app.dataDir = options.data.empty() ? DefaultDataFolder() : options.data;
  app.clearCache = options.clearCache;
  app.assets = options.assets.empty() ? "embedded" : options.assets;
  app.realTime = true;
  app.screenWidth = options.width;
  app.screenHeight = options.height;
  // What the program hears from the trace, and the sink that fills it (below), which goes with
  // it: made before the host, both outlive the engine's last events (webview.destroy,
  // tracker.stop as the host goes).
  struct Heard {
    bool found = false;                               // the first target was found
    bool backReleased = false;                        // the back key came up in the last frame
    std::map<std::string, Clock::time_point> opened;  // when each view's page was asked for
  } heard;
  engine::Subscription hearing;
  AppHost host(app);
  const double beforeBoot = SecondsSince(launched);
  // The app boots on a worker while this thread starts the toolkit (the display, WebKit and
  // its page process), which must live on the thread that runs the window.
  engine::DesktopShell::TakeLocale();
  engine::Status boot = engine::Status::Ok();
  std::thread booting([&] { boot = host.Boot(); });
  const engine::Status toolkit = engine::DesktopShell::StartToolkit();
  booting.join();
  if (auto st = boot; !st) {
    if (!options.camera.empty() && !host.Vision()) {
      // The device is there but does not give pictures (busy, not a capture device, ...).
      std::fprintf(stderr, "guide: the camera %s cannot be used: %s. %s\n", options.camera.c_str(), st.error().c_str(),
                   kInsteadOfCamera);
      return 3;
    }
    // Footage that cannot be read, a data folder that cannot be made, no content: the guide
    // cannot start, as with a camera that is not there (exit 3).
    std::fprintf(stderr, "guide: %s\n", st.error().c_str());
    return 3;
  }
  engine::Engine& e = host.E();
  if (!options.trace.empty() && !e.GetTrace().WriteJsonLinesTo(options.trace)) {
    std::fprintf(stderr, "guide: cannot write the trace to %s\n", options.trace.c_str());
    return 3;
  }

  engine::ShellOptions shellOptions;
  shellOptions.title = kWindowTitle;
  shellOptions.width = options.width;
  shellOptions.height = options.height;
  if (!host.AssetBase().empty()) {
    shellOptions.allowedPages = {host.AssetBase() + "/pano/"};
    // The tour pages' viewer, fetched and compiled and its WebGL started while the app starts.
    shellOptions.warmPage = host.AssetBase() + "/pano/lib/warm.html";
  }
  // Made in the window's GL context once it exists, freed in it before it goes: the callback
  // that frees it is held until the shell (and its context) has gone.
  std::unique_ptr<engine::SceneRenderer> renderer;
  engine::Subscription freeRenderer;
  const double booted = SecondsSince(launched);
  if (!toolkit) {
    std::fprintf(stderr, "guide: %s\n", toolkit.error().c_str());
    return 3;
  }
  auto shell = engine::DesktopShell::Open(e, shellOptions);
  const double shellOpened = SecondsSince(launched);
  if (!shell) {
    std::fprintf(stderr, "guide: %s\n", shell.error().c_str());
    return 3;
  }
  engine::DesktopShell& window = **shell;

  e.Provide<engine::PermissionService>(
      std::make_unique<engine::DesktopPermissionService>(e, &window, host.DataDir() + "/permissions.json"));
  auto* mixer = static_cast<engine::Mixer*>(e.Provide<engine::AudioOutput>(std::make_unique<engine::Mixer>()));
  auto audio = engine::SdlAudioDevice::Open();
  if (!audio) {
    std::fprintf(stderr, "guide: %s; the guide plays silently\n", audio.error().c_str());
  } else if (!(*audio)->Warning().empty()) {
    std::fprintf(stderr, "guide: %s\n", (*audio)->Warning().c_str());
  }

  // What the goals are measured by: launch to the first target found, a view's open to its page.
  hearing = e.GetTrace().AddSink([&heard, launched](const engine::TraceEvent& ev) {
    std::map<std::string, Clock::time_point>& opened = heard.opened;
    if (ev.kind == engine::kinds::kInputBackKey && ev.Get(engine::keys::kPhase) == "up") heard.backReleased = true;
    // A page that failed is not "shown" (the view shows the failure); the shell tells of it.
    if (ev.kind == engine::kinds::kWebViewFailed) opened.erase(ev.Get(engine::keys::kView));
    // Views that are gone are forgotten.
    if (ev.kind == engine::kinds::kWebViewDestroy) opened.erase(ev.Get(engine::keys::kView));
    if (!heard.found && ev.kind == engine::kinds::kTrackerStatus &&
        (ev.Get(engine::keys::kStatus) == "Tracked" || ev.Get(engine::keys::kStatus) == "Detected" ||
         ev.Get(engine::keys::kStatus) == "ExtendedTracked")) {
      heard.found = true;
      std::printf("guide play: first target found (%s) %.2f s after launch\n", ev.Get(engine::keys::kTarget).c_str(),
                  SecondsSince(launched));
      std::fflush(stdout);
    }
    // The AR scene's start-up picture covers the view for its authored while after the scene
    // starts: what is found before it goes is drawn under it.
    if (ev.kind == engine::kinds::kUiImage && ev.Get("object") == "Canvas/Startup" && ev.Get("enabled") == "false") {
      std::printf("guide play: the start-up picture gone %.2f s after launch, the camera's view uncovered\n",
                  SecondsSince(launched));
      std::fflush(stdout);
    }
    if (ev.kind == engine::kinds::kWebViewLoad) opened[ev.Get(engine::keys::kView)] = Clock::now();
    if (ev.kind == engine::kinds::kWebViewDrawn) {
      std::printf("guide play: panorama %s first drawn %s ms after it was asked for\n",
                  ev.Get(engine::keys::kUrl).c_str(), ev.Get("ms").c_str());
      std::fflush(stdout);
    }
    if (ev.kind == engine::kinds::kWebViewLoaded && opened.count(ev.Get(engine::keys::kView)) &&
        ev.Get(engine::keys::kUrl) != "about:blank") {
      std::printf("guide play: page %s shown %.0f ms after it was asked for\n", ev.Get(engine::keys::kUrl).c_str(),
                  SecondsSince(opened[ev.Get(engine::keys::kView)]) * 1000);
      std::fflush(stdout);
    }
  });
  // What failed, on the terminal as in the window.
  const engine::Subscription reporting = window.SetFailureReport([](const engine::FailureNotice& n) {
    std::fprintf(stderr, "guide play: %s\n", n.line.c_str());
    std::fflush(stderr);
  });

  const engine::Subscription making = window.SetGlReady([&]() -> engine::Status {
    // The background is the frame the vision tracker saw; the pages are the web views' own.
    auto made = engine::SceneRenderer::Create(RenderOptionsFor(host));
    if (!made) return engine::Error{"the window's picture cannot be drawn: " + made.error()};
    renderer = std::move(*made);
    return engine::Status::Ok();
  });
  freeRenderer = window.SetGlDone([&] { renderer.reset(); });
  bool foundDrawn = false, firstDrawn = false;
  const engine::Subscription drawing = window.SetDrawer([&](unsigned fbo, int w, int h) {
    if (!renderer) return;
    renderer->Render(e, fbo, w, h);
    if (!firstDrawn) {
      firstDrawn = true;
      std::printf("guide play: the window's first frame drawn %.2f s after launch\n", SecondsSince(launched));
      std::fflush(stdout);
    }
    if (heard.found && !foundDrawn) {
      foundDrawn = true;
      std::printf("guide play: first target drawn in the window %.2f s after launch\n", SecondsSince(launched));
      std::fflush(stdout);
    }
  });
  // The sound of each frame, mixed up to its game time, goes to the device as it is made.
  if (audio) (*audio)->Play(e, *mixer);
  Clock::time_point started = Clock::now();
  const engine::Subscription everyFrame = e.AddFrameHook(engine::FrameStage::EndOfFrame, [&] {
    // A first back on the top level opens the quit window: say that a second one quits.
    if (heard.backReleased) {
      heard.backReleased = false;
      auto controls = e.FindComponents<guide::UIControl>();
      if (!controls.empty() && controls.front()->count == 1)
        window.ShowNotice(kQuitHint, guide::UIControl::kQuitWindow);
    }
    if (options.seconds > 0 && SecondsSince(started) >= options.seconds) window.Close();
  });
  if (auto st = e.LoadSceneNow("Home"); !st) {
    std::fprintf(stderr, "guide: %s\n", st.error().c_str());
    return 1;
  }
  std::printf(
      "guide play: a window of %dx%d (the camera %s%s, assets from %s, data in %s); Escape or Backspace is the "
      "back key\n",
      options.width, options.height, app.camera.c_str(), app.loopCamera ? ", looped" : "",
      host.AssetBase().empty() ? "nowhere" : host.AssetBase().c_str(), host.DataDir().c_str());
  std::fflush(stdout);
  std::printf(
      "guide play: started %.2f s after launch (the program loaded in %.2f s, the app booted beside the toolkit's "
      "start in %.2f s, the window opened in %.2f s, the rest %.2f s)\n",
      SecondsSince(launched), beforeBoot, booted - beforeBoot, shellOpened - booted,
      SecondsSince(launched) - shellOpened);
  std::fflush(stdout);
  started = Clock::now();
  const engine::Status st = window.Run();
  const double wall = SecondsSince(started);
  std::printf("guide play: %llu frames run, %llu drawn in %.1f s (%.0f and %.0f per second)%s\n",
              static_cast<unsigned long long>(window.FramesRun()),
              static_cast<unsigned long long>(window.FramesDrawn()), wall, window.FramesRun() / std::max(wall, 1e-3),
              window.FramesDrawn() / std::max(wall, 1e-3), e.QuitRequested() ? ", the app quit" : "");
  std::printf("guide play: a frame's step took %.1f ms, its drawing %.1f ms (mean)\n", window.StepMilliseconds(),
              window.DrawMilliseconds());
  std::printf(
      "guide play: of the drawing, %.1f ms the renderer's draw list and GL commands, %.1f ms the rasteriser's wait; "
      "then %.1f ms the toolkit's copy to the window; %lld camera frames sent to the GPU\n",
      window.DrawCommandMilliseconds(), window.DrawMilliseconds() - window.DrawCommandMilliseconds(),
      window.CopyMilliseconds(), static_cast<long long>(renderer ? renderer->CameraUploads() : 0));
  if (!st) {
    std::fprintf(stderr, "guide: %s\n", st.error().c_str());
    return 3;
  }
  return 0;
}

}  // namespace guide_program
