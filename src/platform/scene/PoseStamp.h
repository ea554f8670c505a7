// What a result worked out from an object's world pose was worked out from: the object and its
// ancestors, each with its pose version (SceneObject::PoseVersion). While the stamp holds, the
// world pose is the same to the bit, and so is anything computed from it and from nothing else
// that changed; a caller that keeps such a result skips working it out again.
//
// Holds() is answered by a walk up the parent chain, a load and a compare for each object. Only
// a live object is asked about: its ancestors are then alive too, and a new object at a freed
// object's address has a version that no object had before.
#pragma once

#include <cstdint>

#include "platform/scene/SceneObject.h"

namespace engine {

class PoseStamp {
 public:
  // Chains deeper than this are not stamped: they never hold.
  static constexpr int kDepth = 8;

  void Take(const SceneObject& object) {
    count_ = 0;
    for (const SceneObject* o = &object; o; o = o->Parent()) {
      if (count_ == kDepth) {
        count_ = 0;
        return;
      }
      objects_[count_] = o;
      versions_[count_] = o->PoseVersion();
      ++count_;
    }
  }

  bool Holds(const SceneObject& object) const {
    int i = 0;
    for (const SceneObject* o = &object; o; o = o->Parent(), ++i) {
      if (i == count_ || objects_[i] != o || versions_[i] != o->PoseVersion()) return false;
    }
    return i == count_;
  }

 private:
  const SceneObject* objects_[kDepth] = {};
  uint64_t versions_[kDepth] = {};
  int count_ = 0;  // none: holds for no object
};

}  // namespace engine
