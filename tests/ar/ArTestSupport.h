// A small AR scene made in code for the tests of tracking and model presentation: a main
// camera at the origin looking along +z, the overlay canvas with the label holder, the tagged
// models holder and image targets by the scene naming convention.
#pragma once

#include <string>

#include "ar/KQDefaultTrackableEventHandler.h"
#include "core/API.h"
#include "platform/ar/ImageTarget.h"
#include "platform/ar/ScriptedArTracker.h"
#include "platform/scene/Camera.h"
#include "platform/scene/Engine.h"
#include "platform/ui/Canvas.h"
#include "platform/ui/LayoutRect.h"
#include "support/TestSupport.h"

namespace ar_testing {

struct TargetParts {
  engine::SceneObject* target = nullptr;
  engine::SceneObject* plane = nullptr;
  engine::SceneObject* title = nullptr;
  engine::SceneObject* label = nullptr;
  engine::ImageTarget* image = nullptr;
};

class ArSceneTest : public testing_support::EngineTest {
 protected:
  ArSceneTest() {
    guide::API::ResetState();
    tracker = E().Provide<engine::ArTracker>(std::make_unique<engine::ScriptedArTracker>(E()));
    camera = E().CreateObject("ARCamera");
    camera->SetTag("MainCamera");
    camera->AddComponent<engine::Camera>();
    canvas = E().CreateObject("Canvas");
    canvas->AddComponent<engine::Canvas>();
    labels = E().CreateObject("ScenicImage", canvas);
    labels->AddComponent<engine::LayoutRect>();
    targets = E().CreateObject("ImageTarget");
  }
  ~ArSceneTest() override { guide::API::ResetState(); }

  engine::SceneObject* AddModelsHolder(bool tagged = true) {
    models = E().CreateObject("ParentOfModels");
    if (tagged) models->SetTag("ParentOfModels");
    return models;
  }

  TargetParts AddTarget(const std::string& key, bool withTitle = true, bool withPlane = true, bool withLabel = true) {
    TargetParts p;
    p.target = E().CreateObject(key, targets);
    p.image = p.target->AddComponent<engine::ImageTarget>();
    p.image->trackerName = key;
    if (withPlane) p.plane = E().CreateObject(key + "_plane", p.target);
    if (withTitle) {
      p.title = E().CreateObject("Title", p.target);
      p.title->SetLocalPosition({-20, 0, 0});
    }
    if (withLabel) {
      p.label = E().CreateObject(key, labels);
      p.label->AddComponent<engine::LayoutRect>();
    }
    return p;
  }

  // A handler linked as the start-up wiring links it, started by one frame.
  guide::KQDefaultTrackableEventHandler* Wire(const TargetParts& p) {
    auto* h = p.target->AddComponent<guide::KQDefaultTrackableEventHandler>();
    h->plane = p.plane;
    h->titleTF = p.title;
    h->ThisNameUI = p.label;
    h->parentOfThis = models;
    E().Step();
    return h;
  }

  engine::ScriptedArTracker& Script() { return static_cast<engine::ScriptedArTracker&>(*tracker); }

  engine::ArTracker* tracker = nullptr;
  engine::SceneObject* camera = nullptr;
  engine::SceneObject* canvas = nullptr;
  engine::SceneObject* labels = nullptr;
  engine::SceneObject* targets = nullptr;
  engine::SceneObject* models = nullptr;
};

}  // namespace ar_testing
