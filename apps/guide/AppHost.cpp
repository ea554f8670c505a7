/*
 * Boots one run of the app and takes it down again. Boot settles the folders first, then the asset
 * server, then the engine, and last hands the engine its services and content, since each step
 * uses paths or addresses from the ones before. The services are moved into the engine; the host
 * keeps plain pointers to a few of them, which are good only while the engine holds those objects.
 * Between frames, SettleBackground uses the kept downloader to hold a simulated run until
 * background work is done.
 */
#include "AppHost.h"

#include <cstdio>
#include <filesystem>
#include <future>
#include <random>

#include "AssetServer.h"
#include "ContentPaths.h"
#include "LoopedFootage.h"
#include "ar/Registration.h"
#include "assets/AssetCache.h"
#include "assets/Registration.h"
#include "core/API.h"
#include "core/Registration.h"
#include "freelook/Registration.h"
#include "platform/Platform.h"
#include "platform/assets/ResourceFolder.h"
#include "platform/audio/AudioSource.h"
#include "platform/audio/Mixer.h"
#include "platform/device/WebView.h"
#include "platform/net/NetDownloader.h"
#include "platform/render/SceneRenderer.h"
#include "platform/vision/VisionArTracker.h"
#include "ui/Registration.h"
#include "ui/UIControl.h"

