#include <gtest/gtest.h>

#include "core/BackgroundControl.h"
#include "core/PrivacyControl.h"
#include "platform/ar/ScriptedArTracker.h"
#include "platform/device/PermissionService.h"
#include "support/TestSupport.h"

using engine::PermissionAnswer;
using guide::PrivacyControl;

namespace {

constexpr const char* kCamera = "android.permission.CAMERA";

// The start scene as the scene file lays it out: the consent panel, the agreement, the button
// that opens it, the refusal notice and, outside "Home", the start-up picture.
class StartUpFlow : public testing_support::EngineTest {
 protected:
  StartUpFlow() { Prepare(); }

  void Prepare() {
    permissions = E().Provide<engine::PermissionService>(std::make_unique<engine::ScriptedPermissionService>(E()));
    tracker = E().Provide<engine::ArTracker>(std::make_unique<engine::ScriptedArTracker>(E()));
    for (const char* name : {"Home", "Scene/main_2018"}) {
      E().RegisterScene(name, [this](engine::Engine& e) { Build(e); });
    }
  }

  void Build(engine::Engine& e) {
    auto* root = e.CreateObject("Privacy");
    root->SetActive(false);
    bg = e.CreateObject("bg", root);
    content = e.CreateObject("content", root);
    detail = e.CreateObject("detail", root);
    detail->SetActive(false);
    button = e.CreateObject("rightBottomBtn", root);
    button->SetActive(false);
    notice = e.CreateObject("noPermission", root);
    notice->SetActive(false);
    picture = e.CreateObject("StartPicture");
    auto* background = picture->AddComponent<guide::BackgroundControl>();
    background->SetEnabled(false);
    control = root->AddComponent<PrivacyControl>();
    control->bg = bg;
    control->content = content;
    control->detail = detail;
    control->rightBottomBtn = button;
    control->noPermission = notice;
    control->backgroundControl = background;
    root->SetActive(true);
  }

  // A launch of the app into `scene`, on the data folder of earlier launches.
  void Launch(const char* scene = "Home") { ASSERT_TRUE(E().LoadSceneNow(scene)); }
  void Relaunch(const char* scene = "Home") {
    Restart();
    Prepare();
    Launch(scene);
  }
  engine::ScriptedPermissionService& Permissions() {
    return static_cast<engine::ScriptedPermissionService&>(*permissions);
  }
  bool LoadedArScene() { return T().Count(engine::kinds::kSceneLoad, "scene", "Scene/main_2018") > 0; }

