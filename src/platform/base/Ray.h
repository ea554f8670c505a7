// A ray: an origin and a unit direction.
#pragma once

#include "platform/base/Vector.h"

namespace engine {

struct Ray {
  Vector3 origin;
  Vector3 direction;  // unit length

  Vector3 GetPoint(float distance) const { return origin + direction * distance; }
};

}  // namespace engine
