#include "ui/GesturesLogin.h"

#include <algorithm>

#include "ar/KQARController.h"
#include "ar/ModelAppear.h"
#include "core/API.h"
#include "core/Messages.h"
#include "platform/ar/ImageTarget.h"
#include "platform/base/Log.h"
#include "platform/input/GestureRecognizer.h"
#include "platform/scene/Engine.h"
#include "ui/UIControl.h"

namespace guide {

namespace {
void SetShown(const engine::ObjectRef& o, bool shown) {
  if (engine::SceneObject* obj = o.Get()) obj->SetActive(shown);
}

engine::ArTracker* Tracker() {
  engine::Engine* e = engine::Engine::Current();
  return e ? e->Get<engine::ArTracker>() : nullptr;
}
}  // namespace

// ---- the object tracker link -------------------------------------------------------------------

bool ObjectTrackerLink::Find() {
  // Only the answer is stored, not the pointer; a later call can turn found_ back to false.
  engine::ArTracker* t = Tracker();
  found_ = t && t->GetObjectTracker();
  return found_;
}

engine::ArTracker::ObjectTracker* ObjectTrackerLink::Get() const {
  if (!found_) return nullptr;
  engine::ArTracker* t = Tracker();
  return t ? t->GetObjectTracker() : nullptr;
}

// ---- start-up ------------------------------------------------------------------------------------

void GesturesLogin::OnCreate() {
  if (auto* gestures = GetEngine().Get<engine::GestureRecognizer>()) gestures->Listen(*this);
}

void GesturesLogin::OnStart() { StartTask(SetUp()); }

engine::Task GesturesLogin::SetUp() {
  co_await engine::Wait(1.0f);
  API::LoadModel_NameDic();  // fills API::Model_NameDic in place
  tracker.Find();
}

// ---- the tap window ------------------------------------------------------------------------------

engine::Task GesturesLogin::DelaySetOnTapState() {
  API::OnTap = true;
  co_await engine::Wait(1.0f);
  API::OnTap = false;
}

// Stopping the old task first keeps its pending reset from cutting the new window short: taps at 0
// s and 0.6 s leave API::OnTap true until 1.6 s, not 1.0 s.
void GesturesLogin::RestartTapWindow() {
  // Only the window's own task restarts: the set-up task goes on.
  StopTask(tapWindow_);
  tapWindow_ = StartTask(DelaySetOnTapState());
}

// ---- selecting a spot ----------------------------------------------------------------------------

void GesturesLogin::OnTap(const engine::TapGesture& gesture) {
  if (engine::AudioSource* click = audioSource.Get()) click->Play();
  // A tap on the UI (a control, a panel) is the UI's: the gesture recogniser's ray cast sees
  // only the scene, so a tap on a list entry would also select the spot whose plane lies
  // behind the list (in list mode the planes stay where tracking stopped).
  if (API::IsPointerOverUIObject()) return;
  engine::SceneObject* selected = gesture.selection.Get();
  if (!selected) {
    if (engine::ArTracker* t = Tracker()) t->GetCameraDevice().SetFocusMode(engine::FocusMode::Normal);
    return;
  }
  const std::string name = selected->Name();
  engine::LogInfo("gesture: " + name);
  RestartTapWindow();
  const size_t at = name.find(kPlaneSuffix);
  if (at == std::string::npos) return;
  const std::string key = name.substr(0, at);
  API::SelKey = key;
  engine::LogInfo("ImageTarget/" + key);
  SelectSpot();
}

// The object's whole name is the key here, with no suffix to cut. The window restarts even when no
// object is given.
void GesturesLogin::OnTapTitle(engine::SceneObject* go) {
  RestartTapWindow();
  if (!go) return;
  API::SelKey = go->Name();
  SelectSpot();
}

void GesturesLogin::SelectSpot() {
  const std::string key = API::SelKey.value_or("");
  // No target of that key: the selection goes on without one (the model then stays where it
  // is made instead of following a target).
  API::SelTrackableTF = GetEngine().Find("ImageTarget/" + key);
  // WebPlay and UIControl's listener for the broadcast below read API::SelKey themselves, so the
  // key has to be stored before SelectSpot runs.
  if (UIControl* ui = uiControl.Get()) ui->WebPlay();
  RequestImage(key);
  GetEngine().Messages().Broadcast(messages::kCheckIsPlayAudioInfo);
  ShowUIPanel(true);
}

void GesturesLogin::RequestImage(const std::string& key) {
  engine::Ref<GesturesLogin> self(this);
  API::LoadAssetsBundleImage(API::PathURL + API::assetsType_image + key + "_image" + API::extend,
                             [self](engine::SpritePtr sprite) {
                               if (GesturesLogin* g = self.Get()) g->OnCreateImage(std::move(sprite));
                             });
}

void GesturesLogin::OnCreateImage(engine::SpritePtr spr) {
  engine::UIImage* image = Model_Image.Get();
  if (!image) return;
  image->Object().SetActive(true);
  // Must be worked out before the sprite is moved away below; a null sprite takes the wider scale.
  const bool narrow = spr && (spr->name.find("xiangyanghongzhuangyuan") != std::string::npos ||
                              spr->name.find("yuanlinbolanhui") != std::string::npos);
  image->SetSprite(std::move(spr));
  image->SetNativeSize();
  // The scale acts on the native size set just before: 1000 by 500 shows as 850 by 325 when
  // narrow, otherwise as 900 by 400.
  image->Object().SetLocalScale(narrow ? engine::Vector3{0.85f, 0.65f, 1} : engine::Vector3{0.9f, 0.8f, 1});
}

// ---- single view and tracking --------------------------------------------------------------------

void GesturesLogin::ShowUIPanel(bool visible) {
  API::isSingleView = visible;
  for (const engine::ObjectRef& o : UIList) SetShown(o, visible);
  SetShown(closeModelViewButton, visible);
  SetTrackable(!visible);
}

// Switches the image targets and the spot names in either case, and the object tracker only once
// it is known. UIControl also calls this when the list opens or closes.
void GesturesLogin::SetTrackable(bool isTrackable) {
  for (engine::ImageTarget* target : GetEngine().FindComponents<engine::ImageTarget>(true)) {
    target->SetEnabled(isTrackable);
  }
  SetShown(sceneNames, isTrackable);
  // Before the set-up task has found the object tracker there is nothing to start or stop.
  if (engine::ArTracker::ObjectTracker* t = tracker.Get()) {
    if (isTrackable) {
      t->Start();
    } else {
      t->Stop();
    }
  }
}

// Drops the key but not the model: UIControl::OnBackBtn destroys API::SelObj itself before it
// comes here. The broadcast makes UIControl clear name and picture and stop the narration.
void GesturesLogin::OnCloseModelview() {
  ShowUIPanel(false);
  API::SelKey.reset();
  API::isModelview = false;
  GetEngine().Messages().Broadcast(messages::kClearName);
}

// ---- the model -----------------------------------------------------------------------------------

void GesturesLogin::CreateSceneObject(const std::string& assetName) {
  if (API::SelObj && API::SelKey == assetName) return;  // the model is there already
  SetShown(loadingUI, true);
  engine::Ref<GesturesLogin> self(this);
  API::LoadAssetsBundleModel(
      assetName, API::PathURL + API::assetsType_mould + assetName + API::extend,
      [self](engine::ObjectRef go) {
        if (GesturesLogin* g = self.Get()) {
          g->OnCreateSceneObject(go.Get());
          return;
        }
        // Nobody takes the model: the gate must not stay shut, nor the model stand unowned.
        API::loading = false;
        if (engine::SceneObject* model = go.Get()) model->GetEngine().Destroy(model);
      },
      [self](const std::string& why) {
        if (GesturesLogin* g = self.Get()) g->OnModelFailed(why);
      });
}

void GesturesLogin::OnModelFailed(const std::string& why) {
  // LoadAsset has cleared API::loading and logged the cause; the user may try again or go back.
  engine::LogWarning("model not shown: " + why);
  SetShown(loadingUI, false);
  // The model control asked for this model: it is ready to ask again.
  if (UIControl* ui = uiControl.Get()) ui->isModelActive = false;
}

// The gate and the indicator are reset before the null check, so a load that delivers no object
// still ends the loading state.
void GesturesLogin::OnCreateSceneObject(engine::SceneObject* go) {
  API::loading = false;
  SetShown(loadingUI, false);
  if (!go) return;
  for (const engine::ObjectRef& o : UIList) SetShown(o, true);
  API::SelObj = go;
  go->SetPosition({0, 0, 0});
  auto* appear = go->AddComponent<ModelAppear>();
  // The target was looked up at selection time and may be none.
  appear->trackableTF = API::SelTrackableTF;
  RequestImage(go->Name());
  SetShown(closeModelViewButton, true);
  SetTrackable(false);
}

// ---- the drag ------------------------------------------------------------------------------------

void GesturesLogin::OnDrag(const engine::DragGesture& gesture) {
  if (gesture.fingers.Empty()) return;
  const engine::GestureFinger& finger = gesture.fingers[0];
  if (gesture.phase == engine::GesturePhase::Started) {
    // The drag belongs to the finger that began it; updates led by another index are ignored. A
    // drag begun over the UI counts as a UI drag until it ends, wherever the finger goes.
    dragFingerIndex = finger.index;
    if (API::IsPointerOverUIObject()) isDragOn2D = true;
  }
  if (finger.index == dragFingerIndex && gesture.phase == engine::GesturePhase::Updated) {
    if (isDragOn2D) {
      const engine::SceneObject* selected = gesture.selection.Get();
      engine::LogInfo(">>>>  " + (selected ? selected->Name() : std::string()));
      return;
    }
    engine::SceneObject* model = API::SelObj.Get();
    if (model && API::isModelview && !API::lockCamera) {
      const engine::Vector2 d = gesture.deltaMove;
      const float t = GetEngine().DeltaTime();
      // Moves below 1 are ignored as jitter. A move of 4 in a 0.02 s frame turns the model by 4 *
      // -25 * 0.02 = -2.
      if (d.x >= 1 || d.x <= -1) model->Rotate(engine::Vector3::Up(), d.x * -25 * t);
      const engine::Vector3 s = model->LocalScale();
      if (d.y >= 5 && s.x < 1.3f) {
        model->SetLocalScale({s.x + 5 * t, s.y + 5 * t, s.z + 5 * t});
      } else if (d.y <= -5 && s.x > 0.8f) {
        // Down to the bound at most: a long frame would otherwise carry the scale below zero.
        const float step = std::min(5 * t, s.x - 0.8f);
        // The axes shrink by one common step, measured on x: at 0.85 with a 0.02 s frame, 5 * t is
        // 0.1 but the step is 0.05, which lands on 0.8.
        model->SetLocalScale({s.x - step, s.y - step, s.z - step});
      }
    }
  }
  if (gesture.phase == engine::GesturePhase::Ended) isDragOn2D = false;
}

}  // namespace guide
