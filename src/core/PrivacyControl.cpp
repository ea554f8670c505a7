/*
 * Leads the user from the consent panel through the camera permission to the AR scene. The
 * handlers show and hide the panels; both permission flows wait briefly in a task and then run
 * PermissionSteps, which loads the scene on a grant and shows the noPermission notice on a
 * refusal. Consent and refusal are kept in the preferences, so they outlive the scene.
 */
#include "core/PrivacyControl.h"

#include "platform/ar/ArTracker.h"
#include "platform/device/PermissionService.h"
#include "platform/scene/Engine.h"

namespace guide {

engine::Ref<PrivacyControl> PrivacyControl::_instance;

namespace {
// An empty reference is skipped, so a scene need not fill every panel field.
void SetShown(const engine::ObjectRef& o, bool shown) {
  if (engine::SceneObject* obj = o.Get()) obj->SetActive(shown);
}
bool InHome(const engine::Engine& e) { return e.ActiveSceneName() == "Home"; }
}  // namespace

void PrivacyControl::OnCreate() {
  HasReadPrivacy = GetEngine().Prefs().HasKey(kConsentKey);
  SetShown(content, !HasReadPrivacy);
  SetShown(bg, !HasReadPrivacy);
}

void PrivacyControl::OnStart() { StartTask(StartRoutine()); }

engine::Task PrivacyControl::StartRoutine() {
  engine::LogInfo("隐私权限初始化");
  _instance = this;
  if (InHome(GetEngine())) {
    // The AR scene follows the home page: its file is read while the user reads the consent.
    GetEngine().ReadSceneAhead(kArScene);
    co_await engine::Wait(0.1f);
    if (HasReadPrivacy) GetAndroidPermission();
  } else {
    co_await engine::NextFrame();
    if (HasReadPrivacy) {
      SetShown(bg, false);
      SetShown(content, false);
      SetShown(detail, false);
      SettleConsentHere();
    }
  }
}

// Reached outside Home only, either from StartRoutine with stored consent or from HandleConfirm
// with fresh consent.
void PrivacyControl::SettleConsentHere() {
  if (BackgroundControl* b = backgroundControl.Get()) b->SetEnabled(true);
  SetShown(rightBottomBtn, true);
}

void PrivacyControl::SetXieyiAndZhengceBtnVisible(bool visible) { SetShown(rightBottomBtn, visible); }

void PrivacyControl::HandleConfirm() {
  engine::LogInfo("同意");
  GetEngine().Prefs().SetInt(kConsentKey, 1);
  SetShown(bg, false);
  SetShown(content, false);
  SetShown(detail, false);
  if (!InHome(GetEngine())) SettleConsentHere();
  GetAndroidPermission();
}

// Stores nothing, so the next PrivacyControl created without the consent key shows the panel
// again.
void PrivacyControl::HandleCancel() {
  engine::LogInfo("暂不使用");
  Object().SetActive(false);
}

void PrivacyControl::HandleClickXieyiAndZhengce() {
  SetShown(detail, true);
  SetShown(rightBottomBtn, false);
  engine::LogInfo("浏览协议及政策");
}

void PrivacyControl::HandleBack() { SetShown(detail, false); }

void PrivacyControl::GetAndroidPermission() { StartTask(DelayGetAndroidPermission()); }

void PrivacyControl::FastAndroidPermission() {
  engine::LogInfo("快速授权");
  StartTask(DelayFastAndroidPermission());
}

engine::Task PrivacyControl::DelayGetAndroidPermission() {
  co_await engine::Wait(0.1f);
  PermissionSteps(false);
}

engine::Task PrivacyControl::DelayFastAndroidPermission() {
  co_await engine::Wait(0.1f);
  PermissionSteps(true);
}

void PrivacyControl::PermissionSteps(bool askAgain) {
  engine::Engine& e = GetEngine();
  engine::Preferences& prefs = e.Prefs();
  engine::PermissionService* permissions = e.Get<engine::PermissionService>();
  if (!permissions) {
    engine::LogError("no permission service: the camera permission cannot be checked");
    return;
  }
  bool granted = false;
  // Checking before asking lets a permission granted elsewhere clear an old refusal. If it is
  // missing and a refusal is stored, the ordinary flow skips the request and falls through to the
  // notice; askAgain requests it regardless.
  if (permissions->Check(kCameraPermission) == engine::PermissionAnswer::Granted) {
    prefs.DeleteKey(kRefusedKey);
    granted = true;
  } else if (askAgain || !prefs.HasKey(kRefusedKey)) {
    if (permissions->Request(kCameraPermission) == engine::PermissionAnswer::Granted) {
      engine::LogInfo("摄像头权限授权成功");
      granted = true;
    }
  }
  if (granted) {
    // The tracker is initialised before the AR scene is loaded. Its result is dropped and a
    // missing tracker only logs a warning, so the scene loads in either case.
    if (engine::ArTracker* tracker = e.Get<engine::ArTracker>()) {
      (void)tracker->Initialize();
    } else {
      engine::LogWarning("no AR tracker to initialise");
    }
    e.LoadScene(kArScene);
    return;
  }
  engine::LogInfo("未授权摄像头权限，返回");
  // From now on GetAndroidPermission shows the notice without a request, until the permission is
  // found granted.
  prefs.SetInt(kRefusedKey, 1);
  SetShown(noPermission, true);
}

}  // namespace guide
