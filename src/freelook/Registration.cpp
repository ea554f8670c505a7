/*
 * Binds the free-look classes to the names that scene files use for them. CameraViewMode and mode
 * are enums, so their values are decoded by the FieldCodec specialisations that belong to those
 * classes and accept a name or a number.
 */
#include "freelook/Registration.h"

#include "freelook/GestureLogic.h"
#include "freelook/KThirdPersonView.h"
#include "freelook/ViewModeControllor.h"
#include "platform/scene/ComponentRegistry.h"

namespace guide {

void RegisterFreeLookComponents(engine::ComponentRegistry& registry) {
  // MainCamera goes through a setter and has no readable counterpart; a camera set before OnStart
  // is kept there instead of the scene's main one. Runtime state such as preDx or flag_fly is left
  // out and starts from its defaults.
  registry.Register<KThirdPersonView>("KThirdPersonView")
      .Field("CameraViewMode", &KThirdPersonView::CameraViewMode)
      .Field("OriginalHeight", &KThirdPersonView::OriginalHeight)
      .Field("ZoomSpeed", &KThirdPersonView::ZoomSpeed)
      .Field("MovingSpeed", &KThirdPersonView::MovingSpeed)
      .Field("sensitivityX", &KThirdPersonView::sensitivityX)
      .Field("sensitivityY", &KThirdPersonView::sensitivityY)
      .Setter<engine::Ref<engine::Camera>>(
          "MainCamera", [](KThirdPersonView& k, engine::Ref<engine::Camera> c) { k.SetMainCamera(c); })
      .Operation("CameraSelfRotate", &KThirdPersonView::CameraSelfRotate);
  registry.Register<GestureLogic>("GestureLogic").Field("ThirdPersonView", &GestureLogic::ThirdPersonView);
  registry.Register<ViewModeControllor>("ViewModeControllor")
      .Field("FlyMode", &ViewModeControllor::FlyMode)
      .Field("WalkMode", &ViewModeControllor::WalkMode)
      .Field("FlyCamTF", &ViewModeControllor::FlyCamTF)
      .Field("WalkCamTF", &ViewModeControllor::WalkCamTF)
      .Field("displayStr", &ViewModeControllor::displayStr)
      .Field("mode", &ViewModeControllor::mode);
}

}  // namespace guide
