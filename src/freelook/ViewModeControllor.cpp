/*
 * Switches between a flying and a walking rig with an on-screen button. SwitchMode copies the pose
 * from the active rig to the other before it changes which one is active, so the view carries
 * over.
 */
#include "freelook/ViewModeControllor.h"

#include "freelook/EnumField.h"
#include "platform/scene/Engine.h"
#include "platform/scene/SceneObject.h"
#include "platform/ui/Gui.h"

namespace guide {

void ViewModeControllor::OnStart() {
  if (WalkMode) WalkMode->SetActive(false);
  if (FlyMode) FlyMode->SetActive(true);
}

void ViewModeControllor::OnGui() {
  engine::Gui* gui = GetEngine().Get<engine::Gui>();
  // The same call draws the button and reports its click.
  if (gui && gui->Button({10, 10, 80, 48}, displayStr)) SwitchMode();
}

void ViewModeControllor::SwitchMode() {
  engine::SceneObject* fly = FlyMode.Get();
  engine::SceneObject* walk = WalkMode.Get();
  engine::SceneObject* flyCam = FlyCamTF.Get();
  engine::SceneObject* walkCam = WalkCamTF.Get();
  // All four objects are needed; if one is missing, neither the poses nor mode change.
  if (!fly || !walk || !flyCam || !walkCam) return;
  if (mode == ViewMode::FLY) {
    const engine::Vector3 p = flyCam->Position();
    const engine::Vector3 e = flyCam->EulerAngles();
    // Walking keeps its own height. From a fly pose at (5, 30, 7) with pitch 40 and yaw 90, the
    // walker goes to x 5, z 7 and yaw 90, and its camera alone takes the pitch.
    walk->SetPosition({p.x, walk->Position().y, p.z});
    walk->SetEulerAngles({0, e.y, 0});
    walkCam->SetLocalEulerAngles({e.x, 0, 0});
    mode = ViewMode::WALK;
    fly->SetActive(false);
    walk->SetActive(true);
  } else {
    const engine::Vector3 p = walk->Position();
    // Flight resumes at the walking camera's height, not at the earlier flying height.
    flyCam->SetPosition({p.x, walkCam->Position().y, p.z});
    flyCam->SetEulerAngles({walkCam->LocalEulerAngles().x, walk->EulerAngles().y, 0});
    mode = ViewMode::FLY;
    walk->SetActive(false);
    fly->SetActive(true);
  }
}

}  // namespace guide

guide::ViewModeControllor::ViewMode engine::FieldCodec<guide::ViewModeControllor::ViewMode>::Decode(const Value& v,
                                                                                                    LoadContext& ctx) {
  using M = guide::ViewModeControllor::ViewMode;
  static const std::pair<std::string_view, M> kNames[] = {{"FLY", M::FLY}, {"WALK", M::WALK}};
  return guide::DecodeEnum(v, ctx, kNames);
}
