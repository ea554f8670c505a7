// ViewModeControllor: an on-screen button that switches a free-look scene between its fly rig
// and its walk rig, carrying the camera's ground position, yaw and pitch across.
//
// At its start the fly rig is shown and the walk rig hidden; each press of the button (drawn
// every frame with the immediate-mode GUI at x 10, y 10, 80 by 48, labelled displayStr) shows
// the other rig. It must not sit on either rig, which it hides in turn. Placed in an authored
// free-look scene; its rigs and cameras are set there.
#pragma once

#include <string>

#include "platform/base/Ref.h"
#include "platform/scene/Component.h"
#include "platform/scene/ComponentRegistry.h"

namespace guide {

class ViewModeControllor : public engine::Component {
 public:
  enum class ViewMode { FLY = 0, WALK = 1 };

  engine::ObjectRef FlyMode;
  engine::ObjectRef WalkMode;
  engine::ObjectRef FlyCamTF;
  engine::ObjectRef WalkCamTF;
  std::string displayStr = "模式切换";
  ViewMode mode = ViewMode::FLY;

  // What a press of the button does.
  void SwitchMode();

 protected:
  void OnStart() override;
  void OnGui() override;
};

}  // namespace guide

template <>
struct engine::FieldCodec<guide::ViewModeControllor::ViewMode> {
  static guide::ViewModeControllor::ViewMode Decode(const Value& v, LoadContext& ctx);
};
