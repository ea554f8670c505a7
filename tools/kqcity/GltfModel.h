// A glTF 2.0 model (.gltf with its buffers and pictures, or .glb) turned into a model template
// of the asset packs: the meshes of its scene, placed by their nodes, in the engine's space
// (left-handed: z is negated and the triangles turned), scaled so that the model's larger
// horizontal extent is the spot's model size and standing on a ground plate, with each
// primitive's base colour (the material's factor, times the mean of its base-colour picture).
//
// Read with tinygltf (Debian's libtinygltf-dev): it keeps glTF's own materials, textures and
// node tree, which a renderer of textured, PBR-lit models takes as they are. Today's template
// carries geometry, normals, texture coordinates and the base colour as MeshData.
#pragma once

#include <string>
#include <vector>

#include "platform/base/Result.h"

namespace kqcity {

struct ConvertedModel {
  std::string templateJson;  // one object node in the scene-file vocabulary
  size_t triangles = 0;
  size_t primitives = 0;
  std::vector<std::string> warnings;
};

// The model of `path` as the template of the spot `key`. An error says what is wrong with the
// file (no scene, no mesh in it, a broken buffer), as the reader found it.
engine::Result<ConvertedModel> ConvertGltf(const std::string& path, const std::string& key, double modelSize);

// The files a .gltf names beside itself (buffers and pictures), so that a change of any of them
// is seen; none for a .glb or embedded data.
std::vector<std::string> GltfExternalFiles(const std::string& path);

}  // namespace kqcity
