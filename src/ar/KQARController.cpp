#include "ar/KQARController.h"

#include <algorithm>
#include <string>
#include <string_view>
#include <unordered_map>

#include "ar/KQDefaultTrackableEventHandler.h"
#include "platform/ar/ArTracker.h"
#include "platform/ar/ImageTarget.h"
#include "platform/draw/SpritePlane.h"
#include "platform/physics/Collider.h"
#include "platform/scene/Engine.h"

namespace guide {

namespace {

// The plane's picture over its collider's top face, when the scene gave it none.
void GivePlaneItsPicture(engine::Engine& e, engine::SceneObject* plane) {
  if (!plane || plane->GetComponent<engine::SpritePlane>()) return;
  const auto* box = plane->GetComponent<engine::BoxCollider>();
  if (!box) return;
  auto* picture = plane->AddComponent<engine::SpritePlane>();
  picture->sprite = e.GetResources().Find<engine::Sprite>("ui_plane");
  picture->center = {box->center.x, box->center.y + box->size.y / 2, box->center.z};
  picture->size = {box->size.x, box->size.z};
}

}  // namespace

KQARController& KQARController::Instance() {
  static KQARController instance;
  return instance;
}

KQARController::KQARController() : callback_([this] { OnTrackerStarted(); }) {}

void KQARController::Init() {
  engine::LogInfo("-----------------初始化AR控制器");
  engine::Engine* e = engine::Engine::Current();
  engine::ArTracker* tracker = e ? e->Get<engine::ArTracker>() : nullptr;
  if (!tracker) {
    engine::LogWarning("no AR tracker: the image targets will not be wired");
    return;
  }
  tracker->RegisterStartedCallback(callback_);
}

void KQARController::OnTrackerStarted() {
  engine::Engine* e = engine::Engine::Current();
  if (!e) return;
  const std::vector<engine::ImageTarget*> targets = e->FindComponents<engine::ImageTarget>();
  // Init registers the callback once more on every call, and an AR scene that reloads itself
  // calls it again: a target that carries its handler already has been wired for this load.
  const bool wired = !targets.empty() && std::all_of(targets.begin(), targets.end(), [](engine::ImageTarget* t) {
    return t->Object().GetComponent<KQDefaultTrackableEventHandler>() != nullptr;
  });
  if (wired) return;
  engine::LogInfo("AR相机启动成功，图像目标数量: " + std::to_string(targets.size()) +
                  "，第一个: " + (targets.empty() ? std::string("无") : targets.front()->ToString()));
  engine::SceneObject* labels = e->Find("Canvas/ScenicImage");
  engine::SceneObject* models = e->Find("ParentOfModels");
  if (!models) models = e->CreateObject("ParentOfModels");
  // The labels by name, found once (the first child of each name, as FindChild finds it).
  std::unordered_map<std::string_view, engine::SceneObject*> labelByName;
  for (size_t i = 0; labels && i < labels->ChildCount(); ++i) {
    engine::SceneObject* label = labels->Child(i);
    if (label->IsAlive()) labelByName.try_emplace(label->Name(), label);
  }
  for (engine::ImageTarget* target : targets) {
    if (!target->IsAlive()) continue;
    engine::SceneObject& o = target->Object();
    if (o.GetComponent<KQDefaultTrackableEventHandler>()) continue;
    auto* handler = o.AddComponent<KQDefaultTrackableEventHandler>();
    const std::string& key = target->trackerName;
    const auto label = labelByName.find(key);
    handler->ThisNameUI = label != labelByName.end() ? label->second : nullptr;
    handler->parentOfThis = models;
    handler->plane = o.FindChild(key + kPlaneSuffix);
    GivePlaneItsPicture(*e, handler->plane.Get());
    handler->titleTF = o.FindChild("Title");
  }
}

}  // namespace guide
