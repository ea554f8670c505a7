// An asset pack: an ordered table of named assets (model templates, sprites, texts, audio
// clips) opened from the bytes of one ".kq" file (docs/asset-pack.md describes the format).
//
// Open checks every length and offset of the file and refuses bad input with an error; it
// copies or takes the bytes and decodes nothing. Assets are decoded when they are taken out
// (LoadAsset, LoadAllAssets, LoadAllSprites), each payload's checksum verified first, and
// decoded once: taking them out again answers the same shared objects. Packs come from the
// network, so a model template may only use the component types in the pack's allowed set;
// one naming another type is refused when it is taken out, and Instantiate refuses it again.
//
// Whoever opens a pack owns it (a shared pointer). Unload drops the bytes and the decoded
// table; assets taken out stay valid, as they are shared. Unload(true) also destroys the scene
// objects that Instantiate made from the pack's templates. One thread at a time: a pack may be
// opened and have assets taken out on a worker (a download's preparation) and then be handed
// to the main thread, which alone instantiates and unloads.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/base/Files.h"
#include "platform/base/Ref.h"
#include "platform/base/Result.h"
#include "platform/scene/AudioClip.h"
#include "platform/scene/MeshGeometry.h"
#include "platform/scene/ObjectTemplate.h"
#include "platform/scene/Sprite.h"
#include "platform/scene/TextAsset.h"

namespace engine {

class Engine;
class SceneObject;

// Mesh (a model's binary geometry) exists from version 2 of the format on.
enum class AssetKind : uint8_t { ModelTemplate = 1, Sprite = 2, Text = 3, AudioClip = 4, Mesh = 5 };

// "model", "sprite", "text", "audio", "mesh"; "unknown" for anything else.
const char* AssetKindName(AssetKind kind);

// One asset taken out of a pack: its name, its kind and the decoded value of that kind.
struct Asset {
  std::string name;
  AssetKind kind = AssetKind::Text;
  ObjectTemplatePtr model;
  SpritePtr sprite;
  TextAssetPtr text;
  AudioClipPtr audio;
  MeshGeometryPtr mesh;
};

// One row of a pack's table, as read by Open.
struct AssetEntry {
  std::string name;
  AssetKind kind = AssetKind::Text;
  uint64_t offset = 0;  // into the payload area
  uint64_t size = 0;
  uint32_t crc32 = 0;
};

class AssetPack {
 public:
  static constexpr char kMagic[4] = {'K', 'Q', 'P', 'K'};
  // The newest version read and written; version 1 packs (no mesh assets) load as they are,
  // and the builder still writes version 1 for a pack without meshes.
  static constexpr uint16_t kVersion = 2;
  static constexpr uint16_t kFirstVersion = 1;
  static constexpr size_t kHeaderSize = 24;
  static constexpr size_t kEntryFixedSize = 24;
  static constexpr size_t kMaxNameLength = 1024;

  // Opens a pack from bytes; `name` is used in error texts ("qingxiushan.kq"). Templates of
  // the pack may use `allowedTypes` (null: the engine's own model component types).
  static Result<std::shared_ptr<AssetPack>> Open(const uint8_t* data, size_t size, std::string name,
                                                 std::shared_ptr<const std::set<std::string>> allowedTypes = nullptr);
  static Result<std::shared_ptr<AssetPack>> Open(Bytes&& bytes, std::string name,
                                                 std::shared_ptr<const std::set<std::string>> allowedTypes = nullptr);

  // The component types a model template from outside the app may always use: the engine's
  // renderers, colliders and mesh data.
  static const std::set<std::string>& EngineModelTypes();

  const std::string& Name() const { return name_; }
  uint16_t Version() const { return version_; }
  const std::vector<AssetEntry>& Entries() const { return entries_; }
  size_t Count() const { return entries_.size(); }
  bool IsLoaded() const { return loaded_; }
  // The bytes the pack was opened from, unchanged (empty once unloaded).
  const Bytes& RawBytes() const { return bytes_; }

  // The asset at `index` of the pack's order, decoded; an error for a bad payload, an index
  // out of range or an unloaded pack.
  Result<Asset> LoadAsset(size_t index);
  // Every asset in pack order; the first bad payload fails the whole call.
  Result<std::vector<Asset>> LoadAllAssets();
  // Every sprite in pack order (other kinds are skipped, not decoded).
  Result<std::vector<SpritePtr>> LoadAllSprites();

  // Makes live objects from one of the pack's model templates and remembers them, so that
  // Unload(true) can destroy them.
  Result<SceneObject*> Instantiate(Engine& engine, const ObjectTemplate& model, SceneObject* parent = nullptr);

  // Drops the pack's bytes and decoded assets; with `unloadAllLoadedObjects` also destroys the
  // objects made by Instantiate. Assets held elsewhere stay valid. Calling it again does nothing.
  void Unload(bool unloadAllLoadedObjects = false);

 private:
  AssetPack() = default;
  static Result<std::shared_ptr<AssetPack>> Parse(std::shared_ptr<AssetPack> pack);
  Result<Asset> Decode(size_t index, std::shared_ptr<const Resources> own) const;
  // A version 2 pack's sprites and meshes as the resources its templates name.
  Result<std::shared_ptr<const Resources>> OwnResources();

  std::string name_;
  std::shared_ptr<const std::set<std::string>> allowed_;
  Bytes bytes_;
  size_t payloadStart_ = 0;
  uint16_t version_ = kVersion;
  std::vector<AssetEntry> entries_;
  std::vector<std::optional<Asset>> decoded_;
  std::vector<ObjectRef> made_;
  bool loaded_ = true;
};

using AssetPackPtr = std::shared_ptr<AssetPack>;

// CRC-32 (the common polynomial 0xEDB88320) of a byte range, as the pack format stores it.
uint32_t Crc32(const uint8_t* data, size_t size, uint32_t crc = 0);

}  // namespace engine
