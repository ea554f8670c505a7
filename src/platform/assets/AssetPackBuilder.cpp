/*
 * Lays assets out as one byte string, low byte first: a header, a table with one entry per asset,
 * then the payloads back to back. Build walks the items twice in the same order, first to fix
 * checksums and offsets, then to copy the payloads, so the table matches what follows it.
 * EncodeMesh stands apart from the builder and makes bytes that can be handed to Add as a mesh
 * payload.
 */
#include "platform/assets/AssetPackBuilder.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace engine {

namespace {
void Put16(Bytes& b, uint16_t v) {
  b.push_back(static_cast<uint8_t>(v));
  b.push_back(static_cast<uint8_t>(v >> 8));
}
void Put32(Bytes& b, uint32_t v) {
  // Shifting rather than copying memory gives the same order on any host: 0x01020304 is stored as
  // 04 03 02 01.
  for (int k = 0; k < 4; ++k) b.push_back(static_cast<uint8_t>(v >> (8 * k)));
}
void Put64(Bytes& b, uint64_t v) {
  for (int k = 0; k < 8; ++k) b.push_back(static_cast<uint8_t>(v >> (8 * k)));
}
}  // namespace

AssetPackBuilder& AssetPackBuilder::Add(AssetKind kind, std::string name, Bytes payload) {
  items_.push_back({kind, std::move(name), std::move(payload)});
  return *this;
}

AssetPackBuilder& AssetPackBuilder::AddText(std::string name, const std::string& text) {
  return Add(AssetKind::Text, std::move(name), Bytes(text.begin(), text.end()));
}

AssetPackBuilder& AssetPackBuilder::AddModel(std::string name, const std::string& json) {
  return Add(AssetKind::ModelTemplate, std::move(name), Bytes(json.begin(), json.end()));
}

Bytes AssetPackBuilder::Build() const {
  Bytes table;
  uint64_t offset = 0;
  // Offsets count from the start of the payload area, not of the pack: payloads of 10 and 5 bytes
  // get 0 and 10, and the loop leaves 15, the total that goes into the header.
  for (const Item& it : items_) {
    table.push_back(static_cast<uint8_t>(it.kind));
    // This zero byte brings the fixed part of an entry to 24 bytes, which the name follows without
    // a terminator.
    table.push_back(0);
    Put16(table, static_cast<uint16_t>(it.name.size()));
    Put32(table, Crc32(it.payload.data(), it.payload.size()));
    Put64(table, offset);
    Put64(table, it.payload.size());
    table.insert(table.end(), it.name.begin(), it.name.end());
    offset += it.payload.size();
  }
  Bytes out;
  out.reserve(AssetPack::kHeaderSize + table.size() + offset);
  for (char c : AssetPack::kMagic) out.push_back(static_cast<uint8_t>(c));
  // A pack without meshes stays version 1, so that every reader of version 1 still opens it.
  const bool meshes =
      std::any_of(items_.begin(), items_.end(), [](const Item& it) { return it.kind == AssetKind::Mesh; });
  Put16(out, meshes ? AssetPack::kVersion : AssetPack::kFirstVersion);
  Put16(out, 0);
  Put32(out, static_cast<uint32_t>(items_.size()));
  Put32(out, static_cast<uint32_t>(table.size()));
  Put64(out, offset);
  out.insert(out.end(), table.begin(), table.end());
  for (const Item& it : items_) out.insert(out.end(), it.payload.begin(), it.payload.end());
  return out;
}

Bytes EncodeMesh(const MeshGeometry& mesh) {
  // A trailing incomplete vertex is left out: 7 floats make n = 2, and 6 are written.
  const size_t n = mesh.positions.size() / 3;
  // Normals and texture coordinates go in only when their count fits the vertices exactly.
  const bool normals = mesh.normals.size() == n * 3 && n > 0, uv = mesh.uv.size() == n * 2 && n > 0;
  Bytes out;
  // 16 bytes of header, then 4 per number: 3 vertices with normals and 3 indices take 16 + (3 * 6
  // + 3) * 4 = 100.
  out.reserve(16 + (n * (3 + (normals ? 3 : 0) + (uv ? 2 : 0)) + mesh.triangles.size()) * 4);
  out.insert(out.end(), {'K', 'Q', 'M', 'S'});
  Put32(out, static_cast<uint32_t>(n));
  Put32(out, static_cast<uint32_t>(mesh.triangles.size()));
  // The optional arrays carry no length or mark of their own, so these bits alone tell a reader
  // which ones follow.
  Put32(out, (normals ? 1u : 0u) | (uv ? 2u : 0u));
  auto floats = [&out](const float* f, size_t count) {
    for (size_t i = 0; i < count; ++i) {
      uint32_t u;
      std::memcpy(&u, &f[i], 4);
      Put32(out, u);
    }
  };
  floats(mesh.positions.data(), n * 3);
  if (normals) floats(mesh.normals.data(), n * 3);
  if (uv) floats(mesh.uv.data(), n * 2);
  for (uint32_t i : mesh.triangles) Put32(out, i);
  return out;
}

}  // namespace engine
