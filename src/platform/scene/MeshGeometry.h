// The geometry of one mesh as a shared resource: positions, normals and texture coordinates
// per vertex and three indices per triangle. A model pack carries it in binary (asset kind
// "mesh", docs/asset-pack.md) so that a large model does not travel as JSON numbers; a mesh's
// `geometry` field names it and copies it into the mesh's arrays.
//
// Immutable and shared, like a sprite: made by AssetPack when it takes a mesh out, held by the
// template that names it.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace engine {

struct MeshGeometry {
  std::string name;
  std::vector<float> positions;  // 3 a vertex
  std::vector<float> normals;    // none, or 3 a vertex
  std::vector<float> uv;         // none, or 2 a vertex
  std::vector<uint32_t> triangles;
};

using MeshGeometryPtr = std::shared_ptr<const MeshGeometry>;

}  // namespace engine
