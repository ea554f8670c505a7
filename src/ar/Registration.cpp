/*
 * Describes each component type to the registry by a string name and by pointers to its public
 * members, listed as Field, State or Operation. The chained calls add to the entry that Register
 * has just returned, so every member must follow its own type. Renaming a member in its class
 * breaks the build here, while the strings are not checked by the compiler.
 */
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
  // IsActived is both a getter and a setter, so its address alone is ambiguous; the explicit bool
  // in State and in Operation settles which of the two is meant.
  registry.Register<Handler>("KQDefaultTrackableEventHandler")
      .Field("plane", &Handler::plane)
      .Field("titleTF", &Handler::titleTF)
      .Field("ThisNameUI", &Handler::ThisNameUI)
      .Field("subGo", &Handler::subGo)
      .Field("parentOfThis", &Handler::parentOfThis)
      .State("parentOfModels", &Handler::parentOfModels)
      .State("mTrackable", &Handler::mTrackable)
      .State<bool>("IsActived", &Handler::IsActived)
      .State("maxThresholdD", &Handler::maxThresholdD)
      .State("thresholdD", &Handler::thresholdD)
      .State("thresholdR", &Handler::thresholdR)
      .State("periodCount", &Handler::periodCount)
      .State("deltaDs", &Handler::deltaDs)
      .State("totalDeltaD", &Handler::totalDeltaD)
      .State("index", &Handler::index)
      .State("prePos", &Handler::prePos)
      .State("preEular", &Handler::preEular)
      .State("screenpos", &Handler::screenpos)
      .Operation("OnTrackingFound", &Handler::OnTrackingFound)
      .Operation("OnTrackingLost", &Handler::OnTrackingLost)
      .Operation("InitlizeParents", &Handler::InitlizeParents)
      .Operation<bool>("IsActived", &Handler::IsActived);
  registry.Register<ModelAppear>("ModelAppear")
      .Field("trackableTF", &ModelAppear::trackableTF)
      .Field("scaling", &ModelAppear::scaling)
      .State("diban", &ModelAppear::diban)
      .Operation("CallCameraHere", &ModelAppear::CallCameraHere)
      .Operation("StopTracking", &ModelAppear::StopTracking)
      .Operation<bool>("SetDibanVisible", &ModelAppear::SetDibanVisible);
  // The names AppearAnimation, RotateByCamera and Diban also stand as strings in
  // LoadAsset::ModelTypes, the set of types handed over when a pack is opened. Change a name in
  // both places, or the two lists no longer agree.
  registry.Register<AppearAnimation>("AppearAnimation").Field("finalAngle", &AppearAnimation::finalAngle);
  registry.Register<RotateByCamera>("RotateByCamera").Field("mCameraTF", &RotateByCamera::mCameraTF);
  registry.Register<Diban>("Diban");
  registry.Register<CameraFly>("CameraFly")
      .State("originPos", &CameraFly::originPos)
      .State("originEuler", &CameraFly::originEuler)
      .State("flying", &CameraFly::flying)
      .State("finished", &CameraFly::finished)
      .State("lastCameraPos", &CameraFly::lastCameraPos)
      .State("lastCameraRot", &CameraFly::lastCameraRot)
      .Operation("FlyToViewPos", &CameraFly::FlyToViewPos)
      .Operation("OnUsingCompeleted", &CameraFly::OnUsingCompeleted)
      .Operation("OnStopCameraTween", &CameraFly::OnStopCameraTween);
}

}  // namespace guide
