// The app as the program runs it: an engine with every service the app needs (the scripted
// tracker, or the vision tracker over a camera when one is named; the scripted permission
// service, the real downloader, the headless audio output and web view backend), the app's
// component types, the content of the generated demo city in the resource store, the asset
// server (embedded on a free loopback port, or any URL), and the API's base URLs pointing at it.
// The program and the end-to-end tests make one per run.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "platform/ar/ScriptedArTracker.h"
#include "platform/device/PermissionService.h"
#include "platform/scene/Engine.h"
#include "platform/vision/CameraSource.h"

namespace engine {
class NetDownloader;
class VisionArTracker;
}  // namespace engine

namespace assetserver {
class AssetServer;
}

namespace guide_program {

struct AppOptions {
  // Persistent data folder; empty: a fresh temporary folder, removed with the host.
  std::string dataDir;
  // Empty the data folder's asset cache before the run (`--clear-cache`), saying what went.
  bool clearCache = false;
  // The generated demo city (sprites under ui/, packs under server/, the package zip) and the
  // authored scenes; empty: where ContentPaths::Find finds them (installed, or the build tree).
  std::string contentDir;
  std::string sceneDir;
  // "embedded", "none", or the http(s) base URL of an asset server over the demo city.
  std::string assets = "embedded";
  float frameStep = 0.01f;
  int screenWidth = 1920;
  int screenHeight = 1080;
  uint64_t seed = 1;
  bool realTime = false;
  bool echoLog = false;
  // A camera for the vision tracker: a video file, a folder of numbered pictures or
  // /dev/videoN; empty: the scripted tracker. Its calibration file (empty: looked for beside
  // the footage) and the field of view without one.
  std::string camera;
  std::string cameraCalibration;
  double cameraFieldOfView = 60;
  // Relative camera and calibration paths name files of the demo city's folder (a scenario's
  // footage, generated there) rather than of the working folder.
  bool cameraInContent = false;
  // Footage plays again from its start when it ends (a window shows the guide for as long as
  // a user likes); a live camera is never wrapped.
  bool loopCamera = false;
  // The vision tracker's target database; empty: the demo city's (targets.kqtdb).
  std::string targetDatabase;
  // A camera the program makes itself (the browser's), used instead of one named by `camera`.
  std::function<engine::Result<std::unique_ptr<engine::CameraSource>>()> openCamera;
};

// Every component type of the app, registered with the engine's registry.
void RegisterAppComponents(engine::ComponentRegistry& registry);

class AppHost {
 public:
  explicit AppHost(AppOptions options);
  ~AppHost();
  AppHost(const AppHost&) = delete;
  AppHost& operator=(const AppHost&) = delete;

  // Makes the engine and its services, loads the content, starts the asset server.
  engine::Status Boot();
  engine::Engine& E() { return *engine_; }
  const AppOptions& Options() const { return options_; }
  // The scripted tracker; only when no camera was named (HasScriptedTracker).
  engine::ScriptedArTracker& Tracker() { return *tracker_; }
  bool HasScriptedTracker() const { return tracker_ != nullptr; }
  // The vision tracker when a camera was named, else nullptr.
  engine::VisionArTracker* Vision() const { return vision_; }
  engine::ScriptedPermissionService& Permissions() { return *permissions_; }
  assetserver::AssetServer* Server() { return server_.get(); }
  const std::string& DataDir() const { return dataDir_; }
  // The asset server's base URL ("http://127.0.0.1:port"), or "" with assets "none".
  const std::string& AssetBase() const { return assetBase_; }
  // Between frames on the simulated clock: waits for the downloads under way and the scene
  // files being read ahead, so that the network and the disk look instant and a run gives the
  // same frames every time (a stalled server holds the clock until the downloader's time-out).
  void SettleBackground();

 private:
  AppOptions options_;
  std::string dataDir_;
  bool ownsDataDir_ = false;
  std::string assetBase_;
  std::unique_ptr<assetserver::AssetServer> server_;
  std::unique_ptr<engine::Engine> engine_;
  engine::ScriptedArTracker* tracker_ = nullptr;
  engine::VisionArTracker* vision_ = nullptr;
  engine::ScriptedPermissionService* permissions_ = nullptr;
  engine::NetDownloader* downloader_ = nullptr;
};

}  // namespace guide_program
