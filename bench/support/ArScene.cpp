/*
 * Builds a synthetic AR scene inside a headless engine. ArBench makes the engine and its scripted
 * tracker; BuildArScene, given both, creates the objects and adds one tracker script per target
 * under the target's own key. The keys come from TargetKeys, which can go beyond the catalogue.
 * The app's API state outlives an engine, so ArBench resets it before making one and again after
 * destroying it.
 */
#include "support/ArScene.h"

#include <filesystem>

#include "core/API.h"
#include "core/Catalogue.h"
#include "core/TIPControl.h"
#include "platform/Platform.h"
#include "platform/ar/ImageTarget.h"
#include "platform/scene/Camera.h"
#include "platform/ui/Canvas.h"
#include "platform/ui/LayoutRect.h"
#include "platform/ui/UIImage.h"

namespace bench {

std::vector<std::string> TargetKeys(int count) {
  std::vector<std::string> keys;
  // The default content's spots, in the catalogue's order.
  auto catalogue = guide::ReadCatalogueFile(std::string(GUIDE_SOURCE_DIR) + "/content/scenes/catalogue.json");
  for (const auto& [key, name] : catalogue ? catalogue->Entries() : guide::NameTable().Entries()) {
    if (static_cast<int>(keys.size()) == count) break;
    keys.push_back(key);
  }
  // With 43 catalogue entries and a count of 45 this adds spot43 and spot44.
  for (int i = static_cast<int>(keys.size()); i < count; ++i) keys.push_back("spot" + std::to_string(i));
  return keys;
}

void BuildArScene(engine::Engine& e, engine::ScriptedArTracker& tracker, int count, int64_t foundFrom, float tremble) {
  auto* camera = e.CreateObject("ARCamera");
  camera->SetTag("MainCamera");
  camera->AddComponent<engine::Camera>();
  auto* canvas = e.CreateObject("Canvas");
  canvas->AddComponent<engine::Canvas>();
  auto* labels = e.CreateObject("ScenicImage", canvas);
  labels->AddComponent<engine::LayoutRect>();
  auto* tip = e.CreateObject("ScanTip", canvas);
  tip->AddComponent<engine::LayoutRect>();
  tip->AddComponent<engine::UIImage>();
  tip->AddComponent<guide::TIPControl>()->ScannerGO = e.CreateObject("Scanner", canvas);
  e.CreateObject("ParentOfModels")->SetTag("ParentOfModels");
  auto* targets = e.CreateObject("ImageTarget");
  int i = 0;
  for (const std::string& key : TargetKeys(count)) {
    auto* target = e.CreateObject(key, targets);
    target->AddComponent<engine::ImageTarget>()->trackerName = key;
    e.CreateObject(key + "_plane", target);
    e.CreateObject("Title", target)->SetLocalPosition({-20, 0, 0});
    e.CreateObject(key, labels)->AddComponent<engine::LayoutRect>();
    // Places the targets on a 7 by 7 grid, x from -180 to 180 and y from -120 to 120: target 10
    // lands at (0, -80). From target 49 on the places repeat.
    const auto x = static_cast<float>(i % 7 - 3) * 60.0f;
    const auto y = static_cast<float>(i / 7 % 7 - 3) * 40.0f;
    tracker.Script(
        engine::TrackingScriptStep(key, foundFrom).WithPose({x, y, 600}, {0, 5, 0}).WithTremble(tremble, 0.5f));
    ++i;
  }
}

ArBench::ArBench(const std::string& dataFolder, uint64_t seed) {
  guide::API::ResetState();
  engine::EngineSettings settings;
  settings.persistentDataPath = (std::filesystem::temp_directory_path() / dataFolder).string();
  engine = engine::MakeEngine(settings);
  engine::ProvideHeadlessDevices(*engine);
  engine->GetTrace().SetRetainLimit(1024);
  engine->Log().SetRetain(false);
  // The engine takes ownership; the member only borrows the tracker and is valid until the engine
  // is reset.
  tracker = static_cast<engine::ScriptedArTracker*>(
      engine->Provide<engine::ArTracker>(std::make_unique<engine::ScriptedArTracker>(*engine, seed)));
}

ArBench::~ArBench() {
  // Done by hand because members are destroyed only after the destructor's body, which would put
  // the engine's teardown after the state reset.
  engine.reset();
  guide::API::ResetState();
}

}  // namespace bench
