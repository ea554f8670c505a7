/*
 * Describes the interaction components to a component registry, so that text names lead to C++
 * members. Register gives the type its name, and the chained calls add what can be reached on it:
 * Field binds a data member, Setter routes a value through a function, Operation binds a method.
 * The function keeps no state and writes only to the registry it is handed.
 */
#include "interaction/Registration.h"

#include "interaction/CameraFly.h"
#include "interaction/GestureLogic.h"
#include "interaction/GesturesLogin.h"
#include "interaction/KThirdPersonView.h"
#include "interaction/ViewModeControllor.h"
#include "platform/ComponentRegistry.h"
#include "ui/UIControl.h"

namespace guide {

// The compiler checks the member pointers but not the strings. After a C++ rename the string has
// to stay as scene files spell it, odd spellings such as OnUsingCompeleted included.
void RegisterInteractionComponents(engine::ComponentRegistry& registry) {
  registry.Register<CameraFly>("CameraFly")
      .Operation("FlyToViewPos", &CameraFly::FlyToViewPos)
      .Operation("OnUsingCompeleted", &CameraFly::OnUsingCompeleted)
      .Operation("OnStopCameraTween", &CameraFly::OnStopCameraTween);
  // MainCamera goes through SetMainCamera instead of a direct write, so whatever that method does
  // also happens when the value is set by name.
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
  // SetTrackable and ShowUIPanel are registered with bool as their argument type; the other
  // operations here name none.
  registry.Register<GesturesLogin>("GesturesLogin")
      .Field("closeModelViewButton", &GesturesLogin::closeModelViewButton)
      .Field("UIList", &GesturesLogin::UIList)
      .Field("Model_Image", &GesturesLogin::Model_Image)
      .Field("audioSource", &GesturesLogin::audioSource)
      .Field("uiControl", &GesturesLogin::uiControl)
      .Field("loadingUI", &GesturesLogin::loadingUI)
      .Field("sceneNames", &GesturesLogin::sceneNames)
      .Operation("OnTapTitle", &GesturesLogin::OnTapTitle)
      .Operation("CreateSceneObject", &GesturesLogin::CreateSceneObject)
      .Operation("OnCreateSceneObject", &GesturesLogin::OnCreateSceneObject)
      .Operation("OnCreateImage", &GesturesLogin::OnCreateImage)
      .Operation("OnCloseModelview", &GesturesLogin::OnCloseModelview)
      .Operation<bool>("SetTrackable", &GesturesLogin::SetTrackable)
      .Operation<bool>("ShowUIPanel", &GesturesLogin::ShowUIPanel);
  registry.Register<GestureLogic>("GestureLogic").Field("ThirdPersonView", &GestureLogic::ThirdPersonView);
  // The mode field is an enum class, which text or a number does not convert to implicitly, so
  // reading it needs a decoder for that type.
  registry.Register<ViewModeControllor>("ViewModeControllor")
      .Field("FlyMode", &ViewModeControllor::FlyMode)
      .Field("WalkMode", &ViewModeControllor::WalkMode)
      .Field("FlyCamTF", &ViewModeControllor::FlyCamTF)
      .Field("WalkCamTF", &ViewModeControllor::WalkCamTF)
      .Field("displayStr", &ViewModeControllor::displayStr)
      .Field("mode", &ViewModeControllor::mode);
}

}  // namespace guide
