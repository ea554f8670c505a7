#include "interaction/Registration.h"

#include "interaction/CameraFly.h"
#include "interaction/GestureLogic.h"
#include "interaction/KThirdPersonView.h"
#include "interaction/ViewModeControllor.h"
#include "platform/ComponentRegistry.h"

namespace guide {

void RegisterInteractionComponents(engine::ComponentRegistry& registry) {
  registry.Register<CameraFly>("CameraFly")
      .Operation("FlyToViewPos", &CameraFly::FlyToViewPos)
      .Operation("OnUsingCompeleted", &CameraFly::OnUsingCompeleted)
      .Operation("OnStopCameraTween", &CameraFly::OnStopCameraTween);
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
