#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "AssetTestSupport.h"
#include "UiTestSupport.h"
#include "ar/KQDefaultTrackableEventHandler.h"
#include "core/TraceKinds.h"
#include "platform/input/Input.h"
#include "platform/scene/Camera.h"

using engine::TraceEvent;
using engine::Vector2;
using engine::Vector3;
using guide::API;

namespace {

// One expected trace event: its kind and the fields that must match.
struct Want {
  std::string kind;
  std::vector<std::pair<std::string, std::string>> fields;
};

// The AR scene of the panels' tests on an engine with the real downloader, its packs served by
// the embedded asset server on loopback.
class TypicalEvent : public asset_tests::AssetFetchTest, public ui_testing::SceneAccess {
 protected:
  TypicalEvent() : SceneAccess(E()) {
    guide::UIControl::ResetState();
    ui_testing::PrepareEngine(E());
    ui_testing::WriteSpotPacks(serverRoot_.Path() + assetserver::AssetServer::kAssetPath, "qingxiushan", 30);
    const auto loaded = ui_testing::LoadArScene(E());
    EXPECT_TRUE(loaded) << loaded.error();
  }
  ~TypicalEvent() override { guide::UIControl::ResetState(); }

  // Finds the wanted events in order from event `from` on: each after the one before.
  // Returns the index after the last match.
  size_t ExpectInOrder(size_t from, const std::vector<Want>& wants) {
    const auto& events = T().Events();
    size_t at = from;
    for (const Want& w : wants) {
      bool found = false;
      for (; at < events.size() && !found; ++at) {
        const TraceEvent& ev = events[at];
        if (ev.kind != w.kind) continue;
        found = true;
        for (const auto& [key, value] : w.fields) found = found && ev.Get(key) == value;
      }
      if (!found) {
        std::string fields;
        for (const auto& [key, value] : w.fields) fields += " " + key + "=" + value;
        ADD_FAILURE() << "missing, in this order: " << w.kind << fields;
        return events.size();
      }
    }
    return at;
  }
  size_t Mark() { return T().Events().size(); }
  // Where a world point shows on the screen.
  Vector2 ScreenOf(Vector3 world) {
    const Vector3 p = engine::Camera::Main()->WorldToScreenPoint(world);
    return {p.x, p.y};
  }
  engine::Input& In() { return *E().Get<engine::Input>(); }
};

// A tap on a found target's plane, through the whole app: tracking, selection, panorama,
// picture and narration from the asset server, the model view with the camera's flight, a
// drag on the model, and back.
TEST_F(TypicalEvent, TapOnAPlaneToModelViewAndBack) {
  const std::string assets = API::PathURL;
  const std::string page = API::WebURL + "qingxiushan/tour.html";
  Tracker().Script(engine::TrackingScriptStep("qingxiushan", 5).WithPose({0, 0, 500}));

  // Start: the frame rate cap at creation, the AR start at start.
  E().RunFrames(2);
  size_t at = ExpectInOrder(0, {{engine::kinds::kLog, {{"text", "限定帧数"}}},
                                {engine::kinds::kEngineFrameRate, {{"fps", "100"}}},
                                {engine::kinds::kLog, {{"text", "-----------------初始化AR控制器"}}},
                                {engine::kinds::kCameraFocus, {{"mode", "ContinuousAuto"}}},
                                {engine::kinds::kLog, {{"text", "自动对焦"}}},
                                {engine::kinds::kTrackerStart, {}}});
  ASSERT_NE(Obj("ImageTarget/qingxiushan")->GetComponent<guide::KQDefaultTrackableEventHandler>(), nullptr);

  // 1. The target is found: the plane and the name label show, the label 10 pixels right of
  // the title's screen point.
  E().RunFrames(5);
  at = ExpectInOrder(
      at, {{engine::kinds::kTrackerStatus, {{"target", "qingxiushan"}, {"status", "Tracked"}}},
           {engine::kinds::kLog, {{"text", "qingxiushan found"}}},
           {engine::kinds::kObjectActive, {{"object", "Canvas/ScenicImage/qingxiushan"}, {"active", "true"}}}});
  EXPECT_EQ(API::TrackedCount, 1);
  EXPECT_TRUE(Shown("qingxiushan_plane"));
  E().RunFrames(20);
  const Vector2 title = ScreenOf(Obj("qingxiushan_plane")->Parent()->FindChild("Title")->Position());
  EXPECT_EQ(Obj("Canvas/ScenicImage/qingxiushan")->Position(), Vector3(title.x + 10, title.y, 0));
  E().RunFor(1);  // the gesture component's set-up is done

  // Narration on, through a tap on its button.
  Tap({1700, 60});
  at = ExpectInOrder(at, {{engine::kinds::kUiPress, {{"control", "Canvas/NarrationBtn"}}},
                          {engine::kinds::kUiImage, {{"object", "Canvas/NarrationBtn"}, {"sprite", "narration-on"}}}});
  EXPECT_TRUE(guide::UIControl::AudioPlayerIS);

  // 2. to 6. A tap on the plane: click, tap window, selection; panorama; picture and narration
  // requests; single view with tracking off.
  const Vector2 plane = ScreenOf(Obj("qingxiushan_plane")->Position());
  const size_t tapped = Mark();
  Tap(plane);
  const double tapTime = T().Events()[tapped].time;
  at = ExpectInOrder(tapped, {{engine::kinds::kGestureTap, {}},
                              {engine::kinds::kAudioPlay, {{"source", "Click"}}},
                              {engine::kinds::kLog, {{"text", "gesture: qingxiushan_plane"}}},
                              {engine::kinds::kLog, {{"text", "ImageTarget/qingxiushan"}}},
                              {engine::kinds::kWebViewCreate, {}},
                              {engine::kinds::kWebViewLoad, {{"url", page}}},
                              {engine::kinds::kWebViewShow, {}},
                              {engine::kinds::kObjectActive, {{"object", "Canvas/Quit"}, {"active", "false"}}},
                              {engine::kinds::kDownloadStart, {{"url", assets + "image/qingxiushan_image.kq"}}},
                              {engine::kinds::kBroadcast, {{"message", "CheckIsPlayAudioInfo"}}},
                              {engine::kinds::kDownloadStart, {{"url", assets + "audio/qingxiushan.kq"}}},
                              {engine::kinds::kUiImage, {{"object", "Canvas/Wawa"}, {"sprite", "wave0"}}},
                              {engine::kinds::kObjectActive, {{"object", "Canvas/Panel"}, {"active", "true"}}},
                              {engine::kinds::kTrackerObjectTracker, {{"active", "false"}}}});
  EXPECT_EQ(API::SelKey, "qingxiushan");
  EXPECT_EQ(API::SelTrackableTF.Get(), Obj("ImageTarget/qingxiushan"));
  EXPECT_TRUE(API::OnTap);
  EXPECT_EQ(API::URL, page);

  // 4. and 5. The picture and the clip arrive from the server and fill the cache; the guide
  // character waves for a second and then talks.
  engine::AudioSource* narration = Obj("Narration")->GetComponent<engine::AudioSource>();
  ASSERT_TRUE(RunUntil([&] { return Shown("Canvas/Picture") && narration->IsPlaying(); }));
  ExpectInOrder(tapped, {{engine::kinds::kDownloadDone, {{"url", assets + "image/qingxiushan_image.kq"}}},
                         {guide::kinds::kCacheWrite, {{"path", CacheOf("image/qingxiushan_image.kq")}}},
                         {engine::kinds::kUiImage, {{"object", "Canvas/Picture"}, {"sprite", "qingxiushan_image"}}}});
  ExpectInOrder(tapped, {{engine::kinds::kDownloadDone, {{"url", assets + "audio/qingxiushan.kq"}}},
                         {guide::kinds::kCacheWrite, {{"path", CacheOf("audio/qingxiushan.kq")}}},
                         {engine::kinds::kAudioPlay, {{"source", "Narration"}, {"clip", "qingxiushan"}}}});
  E().RunFor(1.2f);
  const auto* talk = [&]() -> const TraceEvent* {
    for (const auto& ev : T().Events()) {
      if (ev.kind == engine::kinds::kUiImage && ev.Get("object") == "Canvas/Wawa" && ev.Get("sprite") == "talk0")
        return &ev;
    }
    return nullptr;
  }();
  ASSERT_NE(talk, nullptr);
  EXPECT_NEAR(talk->time - tapTime, 1.05, 1e-6);

  // 7. The model control: the panorama gives way, the model comes from the server, grows on
  // the target and calls the camera, which flies for 2 seconds.
  const size_t model = Mark();
  Tap({100, 740});
  ExpectInOrder(model, {{engine::kinds::kUiPress, {{"control", "Canvas/Panel/ModelBtn"}}},
                        {engine::kinds::kWebViewDestroy, {{"url", page}}},
                        {engine::kinds::kObjectActive, {{"object", "Canvas/Loading"}, {"active", "true"}}},
                        {engine::kinds::kDownloadStart, {{"url", assets + "mould/qingxiushan.kq"}}}});
  ASSERT_TRUE(RunUntil([] { return static_cast<bool>(API::SelObj); }));
  engine::SceneObject* spot = API::SelObj.Get();
  EXPECT_EQ(spot->Name(), "qingxiushan");
  EXPECT_FALSE(API::loading);
  E().Step();
  EXPECT_EQ(spot->Position(), Obj("ImageTarget/qingxiushan")->Position());
  ASSERT_TRUE(RunUntil([] { return API::isModelview; }));
  const size_t flown =
      ExpectInOrder(model, {{engine::kinds::kDownloadDone, {{"url", assets + "mould/qingxiushan.kq"}}},
                            {guide::kinds::kCacheWrite, {{"path", CacheOf("mould/qingxiushan.kq")}}},
                            {engine::kinds::kObjectActive, {{"object", "Canvas/Loading"}, {"active", "false"}}},
                            {engine::kinds::kBroadcast, {{"message", "Camera fly to view model"}, {"arg", "2"}}},
                            {guide::kinds::kCameraFly, {{"model", "qingxiushan"}, {"duration", "2"}}}});
  EXPECT_EQ(spot->LocalScale(), Vector3(1, 1, 1));
  E().RunFor(2.1f);
  ExpectInOrder(flown, {{guide::kinds::kCameraArrive, {}}});
  EXPECT_FALSE(API::lockCamera);

  // A drag on the model turns it and makes it grow.
  In().TouchDown(0, {900, 300});
  E().Step();
  for (int i = 1; i <= 4; ++i) {
    In().TouchMove(0, {900.0f + 15 * static_cast<float>(i), 300.0f + 10 * static_cast<float>(i)});
    E().Step();
  }
  In().TouchUp(0);
  E().Step();
  EXPECT_NEAR(spot->EulerAngles().y, 360 - 3 * 3.75f, 1e-3f);  // three updates after the start
  EXPECT_NEAR(spot->LocalScale().x, 1.15f, 1e-5f);

  // 8. Back, through the close control: camera released and reset, model destroyed,
  // narration stopped with a goodbye, fetches stopped, selection cleared, tracking on.
  engine::ObjectRef kept(spot);
  const size_t back = Mark();
  Tap({200, 1020});
  ExpectInOrder(back, {{engine::kinds::kUiPress, {{"control", "Canvas/CloseModel"}}},
                       {engine::kinds::kBroadcast, {{"message", "Camera using compeleted"}}},
                       {guide::kinds::kCameraReset, {}},
                       {engine::kinds::kBroadcast, {{"message", "Stop Camera Tween"}}},
                       {engine::kinds::kUiImage, {{"object", "Canvas/Wawa"}, {"sprite", "wave0"}}},
                       {engine::kinds::kTrackerObjectTracker, {{"active", "true"}}},
                       {engine::kinds::kBroadcast, {{"message", "ClearName"}}},
                       {engine::kinds::kAudioStop, {{"source", "Narration"}, {"cut", "true"}}},
                       {engine::kinds::kObjectActive, {{"object", "Canvas/Quit"}, {"active", "true"}}},
                       {engine::kinds::kBroadcast, {{"message", "STOP LOADING ASSETS"}}}});
  EXPECT_FALSE(kept);
  EXPECT_FALSE(API::SelObj);
  EXPECT_FALSE(API::SelKey);
  EXPECT_FALSE(API::isSingleView);
  EXPECT_TRUE(Ui().IsOnTop());
  EXPECT_EQ(Obj("ARCamera")->Position(), Vector3(0, 0, 0));
  EXPECT_EQ(View(), nullptr);
  EXPECT_EQ(server_->RequestCount(asset_tests::AssetFetchTest::PathOf("image/qingxiushan_image.kq")), 1u);
}

}  // namespace
