// GesturesLogin: turns the touches of the AR scene into selections of scenic spots, asks for a
// spot's model and places it, and turns and scales that model with a drag in the model view.
//
// A tap on a plane object (key + kPlaneSuffix), or OnTapTitle with an object named by the key,
// selects the spot: API::SelKey and API::SelTrackableTF are set, the panorama opens through the
// UI controller, the spot's picture is fetched, "CheckIsPlayAudioInfo" is broadcast and the
// single-view controls show while AR tracking goes off. Each tap on an object restarts the
// one-second tap window (API::OnTap). One second after its start it fills the catalogue and
// learns the AR tracker's object tracker.
//
// It is not the UI controller (UIControl drives the panels and the back handling) and holds no
// state of the selection of its own: that is API's. One per AR scene, placed by the authored
// scene on the object the gesture recogniser reports to; it listens to the recogniser from its
// creation until it is destroyed.
#pragma once

#include <string>
#include <vector>

#include "platform/ar/ArTracker.h"
#include "platform/audio/AudioSource.h"
#include "platform/base/Ref.h"
#include "platform/input/Gestures.h"
#include "platform/scene/Component.h"
#include "platform/scene/Sprite.h"
#include "platform/scene/Task.h"
#include "platform/ui/UIImage.h"

namespace guide {

class UIControl;

// The AR tracker's object tracker as the set-up task found it. It is reached through the
// engine's tracker service at every use, so a tracker replaced meanwhile is never used stale;
// before the lookup (and without a tracker) it reads as none.
class ObjectTrackerLink {
 public:
  // Looks the object tracker up now; false when there is none yet.
  bool Find();
  engine::ArTracker::ObjectTracker* Get() const;
  explicit operator bool() const { return Get() != nullptr; }

 private:
  bool found_ = false;
};

class GesturesLogin : public engine::Component, public engine::GestureListener {
 public:
  engine::ObjectRef closeModelViewButton;
  std::vector<engine::ObjectRef> UIList;
  engine::Ref<engine::UIImage> Model_Image;
  engine::Ref<engine::AudioSource> audioSource;
  engine::Ref<UIControl> uiControl;
  bool isDragOn2D = false;
  engine::ObjectRef loadingUI;
  engine::ObjectRef sceneNames;
  ObjectTrackerLink tracker;
  int dragFingerIndex = -1;

  // Gestures.
  void OnTap(const engine::TapGesture& gesture) override;
  void OnDrag(const engine::DragGesture& gesture) override;

  // Scene controls and the other components.
  void OnTapTitle(engine::SceneObject* go);
  void CreateSceneObject(const std::string& assetName);
  void OnCreateSceneObject(engine::SceneObject* go);
  void OnCreateImage(engine::SpritePtr spr);
  void OnCloseModelview();
  void SetTrackable(bool isTrackable);
  void ShowUIPanel(bool visible);

  // The tap window: API::OnTap is true for one second from its start.
  engine::Task DelaySetOnTapState();

 protected:
  void OnCreate() override;
  void OnStart() override;

 private:
  engine::Task SetUp();
  void RestartTapWindow();
  // The shared tail of OnTap and OnTapTitle, once API::SelKey is set.
  void SelectSpot();
  // A model fetch that ended without a model: the loading indicator goes.
  void OnModelFailed(const std::string& why);
  // The picture of a scenic spot key ("qingxiushan" -> .../image/qingxiushan_image.kq).
  void RequestImage(const std::string& key);

  engine::TaskHandle tapWindow_;
};

}  // namespace guide
