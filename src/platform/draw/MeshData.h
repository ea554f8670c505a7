// A mesh to draw: the vertices and triangles of a model's mesh and the look of its surface,
// authored in a scene file or in a model template of an asset pack.
//
// The render component of a mesh: every active one is drawn, lit, through the main camera,
// with the shader of its object's Renderer material when there is one. Its surface is a base
// colour today; a base-colour texture (over `uv`) and metallic-roughness factors belong beside
// `color`, where the renderer's mesh item (DrawList.h) carries them to the mesh program. A
// plain component with no behaviour of its own. Made by scene loading and template
// instantiation like any component, destroyed with its object.
#pragma once

#include <string>
#include <vector>

#include "platform/base/Color.h"
#include "platform/base/Vector.h"
#include "platform/scene/Component.h"

namespace engine {

class MeshData : public Component {
 public:
  std::vector<Vector3> vertices;
  // Empty, or one per vertex.
  std::vector<Vector3> normals;
  std::vector<Vector2> uv;
  // Three vertex indices per triangle.
  std::vector<int> triangles;
  // The surface's base colour; an alpha of 0 (the default) gives none, and the renderer picks
  // the object's colour from its palette.
  Color color{0, 0, 0, 0};

  // Whether the arrays fit together: whole triangles, indices in range, one normal and one
  // texture coordinate per vertex where given. A renderer draws nothing of a mesh that is not.
  bool Valid() const;
  size_t TriangleCount() const { return triangles.size() / 3; }
};

}  // namespace engine
