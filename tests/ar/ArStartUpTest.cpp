#include <gtest/gtest.h>

#include "ar/ArTestSupport.h"
#include "ar/KQARController.h"
#include "ar/Registration.h"
#include "core/Registration.h"
#include "platform/ar/ArCamera.h"
#include "platform/draw/SpritePlane.h"

using engine::TrackingStatus;
using guide::API;
using guide::KQARController;
using guide::KQDefaultTrackableEventHandler;

namespace {

class ArStartUp : public ar_testing::ArSceneTest {
 protected:
  // Initialises and starts the tracker, then runs the frame of its started notice.
  void StartTracker() {
    ASSERT_TRUE(tracker->Initialize());
    ASSERT_TRUE(tracker->Start());
    E().Step();
  }
};

// Each target gets one handler linked to its direct children and its label; an existing models
// holder is used as it is.
TEST_F(ArStartUp, WiresEveryTargetByTheNamingConvention) {
  AddModelsHolder();
  auto q = AddTarget("qingxiushan");
  auto l = AddTarget("longhushan");
  KQARController::Instance().Init();
  EXPECT_TRUE(Logged("-----------------初始化AR控制器"));
  StartTracker();
  for (const auto* p : {&q, &l}) {
    std::vector<KQDefaultTrackableEventHandler*> handlers;
    p->target->GetComponents(handlers);
    ASSERT_EQ(handlers.size(), 1u);
    EXPECT_EQ(handlers[0]->plane.Get(), p->plane);
    EXPECT_EQ(handlers[0]->titleTF.Get(), p->title);
    EXPECT_EQ(handlers[0]->ThisNameUI.Get(), E().FindAny("Canvas/ScenicImage/" + p->target->Name()));
    EXPECT_EQ(handlers[0]->parentOfThis.Get(), models);
    // The handler has started: its plane is hidden and it listens to its target.
    EXPECT_FALSE(p->plane->ActiveSelf());
    EXPECT_EQ(p->image->HandlerCount(), 1u);
  }
  EXPECT_EQ(E().FindAllWithTag("ParentOfModels").size(), 1u);
  const auto* line = T().OfKind(engine::kinds::kLog)[1];
  EXPECT_NE(line->Get("text").find("2"), std::string::npos);
  EXPECT_NE(line->Get("text").find("qingxiushan"), std::string::npos);
}

// Without a models holder one untagged holder is made at the root; links placed deeper than a
// direct child are not found; a scene without targets wires nothing.
TEST_F(ArStartUp, GuardsMissingPartsOfTheScene) {
  auto q = AddTarget("qingxiushan", /*withTitle=*/false, /*withPlane=*/false, /*withLabel=*/false);
  auto* deep = E().CreateObject("middle", q.target);
  E().CreateObject("qingxiushan_plane", deep);
  E().CreateObject("Title", deep);
  KQARController::Instance().Init();
  StartTracker();
  auto* h = q.target->GetComponent<KQDefaultTrackableEventHandler>();
  ASSERT_NE(h, nullptr);
  EXPECT_FALSE(h->plane);
  EXPECT_FALSE(h->titleTF);
  EXPECT_FALSE(h->ThisNameUI);
  size_t made = 0;
  for (size_t i = 0; i < E().RootCount(); ++i) made += E().Root(i)->Name() == "ParentOfModels";
  EXPECT_EQ(made, 1u);
  engine::SceneObject* holder = E().Find("ParentOfModels");
  EXPECT_EQ(holder->Parent(), nullptr);
  EXPECT_EQ(holder->Tag(), "Untagged");
  // Found, it still counts and nothing crashes.
  q.image->SetStatus(TrackingStatus::Tracked);
  E().RunFrames(25);
  EXPECT_EQ(API::TrackedCount, 1);
}

// An AR scene that starts twice (it reloads itself: the consent or the quick permission flow
// inside it) calls Init twice, and the tracker starts again: every target is still wired
// once, so one target in view counts once and hears each status change once.
TEST_F(ArStartUp, EveryTargetIsWiredOncePerSceneLoad) {
  AddModelsHolder();
  auto q = AddTarget("qingxiushan");
  KQARController::Instance().Init();
  StartTracker();
  KQARController::Instance().Init();
  tracker->Stop();
  StartTracker();
  std::vector<KQDefaultTrackableEventHandler*> handlers;
  q.target->GetComponents(handlers);
  EXPECT_EQ(handlers.size(), 1u);
  EXPECT_EQ(q.image->HandlerCount(), 1u);
  q.image->SetStatus(TrackingStatus::Tracked);
  EXPECT_EQ(API::TrackedCount, 1);
  EXPECT_EQ(T().Count(engine::kinds::kLog, "text", "qingxiushan found"), 1u);

  // The reloaded scene's own targets are wired once too.
  E().DestroyImmediate(q.target);
  auto again = AddTarget("qingxiushan");
  KQARController::Instance().Init();
  tracker->Stop();
  StartTracker();
  handlers.clear();
  again.target->GetComponents(handlers);
  EXPECT_EQ(handlers.size(), 1u);
  EXPECT_EQ(again.image->HandlerCount(), 1u);
}

// Through the scripted tracker: the scene's AR camera starts the tracker, the handlers are wired
// and started before the first status arrives, and a target scripted from frame 10 is found in
// the 10th tracking frame at its pose; its loss in frame 20 brings the count back to 0.
TEST_F(ArStartUp, ScriptedTrackingReachesTheHandlers) {
  AddModelsHolder();
  auto q = AddTarget("qingxiushan");
  Script().Script(engine::TrackingScriptStep("qingxiushan", 10).WithPose({0, 0, 500}).WithTremble(2));
  Script().Script(engine::TrackingScriptStep("qingxiushan", 20, TrackingStatus::NoPose));
  // The same notice the started callback gets, from a status handler added by the callback.
  tracker->Initialize();
  KQARController::Instance().Init();
  E().CreateObject("ARCamera")->AddComponent<engine::ArCamera>();
  E().Step();  // the camera starts the tracker
  E().Step();  // the started notice: tracking frame 1
  EXPECT_EQ(tracker->TrackingFrame(), 1);
  ASSERT_NE(q.target->GetComponent<KQDefaultTrackableEventHandler>(), nullptr);
  EXPECT_EQ(q.image->HandlerCount(), 1u);
  E().RunFrames(8);
  EXPECT_EQ(API::TrackedCount, 0);
  E().Step();
  EXPECT_EQ(tracker->TrackingFrame(), 10);
  EXPECT_EQ(API::TrackedCount, 1);
  EXPECT_LE(engine::Distance(q.target->Position(), {0, 0, 500}), 2.0f);
  EXPECT_TRUE(q.plane->ActiveSelf());
  E().RunFrames(10);
  EXPECT_EQ(API::TrackedCount, 0);
  EXPECT_FALSE(q.plane->ActiveSelf());
}

// The start-up wiring works on a scene file that names the app's and the engine's types.
TEST_F(ArStartUp, WiresASceneFile) {
  guide::RegisterArComponents(E().Registry());
  guide::RegisterCoreComponents(E().Registry());
  const char* json = R"({"format": "guide-scene", "version": 1, "objects": [
    {"name": "Cam", "tag": "MainCamera", "components": [{"type": "Camera"}]},
    {"name": "ParentOfModels", "tag": "ParentOfModels"},
    {"name": "Canvas", "components": [{"type": "Canvas"}], "children": [
      {"name": "ScenicImage", "components": [{"type": "LayoutRect"}], "children": [
        {"name": "longhushan", "components": [{"type": "LayoutRect", "fields": {"sizeDelta": [120, 30]}}]}]}]},
    {"name": "ImageTarget", "children": [
      {"name": "longhushan", "position": [0, 0, 300],
       "components": [{"type": "ImageTarget", "fields": {"trackerName": "longhushan"}}],
       "children": [{"name": "longhushan_plane"}, {"name": "Title", "position": [-30, 0, 0]}]}]}]})";
  auto doc = engine::Value::ParseJson(json, "ar.json");
  ASSERT_TRUE(doc) << doc.error();
  ASSERT_TRUE(E().LoadSceneFromValue(std::make_shared<const engine::Value>(std::move(*doc)), "AR", "ar.json"));
  KQARController::Instance().Init();
  StartTracker();
  engine::SceneObject* target = E().Find("ImageTarget/longhushan");
  target->GetComponent<engine::ImageTarget>()->SetStatus(TrackingStatus::Detected);
  E().Step();
  EXPECT_TRUE(E().Find("Canvas/ScenicImage/longhushan")->ActiveSelf());
  EXPECT_NE(E().Find("ParentOfModels/longhushan/Title"), nullptr);
}

