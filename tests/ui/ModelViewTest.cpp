#include <gtest/gtest.h>

#include <string>

#include "UiTestSupport.h"
#include "ar/ModelAppear.h"
#include "platform/input/Input.h"

using engine::Vector2;
using engine::Vector3;
using guide::API;
using ui_testing::UiSceneTest;

namespace {

class ModelView : public UiSceneTest {
 protected:
  // Fetches whose URL ends with `tail`, from the server or from the cache.
  size_t Requests(const std::string& tail) {
    size_t n = 0;
    for (const auto* ev : T().OfKind(engine::kinds::kDownloadStart)) {
      const std::string& url = ev->Get("url");
      n += url.size() >= tail.size() && url.compare(url.size() - tail.size(), tail.size(), tail) == 0;
    }
    return n;
  }
  size_t ModelRequests() { return Requests("/mould/qingxiushan.kq"); }
};

// The model control fetches the model while the loading indicator shows; the model arrives at
// the origin, follows the selected target while it grows, and is handed over to the model view
// with the camera's flight.
TEST_F(ModelView, ModelArrivesGrowsOnTheTargetAndCallsTheCamera) {
  ServeSpot("qingxiushan");
  Obj("ImageTarget/qingxiushan")->SetPosition({0, 0, 500});
  TapPlane("qingxiushan");
  E().Step();
  T().Clear();
  Press("Canvas/Panel/ModelBtn");
  EXPECT_TRUE(API::loading);
  EXPECT_TRUE(Shown("Canvas/Loading"));
  EXPECT_EQ(View(), nullptr);  // the panorama gives way
  EXPECT_FALSE(Shown("Canvas/WebArea/Border"));
  EXPECT_FALSE(Shown("Canvas/MaxWeb"));
  EXPECT_EQ(ModelRequests(), 1u);

  E().Step();  // the model arrives
  EXPECT_FALSE(API::loading);
  EXPECT_FALSE(Shown("Canvas/Loading"));
  engine::SceneObject* model = API::SelObj.Get();
  ASSERT_NE(model, nullptr);
  EXPECT_EQ(model->Name(), "qingxiushan");
  auto* appear = model->GetComponent<guide::ModelAppear>();
  ASSERT_NE(appear, nullptr);
  EXPECT_EQ(appear->trackableTF.Get(), Obj("ImageTarget/qingxiushan"));
  EXPECT_EQ(Requests("/image/qingxiushan_image.kq"), 1u);
  EXPECT_TRUE(Shown("Canvas/CloseModel"));
  EXPECT_TRUE(Shown("Canvas/Panel"));

  E().RunFrames(25);  // 0.5 grows by 0.02 a frame (in single precision it takes 26)
  EXPECT_EQ(model->Position(), Vector3(0, 0, 500));
  EXPECT_FALSE(API::isModelview);
  E().Step();
  EXPECT_TRUE(API::isModelview);
  EXPECT_EQ(T().Count(engine::kinds::kBroadcast, "message", "Camera fly to view model"), 1u);
  EXPECT_TRUE(API::lockCamera);
}

// The model is asked for only when there is none, or when the selected key is another than
// the one asked for.
TEST_F(ModelView, CreateSceneObjectOnlyForAMissingOrOtherModel) {
  struct Case {
    bool model;
    const char* selected;
    bool requests;
  } cases[] = {{false, "qingxiushan", true}, {true, "qingxiushan", false}, {true, "minshengmatou", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.model ? "model, " : "no model, ") + c.selected);
    API::SelKey = c.selected;
    API::SelObj = c.model ? E().CreateObject("qingxiushan") : nullptr;
    API::loading = false;
    Obj("Canvas/Loading")->SetActive(false);
    T().Clear();
    Gestures().CreateSceneObject("qingxiushan");
    EXPECT_EQ(ModelRequests(), c.requests ? 1u : 0u);
    EXPECT_EQ(Shown("Canvas/Loading"), c.requests);
    E().Step();
  }
}

