// A mesh to draw: the vertices and triangles of a model's mesh and the look of its surface,
// authored in a scene file or in a model template of an asset pack.
//
// The render component of a mesh: every active one is drawn, lit, through the main camera,
// with the shader of its object's Renderer material when there is one. Its surface is a base
// colour, or a metallic-roughness material: a base-colour texture over `uv` (times `color`),
// `metallic` and `roughness`, lit by one light and an environment term (a model from a city's
// glTF file). A plain component with no behaviour of its own. Made by scene loading and template
// instantiation like any component, destroyed with its object.
#pragma once

#include <string>
#include <vector>

#include "platform/base/Color.h"
#include "platform/base/Vector.h"
#include "platform/scene/Component.h"
#include "platform/scene/MeshGeometry.h"
#include "platform/scene/Sprite.h"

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
  // The base-colour picture over `uv` (sRGB, times `color`); none for a plain colour.
  SpritePtr baseColorTexture;
  // Metallic-roughness factors; a negative metallic (the default) means the mesh has no such
  // material and is lit as a plain coloured surface.
  float metallic = -1;
  float roughness = 1;

  // Whether the mesh is drawn with the metallic-roughness material.
  bool HasMaterial() const { return baseColorTexture != nullptr || metallic >= 0; }

  // Whether the arrays fit together: whole triangles, indices in range, one normal and one
  // texture coordinate per vertex where given. A renderer draws nothing of a mesh that is not.
  bool Valid() const;
  // Replaces the arrays with a shared geometry's (a pack's binary mesh).
  void SetGeometry(const MeshGeometry& geometry);
  size_t TriangleCount() const { return triangles.size() / 3; }
};

}  // namespace engine
