/*
 * Turns meshes into GL vertex buffers and keeps them for as long as they are drawn. Of builds a
 * buffer on first use, hands it out again while the mesh looks unchanged, and marks it as seen.
 * EndFrame, called once after a frame's drawing, frees what was not seen and clears the marks.
 */
#include "platform/render/detail/MeshCache.h"

#include <cmath>
#include <string>
#include <vector>

#include "platform/draw/MeshData.h"
#include "platform/scene/SceneObject.h"

namespace engine {

namespace {
// A vertex: position, normal, texture coordinate.
constexpr size_t kFloats = 8;
}  // namespace

// The result is null when there is nothing to draw. Otherwise it belongs to the cache and is good
// until EndFrame drops it or a later call finds the mesh changed.
const MeshCache::Mesh* MeshCache::Of(const MeshData& mesh) {
  auto it = meshes_.find(&mesh);
  if (it != meshes_.end()) {
    Mesh& g = *it->second;
    // The address alone could belong to a newer mesh, so the owner is checked too. Contents are
    // compared by data address and counts, not by value, so a change made in place keeps the old
    // buffer.
    if (g.owner.Get() == &mesh && g.vertexData == mesh.vertices.data() && g.vertexCount == mesh.vertices.size() &&
        g.triangleCount == mesh.triangles.size()) {
      g.seen = true;
      return g.drawn > 0 ? &g : nullptr;
    }
    meshes_.erase(it);
  }
  auto g = std::make_unique<Mesh>();
  g->owner = const_cast<MeshData*>(&mesh);
  g->vertexData = mesh.vertices.data();
  g->vertexCount = mesh.vertices.size();
  g->triangleCount = mesh.triangles.size();
  g->seen = true;
  const std::string where = mesh.Object().Path();
  if (!mesh.Valid()) {
    warnings_.Warn("mesh:" + where, "render: the mesh of \"" + where + "\" does not fit together (" +
                                        std::to_string(mesh.vertices.size()) + " vertices, " +
                                        std::to_string(mesh.triangles.size()) + " indices); not drawn");
  } else {
    // Every triangle with its own vertices: normals as authored, else the face's own.
    std::vector<float> data;
    // One vertex for each index is the upper bound, as left-out triangles add none.
    data.reserve(mesh.triangles.size() * kFloats);
    size_t degenerate = 0;
    for (size_t t = 0; t + 2 < mesh.triangles.size(); t += 3) {
      const int ia = mesh.triangles[t], ib = mesh.triangles[t + 1], ic = mesh.triangles[t + 2];
      const Vector3 a = mesh.vertices[static_cast<size_t>(ia)], b = mesh.vertices[static_cast<size_t>(ib)],
                    c = mesh.vertices[static_cast<size_t>(ic)];
      const Vector3 n = Cross(b - a, c - a);
      // The cross product's length is twice the area, so this drops areas below 5e-7. NaN fails
      // the comparison, so it needs the separate finite check.
      if (n.SqrMagnitude() < 1e-12f || !std::isfinite(n.x + n.y + n.z)) {
        ++degenerate;
        continue;
      }
      const Vector3 face = n.Normalized();
      const int idx[3] = {ia, ib, ic};
      for (int k = 0; k < 3; ++k) {
        const Vector3 p = mesh.vertices[static_cast<size_t>(idx[k])];
        const Vector3 nn = mesh.normals.empty() ? face : mesh.normals[static_cast<size_t>(idx[k])];
        const Vector2 t = mesh.uv.empty() ? Vector2{0, 0} : mesh.uv[static_cast<size_t>(idx[k])];
        data.insert(data.end(), {p.x, p.y, p.z, nn.x, nn.y, nn.z, t.x, t.y});
      }
    }
    if (degenerate > 0) {
      warnings_.Warn("degenerate:" + where, "render: the mesh of \"" + where + "\" has " + std::to_string(degenerate) +
                                                " degenerate triangles; they are left out");
    }
    // Counts vertices: two triangles make 48 floats, so 6.
    g->drawn = static_cast<GLsizei>(data.size() / kFloats);
    if (g->drawn > 0) {
      g->vao = GlVertexArray::Make();
      g->vbo = GlBuffer::Make();
      glBindVertexArray(g->vao.Id());
      glBindBuffer(GL_ARRAY_BUFFER, g->vbo.Id());
      glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(data.size() * sizeof(float)), data.data(), GL_STATIC_DRAW);
      glEnableVertexAttribArray(0);
      glEnableVertexAttribArray(1);
      glEnableVertexAttribArray(2);
      // The layout must match the order of the insert above: 32 bytes a vertex, with position at
      // 0, normal at 12 and texture coordinate at 24.
      constexpr GLsizei stride = kFloats * sizeof(float);
      glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, stride, nullptr);
      glVertexAttribPointer(1, 3, GL_FLOAT, GL_FALSE, stride, GlOffset(3 * sizeof(float)));
      glVertexAttribPointer(2, 2, GL_FLOAT, GL_FALSE, stride, GlOffset(6 * sizeof(float)));
      glBindVertexArray(0);
    }
  }
  Mesh* raw = g.get();
  // A mesh with nothing to draw is kept too, so it is not checked and built again each frame.
  meshes_.emplace(&mesh, std::move(g));
  return raw->drawn > 0 ? raw : nullptr;
}

void MeshCache::EndFrame() {
  std::erase_if(meshes_, [](const auto& kv) { return !kv.second->seen; });
  // Clearing comes after the erase; the other way round, every entry would be dropped.
  for (auto& [_, m] : meshes_) m->seen = false;
}

}  // namespace engine