namespace guide_program {

namespace fs = std::filesystem;

void RegisterAppComponents(engine::ComponentRegistry& registry) {
  guide::RegisterCoreComponents(registry);
  guide::RegisterAssetComponents(registry);
  guide::RegisterArComponents(registry);
  guide::RegisterFreeLookComponents(registry);
  guide::RegisterUiComponents(registry);
}

namespace {

// The data folder, made when it is missing (a first run); a file in its place is refused.
engine::Status MakeDataFolder(const std::string& path) {
  std::error_code ec;
  if (fs::is_directory(path, ec)) return engine::Status::Ok();
  if (fs::exists(path, ec)) return engine::Error{"the data folder " + path + " is a file, not a folder"};
  fs::create_directories(path, ec);
  // create_directories also makes missing parents, and it returns false when nothing new was made,
  // so its result is not used: the error code and a second look at the path decide.
  if (ec || !fs::is_directory(path)) {
    return engine::Error{"the data folder " + path + " cannot be made" + (ec ? ": " + ec.message() : "")};
  }
  return engine::Status::Ok();
}

}  // namespace

AppHost::AppHost(AppOptions options) : options_(std::move(options)) {}

// The engine and server must go before the folder is deleted, and members are destroyed only after
// this body, hence the explicit resets. This also runs after a Boot that failed early: resetting
// an empty pointer does nothing, and removing a folder that was never made is no error.
AppHost::~AppHost() {
  engine_.reset();
  server_.reset();
  if (ownsDataDir_) {
    std::error_code ec;
    fs::remove_all(dataDir_, ec);
  }
}

// Returns at the first failure and leaves what was made so far to the destructor. engine_ may
// still be null then, so E() is for use after a successful Boot. Play runs this on a worker thread
// and joins it before touching the engine.
engine::Status AppHost::Boot() {
  dataDir_ = options_.dataDir;
  if (dataDir_.empty()) {
    std::random_device rd;
    dataDir_ = (fs::temp_directory_path() / ("guide-data-" + std::to_string(rd()) + std::to_string(rd()))).string();
    // Only this flag lets the destructor delete the folder; one named in the options stays after
    // the run.
    ownsDataDir_ = true;
  }
  if (auto st = MakeDataFolder(dataDir_); !st) return st;
  if (options_.clearCache) {
    auto cleared = guide::ClearAssetCache(dataDir_);
    if (!cleared) return engine::Error{"the asset cache cannot be cleared: " + cleared.error()};
    // Files and validators are counted apart, and either alone means something was removed: 1 file
    // and 0 validators prints "1 cached file" and "0 validators".
    if (cleared->files == 0 && cleared->validators == 0) {
      std::printf("guide: the asset cache in %s was empty\n", dataDir_.c_str());
    } else {
      std::printf("guide: cleared the asset cache in %s: removed %zu cached file%s (%llu bytes) and %zu validator%s\n",
                  dataDir_.c_str(), cleared->files, cleared->files == 1 ? "" : "s",
                  static_cast<unsigned long long>(cleared->bytes), cleared->validators,
                  cleared->validators == 1 ? "" : "s");
    }
    std::fflush(stdout);
  }
  // Only the empty path is filled in, so a named content folder can be paired with the scenes that
  // were found. Find must still succeed when just one of the two is missing.
  if (options_.contentDir.empty() || options_.sceneDir.empty()) {
    auto found = ContentPaths::Find();
    if (!found) return engine::Error{found.error()};
    if (options_.contentDir.empty()) options_.contentDir = found->democity;
    if (options_.sceneDir.empty()) options_.sceneDir = found->scenes;
  }

  const std::string serverRoot = options_.contentDir + "/server";
  if (options_.assets == "embedded") {
    server_ = std::make_unique<assetserver::AssetServer>(serverRoot);
    // Port 0 lets the system pick a free port, so the base URL can be read only after Start.
    if (auto st = server_->Start("127.0.0.1", 0); !st)
      return engine::Error{"the asset server cannot start: " + st.error()};
    assetBase_ = server_->BaseUrl();
  } else if (options_.assets != "none") {
    // Trailing slashes are cut because callers append paths such as "/pano/". With "none" neither
    // branch runs and the base stays empty, which later skips the host set-up.
    assetBase_ = options_.assets;
    while (!assetBase_.empty() && assetBase_.back() == '/') assetBase_.pop_back();
  }

  engine::EngineSettings settings;
  settings.persistentDataPath = dataDir_;
  settings.packagePath = options_.contentDir + "/guide-package.zip";
  settings.sceneFolder = options_.sceneDir;
  settings.screenWidth = options_.screenWidth;
  settings.screenHeight = options_.screenHeight;
  settings.frameStep = options_.frameStep;
  settings.realTime = options_.realTime;
  settings.echoLog = options_.echoLog;
  // Made after the folder exists and any cache clearing is over, since the engine is given that
  // folder.
  engine_ = engine::MakeEngine(settings);
  engine::Engine& e = *engine_;
  // What went wrong while the engine started (a damaged preference file, moved aside) is told
  // on the terminal as well: the program's timeline begins after the boot, and a user who
  // is asked for consent again should hear why.
  for (const engine::TraceEvent& event : e.GetTrace().Events()) {
    if (event.kind == engine::kinds::kLog && event.Get(engine::keys::kLevel) == "error") {
      std::fprintf(stderr, "guide: %s\n", event.Get(engine::keys::kText).c_str());
    }
  }

  RegisterAppComponents(e.Registry());
  if (options_.camera.empty() && !options_.openCamera) {
    auto tracker = std::make_unique<engine::ScriptedArTracker>(e, options_.seed);
    // The pointer is taken before the move, which leaves the local unique_ptr empty.
    tracker_ = tracker.get();
    e.Provide<engine::ArTracker>(std::move(tracker));
  } else {
    if (options_.cameraInContent) {
      auto inContent = [&](std::string& p) {
        // With content in "/d", "footage/a.mp4" becomes "/d/footage/a.mp4". An absolute path is
        // kept, and an empty calibration stays empty so that it is still looked for beside the
        // footage. The change is made in options_, so Options() shows the joined path.
        if (!p.empty() && p[0] != '/') p = options_.contentDir + "/" + p;
      };
      inContent(options_.camera);
      inContent(options_.cameraCalibration);
    }
    engine::CameraOptions camera;
    camera.calibration = options_.cameraCalibration;
    camera.fieldOfView = options_.cameraFieldOfView;
    // The camera opens on a worker while the target database loads here.
    auto opening = std::async(std::launch::async, [&] {
      // A camera made by the program wins over a named one and is not looped. The lambda holds
      // options_ and camera by reference, so neither may change until opening.get() returns.
      if (options_.openCamera) return options_.openCamera();
      return options_.loopCamera ? OpenLooped(options_.camera, camera)
                                 : engine::CameraSource::Open(options_.camera, camera);
    });
    engine::VisionSettings vision;
    vision.database =
        options_.targetDatabase.empty() ? options_.contentDir + "/targets.kqtdb" : options_.targetDatabase;
    auto tracker = engine::VisionArTracker::Create(e, vision);
    // Waits for the worker even if the tracker failed. When both failed, the camera's error is the
    // one returned.
    auto source = opening.get();
    if (!source) return engine::Error{source.error()};
    e.Provide<engine::CameraSource>(std::move(*source));
    if (!tracker) {
      // The demo city's database is a build product: a tree built only in part lacks it.
      const bool built = !options_.targetDatabase.empty() || fs::exists(vision.database);
      // The build hint is added only when the default database is absent; for a named database, or
      // one that exists, the tracker's own error stands alone.
      return engine::Error{tracker.error() + (built ? "" : "; build the demo city first (make demo)")};
    }
    (*tracker)->Prepare();
    // Still null after any failure up to here; Play checks this to decide whether its message
    // names the camera device.
    vision_ = tracker->get();
    e.Provide<engine::ArTracker>(std::move(*tracker));
  }
  // The cast back to the scripted type holds because the object provided here is of that type.
  permissions_ = static_cast<engine::ScriptedPermissionService*>(
      e.Provide<engine::PermissionService>(std::make_unique<engine::ScriptedPermissionService>(e)));
  auto downloader = std::make_unique<engine::NetDownloader>(e);
  downloader_ = downloader.get();
  e.Provide<engine::Downloader>(std::move(downloader));
  // The mixer keeps the headless timeline and can also give the sound itself.
  e.Provide<engine::AudioOutput>(std::make_unique<engine::Mixer>());
  e.Provide<engine::WebViewBackend>(std::make_unique<engine::HeadlessWebViewBackend>());

  // The app's shared state is process-wide; every run starts from its initial values.
  guide::API::ResetState();
  guide::UIControl::ResetState();
  if (!assetBase_.empty()) {
    // The same base serves as both hosts. It is set after the state reset, so the run's own
    // address follows the initial values.
    guide::API::ConfigureHosts(assetBase_, assetBase_);
    // Every cached pack is asked for again: a changed one comes, an unchanged one costs a 304.
    guide::MirrorAssetCache(*downloader_, dataDir_);
  }

  engine::ProvideRenderShaders(e);
  auto loaded = engine::LoadResourceFolder(e, options_.contentDir + "/ui");
  if (!loaded) return engine::Error{"the demo content cannot be loaded (" + loaded.error() + "); build it first"};
  return engine::Status::Ok();
}

void AppHost::SettleBackground() {
  // On the wall clock nothing is held up: downloads and read-ahead finish while frames go on.
  if (options_.realTime) return;
  engine_->SettleReadAhead();
  if (!downloader_ || downloader_->Pending() == 0) return;
  const auto& s = downloader_->Settings();
  // The limit is longer than both time-outs together, so a transfer that connects slowly and then
  // stalls can reach its own time-out first. With 10 s and 15 s it is (10 + 15 + 5) * 1000 = 30000
  // ms.
  const auto limit = std::chrono::milliseconds(static_cast<int64_t>((s.connectTimeout + s.stallTimeout + 5) * 1000));
  downloader_->WaitForTransfers(limit);
}

}  // namespace guide_program