// A model that cannot be made hides the loading indicator and opens the gate again: back
// works, and the next request fetches anew.
TEST_F(ModelView, FailedModelFetchLetsTheUserGoOn) {
  ServeSpot("qingxiushan");
  Serve("mould/qingxiushan.kq", ui_testing::BrokenModelPack("qingxiushan"));
  TapPlane("qingxiushan");
  Press("Canvas/Panel/ModelBtn");
  EXPECT_TRUE(API::loading);
  E().Step();
  EXPECT_FALSE(API::loading);
  EXPECT_FALSE(Shown("Canvas/Loading"));
  EXPECT_FALSE(API::SelObj);
  EXPECT_EQ(T().Count(engine::kinds::kAssetFailed), 1u);

  EXPECT_FALSE(Ui().isModelActive) << "the model control is ready to try again";

  ServeSpot("qingxiushan");
  Press("Canvas/Panel/ModelBtn");  // tried again
  E().Step();
  ASSERT_TRUE(API::SelObj);
  T().Clear();
  Ui().OnBackBtn();
  EXPECT_FALSE(API::SelObj);
  EXPECT_EQ(T().Count(engine::kinds::kBroadcast, "message", "STOP LOADING ASSETS"), 1u);
}

// A second press of the model control waits until another content has been opened; with the
// model there, it shows it again and calls the camera.
TEST_F(ModelView, ShowModelOnceUntilAnotherContentOpens) {
  ServeSpot("qingxiushan");
  TapPlane("qingxiushan");
  Press("Canvas/Panel/ModelBtn");
  E().Step();
  Press("Canvas/Panel/ModelBtn");
  EXPECT_EQ(ModelRequests(), 1u);
  Ui().PlayAbstract();
  EXPECT_FALSE(API::SelObj->ActiveSelf());
  T().Clear();
  Press("Canvas/Panel/ModelBtn");
  EXPECT_TRUE(API::SelObj->ActiveSelf());
  EXPECT_EQ(ModelRequests(), 0u);
  const auto* fly = T().Last(engine::kinds::kBroadcast);
  ASSERT_NE(fly, nullptr);
  EXPECT_EQ(fly->Get("message"), "Camera fly to view model");
  EXPECT_EQ(fly->Get("arg"), "2");
}

class DragModel : public UiSceneTest {
 protected:
  DragModel() {
    model = E().CreateObject("qingxiushan");
    API::SelObj = model;
    API::isModelview = true;
  }
  // One drag of finger `finger`: started, one update moving by `delta`, ended.
  void Drag(Vector2 delta, int finger = 0, int updateFinger = -1) {
    engine::DragGesture g;
    g.fingers.Add({finger, {960, 540}, {960, 540}});
    g.phase = engine::GesturePhase::Started;
    Gestures().OnDrag(g);
    engine::DragGesture u;
    u.fingers.Add({updateFinger < 0 ? finger : updateFinger, {960, 540}, {960, 540}});
    u.phase = engine::GesturePhase::Updated;
    u.deltaMove = delta;
    Gestures().OnDrag(u);
    u.phase = engine::GesturePhase::Ended;
    Gestures().OnDrag(u);
  }
  engine::SceneObject* model;
};

// Sideways motion of at least a pixel turns the model by -25 degrees per pixel-second; upward
// or downward motion of at least 5 pixels scales it by 5 per second within 0.8 to 1.3 (tested
// before the step).
TEST_F(DragModel, ThresholdsOfTurningAndScaling) {
  struct Case {
    const char* name;
    Vector2 delta;
    float scaleBefore;
    float yaw;  // degrees after, in [0, 360)
    float scaleAfter;
  } cases[] = {
      {"one pixel right turns", {1, 0}, 1, 359.75f, 1},    {"half a pixel does not", {0.5f, 0}, 1, 0, 1},
      {"one pixel left turns back", {-1, 0}, 1, 0.25f, 1}, {"five pixels up grow", {0, 5}, 1, 0, 1.05f},
      {"4.9 pixels do not", {0, 4.9f}, 1, 0, 1},           {"five pixels down shrink", {0, -5}, 1, 0, 0.95f},
      {"no growing at 1.3", {0, 5}, 1.3f, 0, 1.3f},        {"one step past the bound", {0, 5}, 1.29f, 0, 1.34f},
      {"no shrinking at 0.8", {0, -5}, 0.8f, 0, 0.8f},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    model->SetLocalEulerAngles({0, 0, 0});
    model->SetLocalScale({c.scaleBefore, c.scaleBefore, c.scaleBefore});
    Drag(c.delta);
    EXPECT_NEAR(model->LocalEulerAngles().y, c.yaw, 1e-3f);
    EXPECT_NEAR(model->LocalScale().x, c.scaleAfter, 1e-5f);
    EXPECT_NEAR(model->LocalScale().z, c.scaleAfter, 1e-5f);
  }
}

