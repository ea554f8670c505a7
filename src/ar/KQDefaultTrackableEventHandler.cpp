#include "ar/KQDefaultTrackableEventHandler.h"

#include <cmath>

#include "ar/ModelAppear.h"
#include "core/API.h"
#include "platform/scene/Camera.h"
#include "platform/scene/Engine.h"

namespace guide {

namespace {
// An empty reference is skipped, so a target without a plane or a label goes through the same
// paths.
void SetShown(const engine::ObjectRef& o, bool shown) {
  if (engine::SceneObject* obj = o.Get()) obj->SetActive(shown);
}
}  // namespace

void KQDefaultTrackableEventHandler::OnStart() {
  SetShown(plane, false);
  mTransform = &Object();
  // At least one slot is kept even for a periodCount of zero or less, since FilterJitter indexes
  // the vector and divides by its size.
  deltaDs.assign(static_cast<size_t>(periodCount > 0 ? periodCount : 1), 0.0f);
  mTrackable = Object().GetComponent<engine::ImageTarget>();
  if (engine::ImageTarget* t = mTrackable.Get()) t->RegisterTrackableEventHandler(*this, *this);
}

void KQDefaultTrackableEventHandler::OnDestroy() {
  if (engine::ImageTarget* t = mTrackable.Get()) t->UnregisterTrackableEventHandler(*this);
  // A target that goes away while in view is no longer in view.
  if (counted_) {
    counted_ = false;
    // The test keeps the shared count from going below zero if it was cleared while this target
    // was counted.
    if (API::TrackedCount > 0) --API::TrackedCount;
  }
}

void KQDefaultTrackableEventHandler::OnTrackableStateChanged(engine::TrackingStatus, engine::TrackingStatus status) {
  if (engine::IsFoundStatus(status)) {
    // counted_ makes the count follow targets and not messages: two found statuses in a row and
    // then a loss add 1, 0 and -1.
    if (!counted_) {
      counted_ = true;
      ++API::TrackedCount;
    }
    if (!isActived) {
      isActived = true;
      InitlizeParents();
    }
    OnTrackingFound();
  } else {
    if (counted_) {
      counted_ = false;
      if (API::TrackedCount > 0) --API::TrackedCount;
    }
    isActived = false;
    OnTrackingLost();
  }
}

// Switches the filter and, when on, makes the holder, without counting the target as tracked.
void KQDefaultTrackableEventHandler::IsActived(bool v) {
  isActived = v;
  if (v) InitlizeParents();
}

void KQDefaultTrackableEventHandler::InitlizeParents() {
  // The holder is made once and serves later finds too, so the title and the plane change parents
  // only once.
  if (parentOfModels) return;
  engine::Engine& e = GetEngine();
  engine::SceneObject* models = e.FindWithTag("ParentOfModels");
  if (!models) {
    // Without the tagged holder there is no target holder: the title and the plane stay on the
    // target and the filter does not run (it would move whatever parentOfThis was).
    parentOfThis.Reset();
    return;
  }
  parentOfModels = models;
  engine::SceneObject& target = Object();
  engine::SceneObject* holder = e.CreateObject(target.Name(), models);
  parentOfThis = holder;
  // The holder takes the target's pose before the children move in. They keep their world pose on
  // the move, so placing the holder afterwards would shift them.
  holder->SetPosition(target.Position());
  holder->SetEulerAngles(target.EulerAngles());
  holder->SetLocalScale(target.LocalScale());
  if (engine::SceneObject* t = titleTF.Get()) t->SetParent(holder, true);
  if (engine::SceneObject* p = plane.Get()) p->SetParent(holder, true);
}

void KQDefaultTrackableEventHandler::OnTrackingFound() {
  engine::SceneObject& target = Object();
  engine::LogInfo(target.Name() + " found");
  SetShown(plane, true);
  // FilterJitter measures the next movements from this pose.
  prePos = target.Position();
  preEular = target.EulerAngles();
  if (target.ActiveInHierarchy()) StartTask(DelaySetNameActive());
}

engine::Task KQDefaultTrackableEventHandler::DelaySetNameActive() {
  co_await engine::Wait(0.2f);
  // Every found notification starts one of these; a target lost in the meantime keeps its label
  // hidden (the lost steps hid it), else the label would flash for a frame until the per-frame
  // step hides it again behind the hidden plane.
  if (isActived) SetShown(ThisNameUI, true);
}

void KQDefaultTrackableEventHandler::OnTrackingLost() {
  SetShown(plane, false);
  // The selected model belongs to this target when their object names match; with API::OnTap set
  // the camera is not called.
  if (engine::SceneObject* model = API::SelObj.Get(); model && model->Name() == Object().Name() && !API::OnTap) {
    if (auto* appear = model->GetComponent<ModelAppear>()) appear->CallCameraHere();
  }
  if (engine::SceneObject* sub = subGo.Get()) GetEngine().Destroy(sub);
  SetShown(ThisNameUI, false);
  GetEngine().Messages().Broadcast(API::EVENT_STOP_Yanhua, subGo);
}

void KQDefaultTrackableEventHandler::Update() {
  engine::SceneObject* planeObj = plane.Get();
  engine::SceneObject* label = ThisNameUI.Get();
  // The label follows the plane: it shows in the first frame after a find at the latest.
  if (planeObj && planeObj->ActiveInHierarchy() && label && !label->ActiveInHierarchy()) {
    label->SetActive(true);
  } else if (planeObj && !planeObj->ActiveInHierarchy() && label && label->ActiveInHierarchy()) {
    label->SetActive(false);
  }
  if (!subGo && (!titleTF || !planeObj)) return;
  // The label is placed before the filter runs, so a move of the holder reaches the label in the
  // next Update.
  PlaceLabel();
  FilterJitter();
}

void KQDefaultTrackableEventHandler::PlaceLabel() {
  engine::SceneObject* label = ThisNameUI.Get();
  engine::SceneObject* title = titleTF.Get();
  if (!label || !label->ActiveSelf() || !title) return;
  const engine::Camera* camera = engine::Camera::Main();
  if (!camera) return;
  // While the filter holds the title still, the label's place is what it was: the same bits.
  const engine::Camera::ProjectionKey projection = camera->KeyOfProjection();
  // The label's own stamp is among the conditions so that a label moved by other code is placed
  // again.
  if (camera == placedBy_ && projection == placedWith_ && titleStamp_.Holds(*title) &&
      cameraStamp_.Holds(camera->Object()) && labelStamp_.Holds(*label)) {
    return;
  }
  const engine::Vector3 sp = camera->WorldToScreenPoint(title->Position());
  screenpos = {sp.x, sp.y};
  // The label holder lies on a screen-space overlay canvas: a world position is a screen point.
  label->SetPosition({screenpos.x + 10, screenpos.y, 0});
  placedBy_ = camera;
  placedWith_ = projection;
  titleStamp_.Take(*title);
  cameraStamp_.Take(camera->Object());
  // Taken after SetPosition; a stamp from before it would see this method's own move as a change
  // and defeat the shortcut.
  labelStamp_.Take(*label);
}

// Holds the holder still while the target only trembles. The distance is taken from the last
// accepted position, not from the last frame, so a slow drift adds up until it passes the
// threshold. Each full round of deltaDs sets the threshold anew from the average distance. With
// maxThresholdD at 2, distances of 1, 1, 2 and 2 average 1.5 and keep the threshold at 2; an
// average of 3 drops it to 0, and the holder follows every frame of the next round.
void KQDefaultTrackableEventHandler::FilterJitter() {
  engine::SceneObject* holder = parentOfThis.Get();
  engine::SceneObject* target = mTransform.Get();
  if (!isActived || !holder || !plane || !target || deltaDs.empty()) return;
  const engine::Vector3 p = target->Position();
  const float d = engine::Distance(prePos, p);
  deltaDs[static_cast<size_t>(index)] = d;
  totalDeltaD += d;
  ++index;
  if (index >= static_cast<int>(deltaDs.size())) {
    const float a = totalDeltaD / static_cast<float>(deltaDs.size());
    thresholdD = a >= maxThresholdD ? 0 : maxThresholdD;
    totalDeltaD = 0;
    index = 0;
  }
  // A threshold of 0 lets even a distance of 0 through. Returning here leaves the rotation alone
  // too, so a target that turns on the spot is held while the threshold is above 0.
  if (d < thresholdD) return;
  holder->SetPosition(p);
  prePos = p;
  const engine::Vector3 e = target->EulerAngles();
  const float r = (e - preEular).Magnitude();
  // preEular changes only when a turn is accepted, so small turns add up against it as small moves
  // do against prePos.
  if (r >= thresholdR) {
    holder->SetEulerAngles(e);
    preEular = e;
  }
}

}  // namespace guide
