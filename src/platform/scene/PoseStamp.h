// What a result worked out from an object's world pose was worked out from: the object, and
// the world version it had (SceneObject: a value that stays until the object or an ancestor
// moves, or the object gets another parent). While the stamp holds, the world pose is the same
// to the bit, and so is anything computed from it and from nothing else that changed; a caller
// that keeps such a result skips working it out again.
//
// Holds() is two loads and a compare. Only a live object is asked about: a new object at a
// freed object's address has a world version that no object had before.
#pragma once

#include <cstdint>

#include "platform/scene/SceneObject.h"

namespace engine {

class PoseStamp {
 public:
  // Chains deeper than this are not stamped: they never hold.
  static constexpr int kDepth = 8;

  void Take(const SceneObject& object) {
    object.Settle();
    object_ = object.depth_ <= static_cast<uint32_t>(kDepth) ? &object : nullptr;
    version_ = object.worldVersion_;
  }

  bool Holds(const SceneObject& object) const {
    return object_ == &object && object.settled_ && object.worldVersion_ == version_;
  }

 private:
  const SceneObject* object_ = nullptr;  // none: holds for no object
  uint64_t version_ = 0;
};

}  // namespace engine
