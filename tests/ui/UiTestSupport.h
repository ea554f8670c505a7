// A small AR scene for the tests of the panels, gestures, narration and panorama: a scene file
// in code (two image targets, the information panel, the scenic-spot list with four entries,
// the guide character, the web viewer frame), loaded through the component registry as the app
// loads its scenes, with the real downloader fetching packs built here.
//
// UiSceneTest serves the packs from a local folder ("file://" base URL), so every fetch
// completes in the frame after its request and timing stays exact; the end-to-end test serves
// the same packs from the embedded asset server on loopback.
#pragma once

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/API.h"
#include "platform/ar/ScriptedArTracker.h"
#include "platform/audio/AudioSource.h"
#include "platform/base/Files.h"
#include "platform/device/WebView.h"
#include "platform/net/NetDownloader.h"
#include "platform/scene/Engine.h"
#include "support/TestSupport.h"
#include "ui/FrameAnimation.h"
#include "ui/GesturesLogin.h"
#include "ui/UIControl.h"

namespace ui_testing {

constexpr int kScreenWidth = 1920;
constexpr int kScreenHeight = 1080;

// Registers the app's components, adds the scene's sprites and clips to the resource store,
// stores the consent, and provides the scripted tracker (initialised), the headless audio
// output and web view backend. The downloader is the caller's.
void PrepareEngine(engine::Engine& e);
engine::Status LoadArScene(engine::Engine& e);

// The packs of one scenic spot in the server layout below `assetsRoot` (the folder that
// "/orbel/android/assets/" maps to): picture, abstract text, narration clip (`clipSeconds`
// long) and model (made at `modelScale`).
void WriteSpotPacks(const std::string& assetsRoot, const std::string& key, float clipSeconds = 2,
                    float modelScale = 0.5f);
// A model pack whose template cannot be made (it names a component type packs may not use).
engine::Bytes BrokenModelPack(const std::string& key);

// The real downloader, except that fetches whose URL ends with a held tail are kept back until
// Release: so a test can act while a fetch is on its way.
class HoldingDownloader : public engine::Downloader {
 public:
  explicit HoldingDownloader(engine::Engine& e) : inner_(e) {}
  engine::DownloadPtr Start(std::string url) override;
  const engine::DownloadSettings& Settings() const override { return inner_.Settings(); }
  void Hold(std::string tail) { held_.push_back(std::move(tail)); }
  // Hands over what the held fetches received (they complete in the next frame's task phase)
  // and holds nothing more. Fetches given up meanwhile stay given up.
  void Release();

 private:
  engine::NetDownloader inner_;
  std::vector<std::string> held_;
  std::vector<std::pair<engine::DownloadPtr, engine::DownloadPtr>> parked_;  // (given out, underneath)
};

// Helpers shared by the fixtures: finding things in the loaded scene and acting as the user.
class SceneAccess {
 public:
  explicit SceneAccess(engine::Engine& e) : e_(e) {}

  engine::SceneObject* Obj(const std::string& path) const;  // inactive ones too
  bool Shown(const std::string& path) const;                // active in the hierarchy
  guide::UIControl& Ui() const;
  guide::GesturesLogin& Gestures() const;
  guide::FrameAnimation& Wawa() const;
  engine::ScriptedArTracker& Tracker() const;
  engine::HeadlessAudioOutput& Audio() const;
  engine::HeadlessWebViewBackend& Views() const;
  // The one web view that exists, or nullptr (fails the test if there are more).
  engine::WebView* View() const;
  // The sprite on the image of an object ("" for none).
  std::string SpriteOf(const std::string& path) const;

  // A button press or a toggle click through the control itself.
  void Press(const std::string& path) const;
  void Click(const std::string& path) const;
  // Finger 0 comes down at `at` and lifts in the next frame (two frames run).
  void Tap(engine::Vector2 at) const;
  // The back key is pressed and released within one frame (one frame runs).
  void BackKey() const;

 private:
  engine::Engine& e_;
};

// The scene loaded on an engine at 100 fps whose packs are served from a local folder. After
// construction the scene has run one frame (every component has started).
class UiSceneTest : public testing_support::EngineTest, public SceneAccess {
 protected:
  UiSceneTest();
  ~UiSceneTest() override;

  // Puts the packs of a spot in the served folder.
  void ServeSpot(const std::string& key, float clipSeconds = 2, float modelScale = 0.5f) {
    WriteSpotPacks(assetsRoot_, key, clipSeconds, modelScale);
  }
  void Serve(const std::string& relative, const engine::Bytes& bytes);
  // Selects a spot as a tap on its plane does (the gesture handler with the plane object).
  void TapPlane(const std::string& key);
  HoldingDownloader& Downloads() { return *downloads_; }

  testing_support::TempDir served_;
  std::string assetsRoot_;
  HoldingDownloader* downloads_ = nullptr;
};

}  // namespace ui_testing
