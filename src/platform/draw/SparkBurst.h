// A burst of sparks, the fireworks of the AR scene: one shower per child of its object, each
// flying out along its child's turn from the object's place, growing to `reach`, falling and
// fading over `period` seconds and starting again; each shower starts `stagger` seconds after
// the one before, so the bursts overlap. A child that is not active shows no shower.
//
// Its sparks are a function of the engine's time, which the caller hands in (Sparks): the
// burst begins when the component is created (the engine's time then), whoever draws it and
// however often. The renderer draws each spark as a soft round mark facing the camera, added
// to the picture. A render component with no per-frame step. Made by scene files and templates,
// owned by its object.
#pragma once

#include <vector>

#include "platform/base/Color.h"
#include "platform/base/Vector.h"
#include "platform/scene/Component.h"

namespace engine {

class SparkBurst : public Component {
 public:
  struct Spark {
    Vector3 position;  // world space
    Color color;
  };

  float period = 1.6f;   // seconds of one shower
  float reach = 420;     // how far a shower flies out, world units
  float fall = 200;      // how far its sparks fall by its end
  float stagger = 0.2f;  // between the starts of two showers
  float sparkSize = 16;  // half the side of a spark's mark, world units
  int sparksPerShower = 18;

  // The sparks at engine time `time` (seconds), appended to `out`.
  void Sparks(float time, std::vector<Spark>& out) const;
  // When the burst began, in engine seconds.
  float StartTime() const { return start_; }

 protected:
  void OnCreate() override;

 private:
  float start_ = 0;
};

}  // namespace engine