// A long frame (a real-time frame counts for up to 0.25 s) shrinks the model down to the
// bound at most, never past it into a negative scale; the bound holds for unequal components.
TEST_F(DragModel, ShrinkingStopsAtTheBoundWhateverTheFrame) {
  E().GetClock().SetStep(0.25f);
  E().Step();
  ASSERT_FLOAT_EQ(E().DeltaTime(), 0.25f);
  model->SetLocalScale({1, 1.5f, 0.9f});
  Drag({0, -50});
  EXPECT_NEAR(model->LocalScale().x, 0.8f, 1e-5f);
  EXPECT_NEAR(model->LocalScale().y, 1.3f, 1e-5f);
  EXPECT_NEAR(model->LocalScale().z, 0.7f, 1e-5f);
  Drag({0, -50});
  EXPECT_NEAR(model->LocalScale().x, 0.8f, 1e-5f);
}

// Drags leave the model alone outside the model view, while the camera flies, when they began
// over the UI (logged instead), and for a finger that did not start them.
TEST_F(DragModel, IgnoredOutsideTheModelViewOverUiAndForOtherFingers) {
  struct Case {
    const char* name;
    bool modelview, lockCamera;
    Vector2 pointer;
    int updateFinger;
  } cases[] = {
      {"AR view", false, false, {960, 540}, -1},
      {"camera flying", true, true, {960, 540}, -1},
      {"began over the quit button", true, false, {1840, 60}, -1},
      {"another finger", true, false, {960, 540}, 1},
  };
  auto& input = *E().Get<engine::Input>();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    API::isModelview = c.modelview;
    API::lockCamera = c.lockCamera;
    input.MovePointer(c.pointer);
    E().Step();
    model->SetLocalScale({1, 1, 1});
    Drag({3, 6}, 0, c.updateFinger);
    EXPECT_EQ(model->LocalScale(), Vector3(1, 1, 1));
    EXPECT_NEAR(model->LocalEulerAngles().y, 0, 1e-4f);
    EXPECT_FALSE(Gestures().isDragOn2D);  // cleared when the drag ends
  }
  EXPECT_TRUE(Logged(">>>>  "));
}

// The UI hit test of the drag sees the controls of the canvas: buttons, toggles of the list,
// the web viewer's border; not hidden images, entries scrolled out of the list, or the camera
// picture.
TEST_F(DragModel, PointerOverUiSeesTheCanvasControls) {
  auto& input = *E().Get<engine::Input>();
  auto over = [&](Vector2 at) {
    input.MovePointer(at);
    E().Step();
    return API::IsPointerOverUIObject();
  };
  EXPECT_TRUE(over({1840, 60}));    // the quit button
  EXPECT_FALSE(over({960, 540}));   // the camera picture
  EXPECT_FALSE(over({1720, 250}));  // the hidden guide character
  Press("Canvas/ListButton");
  EXPECT_TRUE(over({1670, 640}));   // the first entry of the list
  EXPECT_FALSE(over({1670, 240}));  // the fourth entry, below the list's viewport
  Press("Canvas/ListButton");
  TapPlane("qingxiushan");
  EXPECT_TRUE(over({960, 540}));  // the border of the panorama
}

}  // namespace
