#include "platform/draw/MeshData.h"

namespace engine {

bool MeshData::Valid() const {
  if (triangles.size() % 3 != 0) return false;
  if (!normals.empty() && normals.size() != vertices.size()) return false;
  if (!uv.empty() && uv.size() != vertices.size()) return false;
  for (int i : triangles) {
    if (i < 0 || static_cast<size_t>(i) >= vertices.size()) return false;
  }
  return true;
}

}  // namespace engine
