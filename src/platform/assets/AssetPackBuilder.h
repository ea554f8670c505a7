// Writes the bytes of an asset pack (the ".kq" format that AssetPack opens) from payloads.
//
// The payloads are stored as given: PNG bytes for a sprite, WAV or Ogg bytes for an audio
// clip, UTF-8 for a text, the JSON of an object node for a model template. Nothing is decoded
// here; `kqpack verify` and AssetPack do that. Used by the pack tool, tests and benchmarks.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/assets/AssetPack.h"
#include "platform/base/Files.h"

namespace engine {

class AssetPackBuilder {
 public:
  AssetPackBuilder& Add(AssetKind kind, std::string name, Bytes payload);
  AssetPackBuilder& AddText(std::string name, const std::string& text);
  AssetPackBuilder& AddModel(std::string name, const std::string& json);
  size_t Count() const { return items_.size(); }

  // The whole pack, in the order the assets were added.
  Bytes Build() const;

 private:
  struct Item {
    AssetKind kind;
    std::string name;
    Bytes payload;
  };
  std::vector<Item> items_;
};

// The payload of a mesh asset (AssetKind::Mesh): its geometry in the binary form AssetPack reads.
Bytes EncodeMesh(const MeshGeometry& mesh);

}  // namespace engine
