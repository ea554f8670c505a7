// Measures how far the line from B to A leans from the vertical and logs a direction hint,
// then the cosine, every frame. Made by scene files; A and B are set there.
#pragma once

#include "platform/base/Ref.h"
#include "platform/base/Vector.h"
#include "platform/scene/Component.h"

namespace guide {

class CalAngle : public engine::Component {
 public:
  engine::ObjectRef A;
  engine::ObjectRef B;
  // A lean is reported when the cosine to the up axis is at most this (about 25.8 degrees).
  float threshold = 0.9f;
  engine::Vector3 vecAB;
  float angle = 0;

 protected:
  void Update() override;
};

}  // namespace guide
