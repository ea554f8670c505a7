/*
 * Fills a mesh's arrays from a shared geometry's flat number lists and checks that they fit
 * together. SetGeometry does not call Valid, so triangle indices copied from bad data are caught
 * only when a caller asks.
 */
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

void MeshData::SetGeometry(const MeshGeometry& g) {
  const size_t n = g.positions.size() / 3;
  vertices.resize(n);
  for (size_t i = 0; i < n; ++i) vertices[i] = {g.positions[i * 3], g.positions[i * 3 + 1], g.positions[i * 3 + 2]};
  normals.clear();
  // Normals of any other length are dropped rather than cut, so the array ends up empty or
  // complete.
  if (g.normals.size() == n * 3) {
    normals.resize(n);
    for (size_t i = 0; i < n; ++i) normals[i] = {g.normals[i * 3], g.normals[i * 3 + 1], g.normals[i * 3 + 2]};
  }
  uv.clear();
  if (g.uv.size() == n * 2) {
    uv.resize(n);
    for (size_t i = 0; i < n; ++i) uv[i] = {g.uv[i * 2], g.uv[i * 2 + 1]};
  }
  triangles.assign(g.triangles.begin(), g.triangles.end());
}

}  // namespace engine
