// A picture lying flat in the world: a rectangle of its object's local x-z plane (facing +y),
// centred on `center`, `size.x` across (local x) and `size.y` deep (local z), the picture's top
// towards +z. Drawn by the renderer in the 3D scene through the main camera, blended over what
// lies behind and behind nearer meshes; a plane without a picture is drawn as a see-through
// blue panel. The AR scene's targets carry one on their tap area (key + "_plane").
//
// A render component with no behaviour of its own. Made by scene files (or the app's wiring,
// KQARController), owned by its object.
#pragma once

#include <array>

#include "platform/base/Color.h"
#include "platform/base/Vector.h"
#include "platform/scene/Component.h"
#include "platform/scene/Sprite.h"

namespace engine {

class SpritePlane : public Component {
 public:
  SpritePtr sprite;
  Vector3 center{0, 0, 0};
  Vector2 size{1, 1};
  Color color = Color::White();

  // The corners in world space, in order around it: (-x, -z), (-x, +z), (+x, +z), (+x, -z),
  // so the first two are the picture's left edge from its foot to its top.
  std::array<Vector3, 4> WorldCorners() const;
};

}  // namespace engine
