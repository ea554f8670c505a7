// The GPU's copy of each mesh drawn: every triangle with its own vertices (positions, normals
// (the face's own where the mesh has none) and texture coordinates) in a vertex buffer, made on first use and
// made again when the mesh's arrays change. A mesh whose arrays do not fit together is not
// drawn, and its degenerate triangles are left out (one warning each). Meshes not drawn in a
// frame are gone or hidden: their buffers are let go at its end (EndFrame).
//
// Not the meshes (MeshData.h) and not their drawing (DrawPass). Made and owned by DrawPass
// with a current GL context.
#pragma once

#include <map>
#include <memory>

#include "platform/base/Ref.h"
#include "platform/render/detail/GlObject.h"
#include "platform/render/detail/RenderWarnings.h"

namespace engine {

class MeshData;

class MeshCache {
 public:
  struct Mesh {
    Ref<MeshData> owner;
    const void* vertexData = nullptr;
    size_t vertexCount = 0, triangleCount = 0;
    GlVertexArray vao;
    GlBuffer vbo;
    GLsizei drawn = 0;
    bool seen = false;
  };

  explicit MeshCache(RenderWarnings& warnings) : warnings_(warnings) {}

  // The mesh's buffers, nullptr when nothing of it can be drawn.
  const Mesh* Of(const MeshData& mesh);
  // Lets go of the meshes not asked for since the last call.
  void EndFrame();

 private:
  RenderWarnings& warnings_;
  std::map<const MeshData*, std::unique_ptr<Mesh>> meshes_;
};

}  // namespace engine
