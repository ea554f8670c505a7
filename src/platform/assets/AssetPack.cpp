/*
 * Opens a pack in two stages. Open and Parse check the header and table against the byte count;
 * LoadAsset then decodes a payload when first asked and keeps it in decoded_, which runs slot for
 * slot with entries_. A model from a version 2 pack first gathers the pack's sprites and meshes
 * through OwnResources, which goes back through LoadAsset and so shares that cache. Unload empties
 * the bytes and the cache but leaves entries_, so loading calls must test loaded_ before they
 * touch either.
 */
#include "platform/assets/AssetPack.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <string_view>
#include <utility>

#include "platform/assets/PictureCodec.h"
#include "platform/assets/SoundCodec.h"
#include "platform/base/Value.h"
#include "platform/scene/Engine.h"

namespace engine {

namespace {

// These readers put values together byte by byte, so they need no alignment and give the same
// result on any host byte order.
uint16_t U16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
uint32_t U32(const uint8_t* p) {
  // Each byte is widened before its shift; as a plain int, a top byte of 0x80 or more would
  // overflow at << 24.
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
         (static_cast<uint32_t>(p[3]) << 24);
}
uint64_t U64(const uint8_t* p) { return static_cast<uint64_t>(U32(p)) | (static_cast<uint64_t>(U32(p + 4)) << 32); }

// Strict UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.
bool ValidUtf8(std::string_view s) {
  size_t i = 0;
  while (i < s.size()) {
    const auto c = static_cast<unsigned char>(s[i]);
    size_t n;
    uint32_t cp;
    if (c < 0x80) {
      ++i;
      continue;
    } else if ((c & 0xE0) == 0xC0) {
      n = 1;
      cp = c & 0x1F;
    } else if ((c & 0xF0) == 0xE0) {
      n = 2;
      cp = c & 0x0F;
    } else if ((c & 0xF8) == 0xF0) {
      n = 3;
      cp = c & 0x07;
    } else {
      return false;
    }
    // `n` counts the continuation bytes, so the last one, at i + n, must exist. For C3 A9, n is 1
    // and cp goes from 3 to (3 << 6) | 0x29 = 0xE9.
    if (i + n >= s.size()) return false;
    for (size_t k = 1; k <= n; ++k) {
      const auto cc = static_cast<unsigned char>(s[i + k]);
      if ((cc & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (cc & 0x3F);
    }
    // The minimum for each length catches overlong forms: C0 80 decodes to 0, which needs only one
    // byte.
    if ((n == 1 && cp < 0x80) || (n == 2 && cp < 0x800) || (n == 3 && cp < 0x10000) || cp > 0x10FFFF ||
        (cp >= 0xD800 && cp <= 0xDFFF)) {
      return false;
    }
    i += n + 1;
  }
  return true;
}

// Nesting depth of JSON text (brackets outside strings); the document reader recurses, so
// hostile nesting is refused before it is read.
size_t JsonDepth(std::string_view text) {
  // Counts without checking that brackets match, which is left to the parser. Text such as
  // [{"a":"]"}] gives 2, since the bracket inside the string is passed over.
  size_t depth = 0, deepest = 0;
  bool inString = false, escaped = false;
  for (char c : text) {
    if (inString) {
      if (escaped) {
        escaped = false;
      } else if (c == '\\') {
        escaped = true;
      } else if (c == '"') {
        inString = false;
      }
      continue;
    }
    if (c == '"') {
      inString = true;
    } else if (c == '[' || c == '{') {
      // The guard on closing brackets below keeps a stray one from wrapping the unsigned depth.
      deepest = std::max(deepest, ++depth);
    } else if ((c == ']' || c == '}') && depth > 0) {
      --depth;
    }
  }
  return deepest;
}

// Bounds both the brackets of the JSON text and the recursion of FindForeignType.
constexpr size_t kMaxTemplateDepth = 128;
// 20 million vertices or indices: far beyond any model a phone shows.
constexpr uint32_t kMaxMeshElements = 20'000'000;

// A mesh payload: "KQMS", vertex count, index count, flags (1 normals, 2 uv), then the
// positions, the normals, the uv (floats) and the indices (32-bit), little-endian.
Result<MeshGeometryPtr> DecodeMesh(const uint8_t* data, size_t size, const std::string& name) {
  if (size < 16 || std::memcmp(data, "KQMS", 4) != 0) return Error{"not a mesh"};
  const uint32_t vertices = U32(data + 4), indices = U32(data + 8), flags = U32(data + 12);
  if (vertices > kMaxMeshElements || indices > kMaxMeshElements) return Error{"more than 20 million elements"};
  if (flags & ~3u) return Error{"unknown mesh flags"};
  if (indices % 3 != 0) return Error{"an index count that is not whole triangles"};
  const uint64_t floats = uint64_t{vertices} * (3 + ((flags & 1) ? 3 : 0) + ((flags & 2) ? 2 : 0));
  // An exact match is required before anything is allocated, so the counts cannot ask for more
  // than the payload holds and the copies below stay inside it. Three vertices with normals and uv
  // and three indices need 16 + 24 * 4 + 3 * 4 = 124 bytes.
  if (16 + floats * 4 + uint64_t{indices} * 4 != size) return Error{"its size does not match its counts"};
  auto m = std::make_shared<MeshGeometry>();
  m->name = name;
  const uint8_t* p = data + 16;
  // Each call moves `p` past what it copied, so the order of the calls is the payload's layout.
  // The bytes are copied raw, which relies on a little-endian host.
  auto take = [&p](std::vector<float>& out, size_t n) {
    out.resize(n);
    std::memcpy(out.data(), p, n * 4);
    p += n * 4;
  };
  take(m->positions, size_t{vertices} * 3);
  if (flags & 1) take(m->normals, size_t{vertices} * 3);
  if (flags & 2) take(m->uv, size_t{vertices} * 2);
  m->triangles.resize(indices);
  std::memcpy(m->triangles.data(), p, size_t{indices} * 4);
  for (float f : m->positions) {
    if (!std::isfinite(f)) return Error{"a position that is not a number"};
  }
  for (uint32_t i : m->triangles) {
    // Valid indices run from 0 to vertices - 1; a mesh without vertices can therefore have no
    // triangles.
    if (i >= vertices) return Error{"an index beyond the vertices"};
  }
  return MeshGeometryPtr(std::move(m));
}

// The first component type of an object node (or of its children) outside `allowed`.
std::optional<std::string> FindForeignType(const Value& node, const std::set<std::string>& allowed, int depth = 0) {
  // The text returned here takes the place of a type name in the caller's error. Each level of
  // children costs two levels of brackets, so a document that passed the JsonDepth check stays
  // below this bound.
  if (depth > static_cast<int>(kMaxTemplateDepth)) return std::string("(nested too deep)");
  if (const Value* comps = node.Find("components"); comps && comps->IsArray()) {
    for (const Value& c : comps->AsArray()) {
      const Value* type = c.Find("type");
      if (type && type->IsString() && !allowed.count(type->AsString())) return type->AsString();
    }
  }
  if (const Value* kids = node.Find("children"); kids && kids->IsArray()) {
    for (const Value& k : kids->AsArray()) {
      if (auto found = FindForeignType(k, allowed, depth + 1)) return found;
    }
  }
  return std::nullopt;
}

std::array<uint32_t, 256> MakeCrcTable() {
  std::array<uint32_t, 256> t{};
  for (uint32_t i = 0; i < 256; ++i) {
    uint32_t c = i;
    // Works from the low bit up, matching the right shift in Crc32.
    for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
    t[i] = c;
  }
  return t;
}

}  // namespace

uint32_t Crc32(const uint8_t* data, size_t size, uint32_t crc) {
  static const std::array<uint32_t, 256> table = MakeCrcTable();
  // Inverting on the way in undoes the inversion on the way out, so a range can be summed in
  // pieces by passing the last result as `crc`. An empty range returns `crc` unchanged.
  crc = ~crc;
  for (size_t i = 0; i < size; ++i) crc = table[(crc ^ data[i]) & 0xFF] ^ (crc >> 8);
  return ~crc;
}

const char* AssetKindName(AssetKind kind) {
  switch (kind) {
    case AssetKind::ModelTemplate:
      return "model";
    case AssetKind::Sprite:
      return "sprite";
    case AssetKind::Text:
      return "text";
    case AssetKind::AudioClip:
      return "audio";
    case AssetKind::Mesh:
      return "mesh";
  }
  // Reached by a value outside the enum. With no default case, compilers can warn when a new kind
  // is not handled above.
  return "unknown";
}

const std::set<std::string>& AssetPack::EngineModelTypes() {
  static const std::set<std::string> types = {"MeshData",       "Renderer",        "MeshRenderer", "BoxCollider",
                                              "SphereCollider", "CapsuleCollider", "MeshCollider", "PlaneCollider"};
  return types;
}

Result<std::shared_ptr<AssetPack>> AssetPack::Open(const uint8_t* data, size_t size, std::string name,
                                                   std::shared_ptr<const std::set<std::string>> allowedTypes) {
  // The constructor is private, so std::make_shared cannot call it.
  std::shared_ptr<AssetPack> pack(new AssetPack());
  pack->name_ = std::move(name);
  pack->allowed_ = std::move(allowedTypes);
  // Only the header is read before the copy, so that a file that is not a pack costs nothing.
  if (size < kHeaderSize || std::memcmp(data, kMagic, 4) != 0) {
    return Error{pack->name_ + ": not an asset pack"};
  }
  pack->bytes_.assign(data, data + size);
  return Parse(std::move(pack));
}

Result<std::shared_ptr<AssetPack>> AssetPack::Open(Bytes&& bytes, std::string name,
                                                   std::shared_ptr<const std::set<std::string>> allowedTypes) {
  std::shared_ptr<AssetPack> pack(new AssetPack());
  pack->name_ = std::move(name);
  pack->allowed_ = std::move(allowedTypes);
  // Taken over without a copy; the header is checked in Parse, which repeats the test for both
  // overloads.
  pack->bytes_ = std::move(bytes);
  return Parse(std::move(pack));
}

Result<std::shared_ptr<AssetPack>> AssetPack::Parse(std::shared_ptr<AssetPack> pack) {
  const Bytes& b = pack->bytes_;
  const std::string& n = pack->name_;
  const size_t size = b.size();
  if (size < kHeaderSize || std::memcmp(b.data(), kMagic, 4) != 0) return Error{n + ": not an asset pack"};
  const uint16_t version = U16(&b[4]);
  if (version < kFirstVersion || version > kVersion) {
    return Error{n + ": asset pack version " + std::to_string(version) + " is not supported (this engine reads " +
                 std::to_string(kFirstVersion) + " to " + std::to_string(kVersion) + ")"};
  }
  pack->version_ = version;
  if (U16(&b[6]) != 0) return Error{n + ": unknown asset pack flags"};
  const uint32_t count = U32(&b[8]);
  const uint64_t tableSize = U32(&b[12]);
  const uint64_t payloadSize = U64(&b[16]);
  const uint64_t rest = size - kHeaderSize;
  // Written as a subtraction because payloadSize is a full 64-bit value that could wrap a sum. The
  // first test keeps rest - tableSize from going below zero, and once both pass, the sum below
  // cannot overflow.
  if (tableSize > rest || payloadSize > rest - tableSize) {
    return Error{n + ": truncated asset pack (" + std::to_string(size) + " bytes)"};
  }
  if (tableSize + payloadSize != rest) return Error{n + ": asset pack has trailing bytes"};
  // Limits `count` by what the table could hold before memory is reserved for it: a table of 96
  // bytes allows at most 4 entries.
  if (count > tableSize / kEntryFixedSize) return Error{n + ": asset table is shorter than its count"};

  pack->payloadStart_ = kHeaderSize + static_cast<size_t>(tableSize);
  pack->entries_.reserve(count);
  size_t at = kHeaderSize;
  const size_t tableEnd = pack->payloadStart_;
  for (uint32_t i = 0; i < count; ++i) {
    const std::string where = n + ": asset " + std::to_string(i);
    // `at` never passes tableEnd, since each advance is checked first; that keeps this unsigned
    // subtraction from wrapping.
    if (tableEnd - at < kEntryFixedSize) return Error{where + ": table entry runs past the table"};
    // Fixed part of a row: kind at 0, a reserved byte at 1, name length at 2, checksum at 4,
    // offset at 8 and size at 16. The name follows directly, so rows vary in length and must be
    // walked in order.
    const uint8_t* e = &b[at];
    AssetEntry entry;
    const uint8_t kind = e[0];
    // Mesh, kind 5, is refused in a version 1 pack.
    const uint8_t lastKind = version >= 2 ? 5 : 4;
    if (kind < 1 || kind > lastKind) {
      return Error{where + ": unknown asset kind " + std::to_string(kind) + " in a version " + std::to_string(version) +
                   " pack"};
    }
    entry.kind = static_cast<AssetKind>(kind);
    if (e[1] != 0) return Error{where + ": reserved byte is not zero"};
    const uint16_t nameLength = U16(e + 2);
    entry.crc32 = U32(e + 4);
    entry.offset = U64(e + 8);
    entry.size = U64(e + 16);
    at += kEntryFixedSize;
    if (nameLength == 0 || nameLength > kMaxNameLength) return Error{where + ": name length out of range"};
    if (tableEnd - at < nameLength) return Error{where + ": name runs past the table"};
    entry.name.assign(reinterpret_cast<const char*>(&b[at]), nameLength);
    at += nameLength;
    if (!ValidUtf8(entry.name)) return Error{where + ": name is not UTF-8"};
    // Control characters are valid UTF-8, so the check above lets them through.
    for (unsigned char c : entry.name) {
      if (c < 0x20) return Error{where + ": name holds a control character"};
    }
    // Again a subtraction, so a huge size cannot wrap. An empty payload may start right at the end
    // of the area.
    if (entry.offset > payloadSize || entry.size > payloadSize - entry.offset) {
      return Error{where + " \"" + entry.name + "\": payload lies outside the pack"};
    }
    pack->entries_.push_back(std::move(entry));
  }
  if (at != tableEnd) return Error{n + ": asset table has trailing bytes"};
  // An empty slot means not decoded yet.
  pack->decoded_.resize(pack->entries_.size());
  return pack;
}

Result<Asset> AssetPack::Decode(size_t index, std::shared_ptr<const Resources> own) const {
  // Needs an index in range and a pack still loaded, both checked by LoadAsset. Parse has already
  // shown that the payload lies within bytes_.
  const AssetEntry& e = entries_[index];
  const std::string where = name_ + ": " + AssetKindName(e.kind) + " \"" + e.name + "\"";
  const uint8_t* data = bytes_.data() + payloadStart_ + e.offset;
  const size_t size = static_cast<size_t>(e.size);
  if (Crc32(data, size) != e.crc32) return Error{where + ": checksum mismatch"};
  Asset asset;
  asset.name = e.name;
  asset.kind = e.kind;
  switch (e.kind) {
    case AssetKind::Text: {
      std::string text(reinterpret_cast<const char*>(data), size);
      if (!ValidUtf8(text)) return Error{where + ": not UTF-8 text"};
      auto t = std::make_shared<TextAsset>();
      t->name = e.name;
      t->text = std::move(text);
      asset.text = std::move(t);
      break;
    }
    case AssetKind::Sprite: {
      auto s = DecodePng(data, size, e.name);
      if (!s) return Error{where + ": " + s.error()};
      asset.sprite = std::move(*s);
      break;
    }
    case AssetKind::AudioClip: {
      auto c = DecodeSound(data, size, e.name);
      if (!c) return Error{where + ": " + c.error()};
      asset.audio = std::move(*c);
      break;
    }
    case AssetKind::ModelTemplate: {
      const std::string_view text(reinterpret_cast<const char*>(data), size);
      // Must come before ParseJson, whose recursion follows the nesting of the text.
      if (JsonDepth(text) > kMaxTemplateDepth) return Error{where + ": nested too deep"};
      auto doc = Value::ParseJson(text, where);
      if (!doc) return Error{doc.error()};
      if (!doc->IsObject()) return Error{where + ": a model template must be an object"};
      // The set is held by shared pointer because the template keeps it for the check made when it
      // is instantiated.
      auto allowed = allowed_ ? allowed_ : std::make_shared<const std::set<std::string>>(EngineModelTypes());
      if (auto foreign = FindForeignType(*doc, *allowed)) {
        return Error{where + ": component type \"" + *foreign + "\" is not allowed in a model"};
      }
      auto document = std::make_shared<const Value>(std::move(*doc));
      auto tmpl = std::make_shared<ObjectTemplate>();
      tmpl->name = e.name;
      // `node` points into the document that the template also owns. Moving the shared pointer on
      // the next line leaves the value where it is, but `node` has to be read before that.
      tmpl->node = document.get();
      tmpl->document = std::move(document);
      tmpl->source = "pack " + name_;
      tmpl->allowedTypes = std::move(allowed);
      // Held by the template, so its sprites and meshes outlive an Unload of the pack.
      tmpl->resources = std::move(own);
      asset.model = std::move(tmpl);
      break;
    }
    case AssetKind::Mesh: {
      auto m = DecodeMesh(data, size, e.name);
      if (!m) return Error{where + ": " + m.error()};
      asset.mesh = std::move(*m);
      break;
    }
  }
  return asset;
}

Result<Asset> AssetPack::LoadAsset(size_t index) {
  // Comes before the index test because entries_ outlives Unload: an index can still be in range
  // when decoded_ is already empty.
  if (!loaded_) return Error{name_ + ": the pack is unloaded"};
  if (index >= entries_.size()) return Error{name_ + ": no asset " + std::to_string(index)};
  if (!decoded_[index]) {
    std::shared_ptr<const Resources> own;
    // OwnResources calls back into LoadAsset, but only for sprites and meshes, which fail this
    // test, so the recursion ends after one level. In a version 1 pack `own` stays null.
    if (entries_[index].kind == AssetKind::ModelTemplate && version_ >= 2) {
      auto r = OwnResources();
      if (!r) return Error{r.error()};
      own = std::move(*r);
    }
    auto a = Decode(index, std::move(own));
    // A failure is not stored, so the next call tries again.
    if (!a) return Error{a.error()};
    decoded_[index] = std::move(*a);
  }
  return *decoded_[index];
}

Result<std::shared_ptr<const Resources>> AssetPack::OwnResources() {
  auto own = std::make_shared<Resources>();
  for (size_t i = 0; i < entries_.size(); ++i) {
    const AssetKind kind = entries_[i].kind;
    if (kind != AssetKind::Sprite && kind != AssetKind::Mesh) continue;
    auto a = LoadAsset(i);
    // One bad sprite or mesh thus fails every model of a version 2 pack, even a model that does
    // not use it.
    if (!a) return Error{a.error()};
    if (kind == AssetKind::Sprite) own->Add<Sprite>(a->name, a->sprite);
    if (kind == AssetKind::Mesh) own->Add<MeshGeometry>(a->name, a->mesh);
  }
  return std::shared_ptr<const Resources>(std::move(own));
}

Result<std::vector<Asset>> AssetPack::LoadAllAssets() {
  std::vector<Asset> out;
  out.reserve(entries_.size());
  for (size_t i = 0; i < entries_.size(); ++i) {
    auto a = LoadAsset(i);
    if (!a) return Error{a.error()};
    out.push_back(std::move(*a));
  }
  // An empty pack never enters the loop and so never meets the same test in LoadAsset.
  if (!loaded_) return Error{name_ + ": the pack is unloaded"};
  return out;
}

Result<std::vector<SpritePtr>> AssetPack::LoadAllSprites() {
  // Tested up front, since a pack without sprites would otherwise report success after Unload.
  if (!loaded_) return Error{name_ + ": the pack is unloaded"};
  std::vector<SpritePtr> out;
  for (size_t i = 0; i < entries_.size(); ++i) {
    if (entries_[i].kind != AssetKind::Sprite) continue;
    auto a = LoadAsset(i);
    if (!a) return Error{a.error()};
    out.push_back(a->sprite);
  }
  return out;
}

Result<SceneObject*> AssetPack::Instantiate(Engine& engine, const ObjectTemplate& model, SceneObject* parent) {
  auto made = engine.Instantiate(model, parent);
  // Only successes are remembered. loaded_ is not consulted, as a template taken out earlier stays
  // usable after Unload.
  if (made) made_.emplace_back(*made);
  return made;
}

void AssetPack::Unload(bool unloadAllLoadedObjects) {
  if (unloadAllLoadedObjects) {
    for (auto& ref : made_) {
      // An object that is already gone yields null and is skipped.
      if (SceneObject* o = ref.Get()) o->GetEngine().Destroy(o);
    }
  }
  // This and the loop above run before the loaded_ test, so Unload(true) on an unloaded pack still
  // destroys objects made since. Objects dropped here by a plain Unload are forgotten, and a later
  // Unload(true) does not reach them.
  made_.clear();
  if (!loaded_) return;
  loaded_ = false;
  // Swapping with a temporary releases the memory; clear() would keep the capacity.
  Bytes().swap(bytes_);
  decoded_.clear();
  decoded_.shrink_to_fit();
}

}  // namespace engine