  engine::PermissionService* permissions = nullptr;
  engine::ArTracker* tracker = nullptr;
  PrivacyControl* control = nullptr;
  engine::SceneObject* bg = nullptr;
  engine::SceneObject* content = nullptr;
  engine::SceneObject* detail = nullptr;
  engine::SceneObject* button = nullptr;
  engine::SceneObject* notice = nullptr;
  engine::SceneObject* picture = nullptr;
};

// First launch: the consent panel shows and nothing asks for the camera until the user agrees;
// then consent is stored and, 0.1 seconds later, the permission is asked for, granted, the
// tracker initialised and the AR scene loaded.
TEST_F(StartUpFlow, FirstLaunchAsksConsentBeforeTheCamera) {
  Launch();
  EXPECT_TRUE(content->ActiveSelf());
  EXPECT_TRUE(bg->ActiveSelf());
  E().RunFor(2);
  EXPECT_EQ(T().Count(engine::kinds::kPermissionCheck), 0u);
  EXPECT_EQ(T().Count(engine::kinds::kPermissionRequest), 0u);
  EXPECT_FALSE(tracker->IsInitialized());

  Permissions().SetUserAnswer(kCamera, PermissionAnswer::Granted);
  control->HandleConfirm();
  EXPECT_TRUE(Logged("同意"));
  EXPECT_TRUE(E().Prefs().HasKey("HasReadPrivacy"));
  EXPECT_FALSE(content->ActiveSelf() || bg->ActiveSelf() || detail->ActiveSelf());
  EXPECT_FALSE(button->ActiveSelf());  // in "Home" the button stays as it is
  E().RunFrames(9);
  EXPECT_EQ(T().Count(engine::kinds::kPermissionCheck), 0u);
  E().Step();
  EXPECT_EQ(Permissions().RequestCount(kCamera), 1);
  EXPECT_TRUE(Logged("摄像头权限授权成功"));
  EXPECT_TRUE(tracker->IsInitialized());
  EXPECT_TRUE(LoadedArScene());
  EXPECT_EQ(E().ActiveSceneName(), "Scene/main_2018");
}

// A later launch with the camera granted in the system: no panel, and after the start wait
// and the flow's wait the remembered refusal is deleted, the tracker initialised and the AR
// scene loaded, without asking.
TEST_F(StartUpFlow, LaterLaunchWithPermissionGoesStraightToAr) {
  E().Prefs().SetInt("HasReadPrivacy", 1);
  E().Prefs().SetInt("DisablePermission", 1);
  Permissions().SetGranted(kCamera, true);
  Launch();
  EXPECT_FALSE(content->ActiveSelf());
  EXPECT_FALSE(bg->ActiveSelf());
  E().RunFrames(20);
  EXPECT_EQ(T().Count(engine::kinds::kPermissionCheck), 0u);
  E().Step();
  EXPECT_EQ(T().Count(engine::kinds::kPermissionCheck), 1u);
  EXPECT_EQ(Permissions().RequestCount(kCamera), 0);
  EXPECT_FALSE(E().Prefs().HasKey("DisablePermission"));
  EXPECT_TRUE(tracker->IsInitialized());
  EXPECT_EQ(E().ActiveSceneName(), "Scene/main_2018");
}

// A refusal is remembered: the next launch shows the notice without asking; the normal flow
// does not ask either; the quick flow asks again and, granted, goes on to the AR scene.
TEST_F(StartUpFlow, RefusalIsRememberedAndTheQuickFlowAsksAgain) {
  E().Prefs().SetInt("HasReadPrivacy", 1);
  Launch();
  E().RunFor(0.5f);
  EXPECT_EQ(Permissions().RequestCount(kCamera), 1);
  EXPECT_TRUE(notice->ActiveSelf());
  EXPECT_TRUE(Logged("未授权摄像头权限，返回"));
  EXPECT_EQ(E().Prefs().GetInt("DisablePermission"), 1);
  EXPECT_FALSE(LoadedArScene());

  Relaunch();
  E().RunFor(0.5f);
  EXPECT_EQ(Permissions().RequestCount(kCamera), 0);
  EXPECT_EQ(T().Count(engine::kinds::kPermissionCheck), 1u);
  EXPECT_TRUE(notice->ActiveSelf());
  control->GetAndroidPermission();
  E().RunFor(0.5f);
  EXPECT_EQ(Permissions().RequestCount(kCamera), 0);

  Permissions().SetUserAnswer(kCamera, PermissionAnswer::Granted);
  control->FastAndroidPermission();
  EXPECT_TRUE(Logged("快速授权"));
  E().RunFor(0.5f);
  EXPECT_EQ(Permissions().RequestCount(kCamera), 1);
  EXPECT_TRUE(LoadedArScene());
}

// Only granted counts: a should-ask answer to the request is a refusal.
TEST_F(StartUpFlow, OnlyGrantedCounts) {
  E().Prefs().SetInt("HasReadPrivacy", 1);
  Permissions().SetCheckAnswer(kCamera, PermissionAnswer::ShouldAsk);
  Permissions().SetUserAnswer(kCamera, PermissionAnswer::ShouldAsk);
  Launch();
  E().RunFor(0.5f);
  EXPECT_TRUE(notice->ActiveSelf());
  EXPECT_FALSE(tracker->IsInitialized());
}

// Declining deactivates the consent UI and stores nothing, so the next launch asks again;
// reading the agreement and going back leaves the button hidden.
TEST_F(StartUpFlow, DeclineAndReadTheAgreement) {
  Launch();
  EXPECT_EQ(PrivacyControl::Instance(), nullptr);  // before the first start
  E().Step();
  EXPECT_EQ(PrivacyControl::Instance(), control);
  EXPECT_TRUE(Logged("隐私权限初始化"));
  button->SetActive(true);
  control->HandleClickXieyiAndZhengce();
  EXPECT_TRUE(detail->ActiveSelf());
  EXPECT_FALSE(button->ActiveSelf());
  EXPECT_TRUE(Logged("浏览协议及政策"));
  control->HandleBack();
  EXPECT_FALSE(detail->ActiveSelf());
  EXPECT_FALSE(button->ActiveSelf());
  control->SetXieyiAndZhengceBtnVisible(true);
  EXPECT_TRUE(button->ActiveSelf());

  control->HandleCancel();
  EXPECT_TRUE(Logged("暂不使用"));
  EXPECT_FALSE(control->Object().ActiveSelf());
  E().RunFor(1);
  EXPECT_FALSE(E().Prefs().HasKey("HasReadPrivacy"));
  EXPECT_EQ(T().Count(engine::kinds::kPermissionCheck), 0u);
  Relaunch();
  EXPECT_TRUE(content->ActiveSelf());
}

// In the AR scene with consent stored, one frame after start the panel is hidden, the button
// shown, and the start-up picture removed 2 seconds after it is enabled; without consent the
// panel stays until the user agrees there.
TEST_F(StartUpFlow, ArSceneSettlesConsentAndRemovesThePicture) {
  E().Prefs().SetInt("HasReadPrivacy", 1);
  Launch("Scene/main_2018");
  E().Step();  // start
  EXPECT_FALSE(button->ActiveSelf());
  E().Step();  // one frame later
  EXPECT_TRUE(button->ActiveSelf());
  EXPECT_FALSE(content->ActiveSelf() || bg->ActiveSelf() || detail->ActiveSelf());
  engine::ObjectRef pic = picture;
  EXPECT_TRUE(picture->GetComponent<guide::BackgroundControl>()->Enabled());
  E().RunFor(1.9f);
  EXPECT_TRUE(pic);
  E().RunFor(0.2f);
  EXPECT_FALSE(pic);
  EXPECT_EQ(T().Count(engine::kinds::kPermissionCheck), 0u);

  Relaunch("Scene/main_2018");
  E().Prefs().DeleteKey("HasReadPrivacy");
  Relaunch("Scene/main_2018");
  E().RunFor(1);
  EXPECT_TRUE(content->ActiveSelf());
  EXPECT_FALSE(button->ActiveSelf());
  Permissions().SetGranted(kCamera, true);
  control->HandleConfirm();
  EXPECT_TRUE(button->ActiveSelf());
  EXPECT_TRUE(picture->GetComponent<guide::BackgroundControl>()->Enabled());
  E().RunFor(0.2f);
  EXPECT_EQ(T().Count(engine::kinds::kSceneLoad, "scene", "Scene/main_2018"), 2u);  // the launch, then the flow
}

}  // namespace
