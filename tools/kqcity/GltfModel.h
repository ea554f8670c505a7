// A glTF 2.0 model (.gltf with its buffers and pictures, or .glb) turned into a model template
// of the asset packs: the meshes of its scene, placed by their nodes, in the engine's space
// (left-handed: z is negated and the triangles turned), scaled so that the model's larger
// horizontal extent is the spot's model size and standing on a ground plate, with each
// primitive's metallic-roughness material (base-colour factor and picture, metallic, roughness).
//
// Read with tinygltf (Debian's libtinygltf-dev): it keeps glTF's own materials, textures and
// node tree. The template's MeshData name their geometry and picture, which travel beside it in
// the model pack (version 2: binary meshes and PNG sprites), so a large model never becomes
// JSON numbers.
#pragma once

#include <string>
#include <vector>

#include "platform/base/Files.h"
#include "platform/base/Result.h"
#include "platform/scene/MeshGeometry.h"

namespace kqcity {

struct ConvertedModel {
  std::string templateJson;  // one object node in the scene-file vocabulary
  // What the template names, for the same pack: each primitive's geometry and each picture a
  // material uses (PNG bytes), by asset name.
  std::vector<std::pair<std::string, engine::MeshGeometry>> meshes;
  std::vector<std::pair<std::string, engine::Bytes>> textures;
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

namespace kqcity {
// The model pack of a converted model: the template first, then its meshes and pictures.
engine::Bytes ModelPack(const ConvertedModel& model, const std::string& key);
}  // namespace kqcity
