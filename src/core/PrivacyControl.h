// The consent panel and the camera permission flow of the start scene "Home"; in the AR scene
// it also offers the button that opens the agreement and policy again and removes the start-up
// picture once consent is settled.
//
// Consent is the preference key "HasReadPrivacy" (only its presence counts); a refused camera
// permission is remembered as "DisablePermission" = 1 and deleted whenever the permission is
// found granted. With consent and permission it initialises the AR tracker and loads
// "Scene/main_2018". Instance() is the PrivacyControl whose start ran last. Made by the scene
// files, one per scene that has the consent panel.
#pragma once

#include "core/BackgroundControl.h"
#include "platform/base/Ref.h"
#include "platform/scene/Component.h"
#include "platform/scene/Task.h"

namespace guide {

class PrivacyControl : public engine::Component {
 public:
  static constexpr const char* kConsentKey = "HasReadPrivacy";
  static constexpr const char* kRefusedKey = "DisablePermission";
  static constexpr const char* kCameraPermission = "android.permission.CAMERA";
  static constexpr const char* kArScene = "Scene/main_2018";

  engine::Ref<BackgroundControl> backgroundControl;
  engine::ObjectRef bg;
  engine::ObjectRef content;
  engine::ObjectRef detail;
  engine::ObjectRef rightBottomBtn;
  engine::ObjectRef noPermission;

  // Nothing before the first PrivacyControl has started.
  static PrivacyControl* Instance() { return _instance.Get(); }

  void SetXieyiAndZhengceBtnVisible(bool visible);
  void HandleConfirm();
  void HandleCancel();
  void HandleClickXieyiAndZhengce();
  void HandleBack();
  void GetAndroidPermission();
  void FastAndroidPermission();

  bool ReadPrivacy() const { return HasReadPrivacy; }

 protected:
  void OnCreate() override;
  void OnStart() override;

 private:
  engine::Task StartRoutine();
  engine::Task DelayGetAndroidPermission();
  engine::Task DelayFastAndroidPermission();
  // The common steps of both flows; `askAgain` skips the remembered refusal.
  void PermissionSteps(bool askAgain);
  void SettleConsentHere();

  bool HasReadPrivacy = false;
  static engine::Ref<PrivacyControl> _instance;
};

}  // namespace guide