// A plane the scene gives no picture of its own gets the plane sprite over its collider's top
// face when it is wired; one the scene gave a picture keeps it.
TEST_F(ArStartUp, APlaneWithoutAPictureGetsOneOverItsColliderAndAnAuthoredOneStays) {
  auto plane = std::make_shared<engine::Sprite>();
  plane->name = "ui_plane";
  E().GetResources().Add<engine::Sprite>("ui_plane", plane);
  const char* json = R"({"format": "guide-scene", "version": 1, "objects": [
    {"name": "Prints", "children": [
      {"name": "longhushan", "components": [{"type": "ImageTarget", "fields": {"trackerName": "longhushan"}}],
       "children": [{"name": "longhushan_plane", "components": [
         {"type": "BoxCollider", "fields": {"center": [5, 0, 0], "size": [250, 2, 180]}}]}]},
      {"name": "yunlihu", "components": [{"type": "ImageTarget", "fields": {"trackerName": "yunlihu"}}],
       "children": [{"name": "yunlihu_plane", "components": [
         {"type": "BoxCollider", "fields": {"size": [250, 2, 180]}},
         {"type": "SpritePlane", "fields": {"center": [0, 3, 0], "size": [10, 20]}}]}]}]}]})";
  auto doc = engine::Value::ParseJson(json, "ar.json");
  ASSERT_TRUE(doc) << doc.error();
  ASSERT_TRUE(E().LoadSceneFromValue(std::make_shared<const engine::Value>(std::move(*doc)), "AR", "ar.json"));
  KQARController::Instance().Init();
  StartTracker();
  ASSERT_NE(E().FindAny("Prints/longhushan/longhushan_plane"), nullptr);
  const auto* given = E().FindAny("Prints/longhushan/longhushan_plane")->GetComponent<engine::SpritePlane>();
  ASSERT_NE(given, nullptr);
  EXPECT_EQ(given->sprite, plane);
  EXPECT_EQ(given->center, engine::Vector3(5, 1, 0)) << "the collider's top face";
  EXPECT_EQ(given->size, engine::Vector2(250, 180));
  const auto* authored = E().FindAny("Prints/yunlihu/yunlihu_plane")->GetComponent<engine::SpritePlane>();
  ASSERT_NE(authored, nullptr);
  EXPECT_EQ(authored->size, engine::Vector2(10, 20));
  EXPECT_EQ(authored->sprite, nullptr);
}

}  // namespace
