#include "ar/Registration.h"

#include "ar/AppearAnimation.h"
#include "ar/CameraFly.h"
#include "ar/Diban.h"
#include "ar/KQDefaultTrackableEventHandler.h"
#include "ar/ModelAppear.h"
#include "ar/RotateByCamera.h"
#include "platform/scene/ComponentRegistry.h"

namespace guide {

void RegisterArComponents(engine::ComponentRegistry& registry) {
  using Handler = KQDefaultTrackableEventHandler;
  registry.Register<Handler>("KQDefaultTrackableEventHandler")
      .Field("plane", &Handler::plane)
      .Field("titleTF", &Handler::titleTF)
      .Field("ThisNameUI", &Handler::ThisNameUI)
      .Field("subGo", &Handler::subGo)
      .Field("parentOfThis", &Handler::parentOfThis)
      .Operation("OnTrackingFound", &Handler::OnTrackingFound)
      .Operation("OnTrackingLost", &Handler::OnTrackingLost)
      .Operation("InitlizeParents", &Handler::InitlizeParents)
      .Operation<bool>("IsActived", &Handler::IsActived);
  registry.Register<ModelAppear>("ModelAppear")
      .Field("trackableTF", &ModelAppear::trackableTF)
      .Field("scaling", &ModelAppear::scaling)
      .Operation("CallCameraHere", &ModelAppear::CallCameraHere)
      .Operation("StopTracking", &ModelAppear::StopTracking)
      .Operation<bool>("SetDibanVisible", &ModelAppear::SetDibanVisible);
  registry.Register<AppearAnimation>("AppearAnimation").Field("finalAngle", &AppearAnimation::finalAngle);
  registry.Register<RotateByCamera>("RotateByCamera").Field("mCameraTF", &RotateByCamera::mCameraTF);
  registry.Register<Diban>("Diban");
  registry.Register<CameraFly>("CameraFly")
      .Operation("FlyToViewPos", &CameraFly::FlyToViewPos)
      .Operation("OnUsingCompeleted", &CameraFly::OnUsingCompeleted)
      .Operation("OnStopCameraTween", &CameraFly::OnStopCameraTween);
}

}  // namespace guide
