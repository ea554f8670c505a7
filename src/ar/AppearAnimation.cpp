#include "ar/AppearAnimation.h"

#include "platform/scene/Engine.h"

namespace guide {

void AppearAnimation::OnEnable() {
  rotate = true;
  angle = 0;
  // The first enabling comes before the start, which takes the object and its z angle.
  if (engine::SceneObject* o = mTransform.Get()) o->SetLocalEulerAngles({0, 180, rotate_z});
}

void AppearAnimation::OnStart() {
  mTransform = &Object();
  rotate_z = Object().LocalEulerAngles().z;
}

void AppearAnimation::PhysicsStep() {
  engine::SceneObject* o = mTransform.Get();
  if (!rotate || !o) return;
  angle += GetEngine().FixedDeltaTime() * 180;
  o->SetLocalEulerAngles({angle, o->LocalEulerAngles().y, rotate_z});
  if (o->LocalEulerAngles().x >= finalAngle) {
    o->SetLocalEulerAngles({finalAngle, o->LocalEulerAngles().y, rotate_z});
    rotate = false;
  }
}

}  // namespace guide
