// The tracking handler of one image target: turns the target's status changes into what the
// user sees, and keeps the target's title and plane still while the tracked pose trembles.
//
// While the target is found its plane is shown and its name label sits 10 pixels right of the
// title's screen point (placed again only when something it follows has moved); while it is
// lost both are hidden. Each found notification also shows the label 0.2 seconds later, if the
// target is still found then (a loss within that time keeps it hidden). At the first find the
// title and the plane move under a target holder of their own (a child of the models holder
// tagged "ParentOfModels"), which a jitter filter moves to the target's pose only when the
// target has moved or turned far enough.
// API::TrackedCount counts the targets in view: each handler adds one while its target counts
// as found and takes it back when the target is lost or the handler goes away (a change
// between two found or two lost statuses moves nothing). Losing the target of the model in
// view, outside the tap window, hands the model to the model view.
//
// KQARController adds one to every image target when the AR tracker starts and links its
// plane, title and label; the handler ends with its target object. The per-frame steps
// allocate nothing.
#pragma once

#include <vector>

#include "platform/ar/ImageTarget.h"
#include "platform/base/Ref.h"
#include "platform/base/Vector.h"
#include "platform/scene/Camera.h"
#include "platform/scene/Component.h"
#include "platform/scene/PoseStamp.h"
#include "platform/scene/Task.h"

namespace guide {

class KQDefaultTrackableEventHandler : public engine::Component, public engine::TrackableEventHandler {
 public:
  engine::ObjectRef plane;
  engine::ObjectRef titleTF;
  engine::ObjectRef ThisNameUI;
  engine::ObjectRef subGo;
  engine::ObjectRef parentOfThis;
  engine::ObjectRef parentOfModels;
  engine::Ref<engine::ImageTarget> mTrackable;
  engine::ObjectRef mTransform;

  float maxThresholdD = 25;
  float thresholdD = 10;
  float thresholdR = 7;
  int periodCount = 5;
  std::vector<float> deltaDs;
  float totalDeltaD = 0;
  int index = 0;
  engine::Vector3 prePos;
  engine::Vector3 preEular;
  engine::Vector2 screenpos;

  void OnTrackableStateChanged(engine::TrackingStatus previous, engine::TrackingStatus status) final;

  bool IsActived() const { return isActived; }
  void IsActived(bool v);

  virtual void OnTrackingFound();
  virtual void OnTrackingLost();
  void InitlizeParents();
  engine::Task DelaySetNameActive();

 protected:
  void OnStart() override;
  void Update() override;
  void OnDestroy() override;

  bool isActived = false;

 private:
  void PlaceLabel();
  void FilterJitter();
  // Whether this handler's target is counted in API::TrackedCount.
  bool counted_ = false;
  // What the label was last placed from: while the title, the camera and the label and their
  // parents keep their poses and the camera its projection, the label stays where it is.
  const engine::Camera* placedBy_ = nullptr;
  engine::Camera::ProjectionKey placedWith_;
  engine::PoseStamp titleStamp_;
  engine::PoseStamp cameraStamp_;
  engine::PoseStamp labelStamp_;
};

}  // namespace guide
