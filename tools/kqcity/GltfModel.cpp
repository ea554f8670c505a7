/*
 * Turns a glTF model into a JSON template, named meshes and PNG textures, and packs the three
 * together. ConvertGltf loads the file with tinygltf, walks the scene's node tree into a list of
 * parts in the engine's mirrored space, then measures all the parts together before it scales them
 * and writes the template. The template refers to meshes and textures by name, so the names
 * written there have to match those ModelPack puts into the pack. Broken geometry ends a
 * conversion with an error, while a picture that cannot be used only adds a warning.
 */
#include "GltfModel.h"

#include <tiny_gltf.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <limits>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "platform/assets/AssetPackBuilder.h"
#include "platform/base/Value.h"

namespace kqcity {

namespace {

using Mat4 = std::array<double, 16>;  // column-major, as glTF writes it

// The most elements an accessor may have: 20 million vertices is far beyond any model a phone
// shows.
constexpr size_t kMaxElements = 20'000'000;

Mat4 Identity() { return {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}; }

// Returns a times b, so the result applies b first and then a. Element (row, c) sits at c * 4 +
// row; with row-major indexing the translations in 12 to 14 would land in the wrong place.
Mat4 Mul(const Mat4& a, const Mat4& b) {
  Mat4 r{};
  for (int c = 0; c < 4; ++c) {
    for (int row = 0; row < 4; ++row) {
      double s = 0;
      for (int k = 0; k < 4; ++k) s += a[k * 4 + row] * b[c * 4 + k];
      r[c * 4 + row] = s;
    }
  }
  return r;
}

// A node gives either a full matrix or separate translation, rotation and scale; a matrix of 16
// numbers wins and the rest is not looked at. Parts the node does not give stay identity.
Mat4 LocalOf(const tinygltf::Node& n) {
  if (n.matrix.size() == 16) {
    Mat4 m;
    std::copy(n.matrix.begin(), n.matrix.end(), m.begin());
    return m;
  }
  Mat4 t = Identity(), r = Identity(), s = Identity();
  if (n.translation.size() == 3) {
    t[12] = n.translation[0];
    t[13] = n.translation[1];
    t[14] = n.translation[2];
  }
  if (n.rotation.size() == 4) {
    // The quaternion is stored x, y, z, w, and the formula holds for unit length, which glTF
    // requires. For a quarter turn about y, (0, 0.7071, 0, 0.7071), the first column becomes (0,
    // 0, -1): the x axis turns to -z.
    const double x = n.rotation[0], y = n.rotation[1], z = n.rotation[2], w = n.rotation[3];
    r = {1 - 2 * (y * y + z * z),
         2 * (x * y + z * w),
         2 * (x * z - y * w),
         0,
         2 * (x * y - z * w),
         1 - 2 * (x * x + z * z),
         2 * (y * z + x * w),
         0,
         2 * (x * z + y * w),
         2 * (y * z - x * w),
         1 - 2 * (x * x + y * y),
         0,
         0,
         0,
         0,
         1};
  }
  if (n.scale.size() == 3) {
    s[0] = n.scale[0];
    s[5] = n.scale[1];
    s[10] = n.scale[2];
  }
  // Scale acts first, then rotation, then translation, the order glTF prescribes. Another order
  // would stretch the turned axes or scale the offset.
  return Mul(t, Mul(r, s));
}

// Transforms a position, translation included. The bottom row of the matrix is taken to be 0, 0,
// 0, 1, so there is no division by w.
std::array<double, 3> Point(const Mat4& m, const float* p) {
  return {m[0] * p[0] + m[4] * p[1] + m[8] * p[2] + m[12], m[1] * p[0] + m[5] * p[1] + m[9] * p[2] + m[13],
          m[2] * p[0] + m[6] * p[1] + m[10] * p[2] + m[14]};
}

std::array<double, 3> Direction(const Mat4& m, const float* p) {
  // Normals go through the inverse transpose; for the rotations and scales of a scene the
  // linear part re-normalised serves (a shear is rare in exported models).
  std::array<double, 3> d{m[0] * p[0] + m[4] * p[1] + m[8] * p[2], m[1] * p[0] + m[5] * p[1] + m[9] * p[2],
                          m[2] * p[0] + m[6] * p[1] + m[10] * p[2]};
  const double len = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
  // A zero vector stays zero instead of becoming NaN through a division by zero.
  if (len > 0)
    for (double& c : d) c /= len;
  return d;
}

// The elements of an accessor as floats (normalised integers scaled to 0..1 or -1..1), or an
// error when the accessor does not fit its buffer.
engine::Result<std::vector<float>> ReadFloats(const tinygltf::Model& m, int index, int components) {
  // Indices come straight from the file, so each one is checked before it is used to reach an
  // accessor, a view or a buffer.
  if (index < 0 || index >= static_cast<int>(m.accessors.size()))
    return engine::Error{"no accessor " + std::to_string(index)};
  const tinygltf::Accessor& a = m.accessors[static_cast<size_t>(index)];
  if (tinygltf::GetNumComponentsInType(static_cast<uint32_t>(a.type)) != components) {
    return engine::Error{"accessor " + std::to_string(index) + " has the wrong type"};
  }
  // A count is checked before anything is made of it: a file may claim any number.
  if (a.count > kMaxElements) {
    return engine::Error{"accessor " + std::to_string(index) + " has " + std::to_string(a.count) +
                         " elements, more than " + std::to_string(kMaxElements)};
  }
  if (a.bufferView < 0) return std::vector<float>(a.count * static_cast<size_t>(components), 0.0f);  // zeros
  if (a.sparse.isSparse) return engine::Error{"accessor " + std::to_string(index) + " is sparse (not read)"};
  if (a.bufferView >= static_cast<int>(m.bufferViews.size())) {
    return engine::Error{"accessor " + std::to_string(index) + " names a buffer view that does not exist"};
  }
  const tinygltf::BufferView& view = m.bufferViews[static_cast<size_t>(a.bufferView)];
  if (view.buffer < 0 || view.buffer >= static_cast<int>(m.buffers.size())) {
    return engine::Error{"accessor " + std::to_string(index) + " names a buffer that does not exist"};
  }
  const tinygltf::Buffer& buffer = m.buffers[static_cast<size_t>(view.buffer)];
  const int size = tinygltf::GetComponentSizeInBytes(static_cast<uint32_t>(a.componentType));
  if (size <= 0) return engine::Error{"accessor " + std::to_string(index) + " has an unknown component type"};
  // A stride of 0 means the elements are tightly packed; otherwise the step may be larger than the
  // element, as when positions and normals are interleaved.
  const size_t stride = view.byteStride ? view.byteStride : static_cast<size_t>(size * components);
  const size_t begin = view.byteOffset + a.byteOffset;
  // The last element needs only its own bytes, not a whole stride: ten float triples at stride 32
  // need 32 * 9 + 12 = 300 bytes from begin. The test for a count above 0 comes first because
  // count - 1 would wrap around for an empty accessor.
  if (a.count > 0 && (begin + stride * (a.count - 1) + static_cast<size_t>(size * components) > buffer.data.size() ||
                      view.byteOffset + view.byteLength > buffer.data.size())) {
    return engine::Error{"accessor " + std::to_string(index) + " lies outside its buffer"};
  }
  std::vector<float> out(a.count * static_cast<size_t>(components), 0.0f);
  for (size_t i = 0; i < a.count; ++i) {
    const uint8_t* p = buffer.data.data() + begin + i * stride;
    for (int c = 0; c < components; ++c) {
      const uint8_t* q = p + static_cast<ptrdiff_t>(c) * size;
      float v = 0;
      switch (a.componentType) {
        case TINYGLTF_COMPONENT_TYPE_FLOAT:
          // Copied byte by byte, since an offset from the file need not be aligned for the type;
          // the wider integers below are read the same way.
          std::memcpy(&v, q, 4);
          break;
        case TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE:
          v = a.normalized ? *q / 255.0f : *q;
          break;
        case TINYGLTF_COMPONENT_TYPE_BYTE:
          // The signed range has one more negative value than positive: -128 / 127 is about
          // -1.008, so it is clamped to -1. The 16-bit case does the same for -32768.
          v = a.normalized ? std::max(-1.0f, static_cast<int8_t>(*q) / 127.0f) : static_cast<int8_t>(*q);
          break;
        case TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT: {
          uint16_t u;
          std::memcpy(&u, q, 2);
          v = a.normalized ? u / 65535.0f : u;
          break;
        }
        case TINYGLTF_COMPONENT_TYPE_SHORT: {
          int16_t u;
          std::memcpy(&u, q, 2);
          v = a.normalized ? std::max(-1.0f, u / 32767.0f) : u;
          break;
        }
        case TINYGLTF_COMPONENT_TYPE_UNSIGNED_INT: {
          uint32_t u;
          std::memcpy(&u, q, 4);
          v = static_cast<float>(u);
          break;
        }
        // Reached by types whose size tinygltf knows but which have no case here, such as double.
        default:
          return engine::Error{"accessor " + std::to_string(index) + " has an unknown component type"};
      }
      out[i * static_cast<size_t>(components) + static_cast<size_t>(c)] = v;
    }
  }
  return out;
}

// Reads an index accessor through ReadFloats, so the element limit and the bounds checks there
// apply to indices too. Each index must lie below the number of vertices; a single one beyond it
// fails the whole list, which lets later code use the triangles without checking again.
engine::Result<std::vector<uint32_t>> ReadIndices(const tinygltf::Model& m, int index, size_t vertices) {
  auto f = ReadFloats(m, index, 1);
  if (!f) return engine::Error{f.error()};
  std::vector<uint32_t> out;
  out.reserve(f->size());
  for (float v : *f) {
    if (v < 0 || v >= static_cast<float>(vertices)) return engine::Error{"an index beyond the vertices"};
    out.push_back(static_cast<uint32_t>(v));
  }
  return out;
}

// One primitive of the scene, with its node's transform already applied and z mirrored. Normals
// and uv are either empty or hold one entry per vertex, and triangles holds whole triples.
// Positions keep the file's units until ConvertGltf knows the bounds of all parts.
struct Part {
  std::string name;
  std::vector<float> vertices, normals, uv;  // vertices and normals 3 a vertex, uv 2
  std::vector<uint32_t> triangles;
  std::array<double, 4> colour{1, 1, 1, 1};
  double metallic = 1, roughness = 1;  // glTF's defaults
  int image = -1;                      // the base-colour picture, none below 0
};

// A decoded glTF picture as PNG bytes; empty when it is not 8-bit pixels.
engine::Bytes PngOf(const tinygltf::Image& img) {
  if (img.width <= 0 || img.height <= 0 || img.bits != 8 || img.component < 1 || img.component > 4) return {};
  const size_t n =
      static_cast<size_t>(img.width) * static_cast<size_t>(img.height) * static_cast<size_t>(img.component);
  // The pixel buffer must hold at least width * height * components bytes, because the matrix
  // below reads that much from it.
  if (img.image.size() < n) return {};
  // The matrix only borrows the picture's memory, so the picture has to outlive it. The const_cast
  // is there because cv::Mat takes a plain pointer; the conversions write into bgr, not into the
  // source.
  cv::Mat rgba(img.height, img.width, CV_8UC(img.component), const_cast<unsigned char*>(img.image.data()));
  cv::Mat bgr;
  switch (img.component) {
    case 4:
      // OpenCV encodes from blue-green-red order, so without the swap red and blue would change
      // places in the PNG.
      cv::cvtColor(rgba, bgr, cv::COLOR_RGBA2BGRA);
      break;
    case 3:
      cv::cvtColor(rgba, bgr, cv::COLOR_RGB2BGR);
      break;
    default:
      bgr = rgba;
  }
  std::vector<uchar> out;
  // Fast compression: a 4096-pixel picture is written in a fraction of a second.
  if (!cv::imencode(".png", bgr, out, {cv::IMWRITE_PNG_COMPRESSION, 3})) return {};
  return engine::Bytes(out.begin(), out.end());
}

// A number as short JSON text: six significant digits, which keeps a millimetre on a model of a
// kilometre.
void Num(std::string& out, double v) {
  // Values nearer to zero than 1e-9 are written as 0, which avoids "-0" and tiny exponents. Six
  // digits turn 1234.5678 into 1234.57; the longest such number fits well within 32 characters.
  char buf[32];
  const int n = std::snprintf(buf, sizeof buf, "%.6g", std::fabs(v) < 1e-9 ? 0.0 : v);
  out.append(buf, static_cast<size_t>(n));
}

// Names may come from the model file and contain quotes or backslashes, so they go through the
// engine's JSON writer rather than being put between quotes by hand.
std::string Quote(const std::string& s) { return engine::Value(s).Dump(); }

// Appends a MeshData component with its geometry written inline. Vertices, normals and uv become
// nested lists, while triangles stay one flat list; empty normals or uv and a null colour leave
// their field out. The lengths must be multiples of 3, 3 and 2, as the loops read whole entries.
// ConvertGltf uses it for the ground plate only; the model's parts name their geometry instead.
void Mesh(std::string& out, const std::vector<float>& v, const std::vector<float>& n, const std::vector<float>& uv,
          const std::vector<uint32_t>& t, const std::array<double, 4>* colour) {
  out += "{\"type\":\"MeshData\",\"fields\":{\"vertices\":[";
  for (size_t i = 0; i < v.size(); i += 3) {
    out += i ? ",[" : "[";
    Num(out, v[i]);
    out += ',';
    Num(out, v[i + 1]);
    out += ',';
    Num(out, v[i + 2]);
    out += ']';
  }
  out += "]";
  if (!n.empty()) {
    out += ",\"normals\":[";
    for (size_t i = 0; i < n.size(); i += 3) {
      out += i ? ",[" : "[";
      Num(out, n[i]);
      out += ',';
      Num(out, n[i + 1]);
      out += ',';
      Num(out, n[i + 2]);
      out += ']';
    }
    out += "]";
  }
  if (!uv.empty()) {
    out += ",\"uv\":[";
    for (size_t i = 0; i < uv.size(); i += 2) {
      out += i ? ",[" : "[";
      Num(out, uv[i]);
      out += ',';
      Num(out, uv[i + 1]);
      out += ']';
    }
    out += "]";
  }
  out += ",\"triangles\":[";
  for (size_t i = 0; i < t.size(); ++i) {
    if (i) out += ',';
    out += std::to_string(t[i]);
  }
  out += "]";
  if (colour) {
    out += ",\"color\":[";
    for (int c = 0; c < 4; ++c) {
      if (c) out += ',';
      Num(out, (*colour)[c]);
    }
    out += "]";
  }
  out += "}}";
}

}  // namespace

// Lists the files a text glTF refers to, joined to the model's own folder: "a/house.gltf" with the
// uri "house.bin" gives "a/house.bin". Another extension, or a document that does not read, gives
// an empty list rather than an error, and whether the listed files exist is not checked.
std::vector<std::string> GltfExternalFiles(const std::string& path) {
  std::vector<std::string> out;
  if (std::filesystem::path(path).extension() != ".gltf") return out;
  auto doc = engine::Value::ReadJsonFile(path);
  if (!doc) return out;
  const std::filesystem::path dir = std::filesystem::path(path).parent_path();
  for (const char* list : {"buffers", "images"}) {
    const engine::Value* items = doc->Find(list);
    if (!items || !items->IsArray()) continue;
    for (const engine::Value& item : items->AsArray()) {
      const engine::Value* uri = item.Find("uri");
      // A uri that starts with "data:" carries its bytes inside the document, so there is no file
      // to list.
      if (uri && uri->IsString() && uri->AsString().rfind("data:", 0) != 0) {
        out.push_back((dir / uri->AsString()).string());
      }
    }
  }
  return out;
}

// Works in two passes: the first gathers every part in world space, the second scales and writes
// them. They cannot be merged, because the scale and the centre depend on the bounds of the whole
// model.
engine::Result<ConvertedModel> ConvertGltf(const std::string& path, const std::string& key, double modelSize) {
  tinygltf::Model m;
  tinygltf::TinyGLTF loader;
  std::string err, warn;
  const bool binary = std::filesystem::path(path).extension() == ".glb";
  bool ok = false;
  try {
    ok = binary ? loader.LoadBinaryFromFile(&m, &err, &warn, path) : loader.LoadASCIIFromFile(&m, &err, &warn, path);
  } catch (const std::exception& e) {
    // An exception from the reader ends in the same error result as an ordinary failure to load,
    // with ok still false.
    err = e.what();
  }
  if (!ok) return engine::Error{"not a glTF 2.0 model (" + (err.empty() ? std::string("it does not read") : err) + ")"};
  ConvertedModel result;
  if (!warn.empty()) result.warnings.push_back("the glTF reader says: " + warn);
  if (m.scenes.empty()) return engine::Error{"the model has no scene"};
  // Without a valid default scene the first one is taken; the check above has made sure that there
  // is one.
  const int sceneIndex = m.defaultScene >= 0 && m.defaultScene < static_cast<int>(m.scenes.size()) ? m.defaultScene : 0;

  std::vector<Part> parts;
  std::string problem;
  // The meshes of the scene's node tree, with their world transforms.
  std::vector<std::pair<int, Mat4>> stack;
  // Depth first in the file's order: children go on the stack last first.
  const auto& roots = m.scenes[static_cast<size_t>(sceneIndex)].nodes;
  for (auto it = roots.rbegin(); it != roots.rend(); ++it) stack.emplace_back(*it, Identity());
  size_t visited = 0;
  while (!stack.empty() && problem.empty()) {
    // The entry is copied, not referenced, because pop_back destroys it.
    auto [index, parent] = stack.back();
    stack.pop_back();
    // The visit limit stops a tree that loops back on itself, which would otherwise never empty
    // the stack. It still leaves room for nodes reached more than once: with 10 nodes, 56 visits
    // pass and the 57th is an error.
    if (index < 0 || index >= static_cast<int>(m.nodes.size()) || ++visited > m.nodes.size() * 4 + 16) {
      problem = "its node tree is broken";
      break;
    }
    const tinygltf::Node& node = m.nodes[static_cast<size_t>(index)];
    const Mat4 world = Mul(parent, LocalOf(node));
    // Children are queued before the mesh is looked at, so a node that only groups others still
    // hands its transform down.
    for (auto it = node.children.rbegin(); it != node.children.rend(); ++it) stack.emplace_back(*it, world);
    if (node.mesh < 0) continue;
    if (node.mesh >= static_cast<int>(m.meshes.size())) {
      problem = "a node names a mesh that does not exist";
      break;
    }
    const tinygltf::Mesh& mesh = m.meshes[static_cast<size_t>(node.mesh)];
    for (size_t pi = 0; pi < mesh.primitives.size(); ++pi) {
      const tinygltf::Primitive& prim = mesh.primitives[pi];
      // A mode of -1 is tinygltf's unset value, and triangles are glTF's default. Strips, fans,
      // lines and points are left out.
      if (prim.mode != TINYGLTF_MODE_TRIANGLES && prim.mode != -1) {
        result.warnings.push_back("a primitive of mesh \"" + mesh.name + "\" is not made of triangles: left out");
        continue;
      }
      auto posIt = prim.attributes.find("POSITION");
      if (posIt == prim.attributes.end()) continue;
      auto pos = ReadFloats(m, posIt->second, 3);
      if (!pos) {
        // The break leaves only the loop over primitives; the non-empty problem is what ends the
        // node loop and becomes the error returned after it.
        problem = pos.error();
        break;
      }
      const size_t count = pos->size() / 3;
      Part part;
      // The number of parts kept so far makes the name unique even when one node has several
      // primitives: "Tower" gives "Tower_0", then "Tower_1".
      part.name = (node.name.empty() ? (mesh.name.empty() ? "Part" : mesh.name) : node.name) + "_" +
                  std::to_string(parts.size());
      part.vertices.resize(pos->size());
      for (size_t i = 0; i < count; ++i) {
        const auto p = Point(world, pos->data() + i * 3);
        part.vertices[i * 3] = static_cast<float>(p[0]);
        part.vertices[i * 3 + 1] = static_cast<float>(p[1]);
        // glTF is right-handed, and negating z mirrors the model into the engine's space. Normals
        // get the same sign change below, and the triangle order is swapped to match.
        part.vertices[i * 3 + 2] = static_cast<float>(-p[2]);
      }
      if (auto it = prim.attributes.find("NORMAL"); it != prim.attributes.end()) {
        auto n = ReadFloats(m, it->second, 3);
        // Normals are optional: if they cannot be read or do not match the positions in number,
        // the part goes on without them, whereas unreadable positions stop the conversion.
        if (n && n->size() == pos->size()) {
          part.normals.resize(n->size());
          for (size_t i = 0; i < count; ++i) {
            const auto d = Direction(world, n->data() + i * 3);
            part.normals[i * 3] = static_cast<float>(d[0]);
            part.normals[i * 3 + 1] = static_cast<float>(d[1]);
            part.normals[i * 3 + 2] = static_cast<float>(-d[2]);
          }
        }
      }
      if (auto it = prim.attributes.find("TEXCOORD_0"); it != prim.attributes.end()) {
        auto t = ReadFloats(m, it->second, 2);
        // Only the first uv set is read. A part whose uv is missing or of the wrong length gets no
        // texture later and is drawn in its base colour.
        if (t && t->size() == count * 2) part.uv = std::move(*t);
      }
      if (prim.indices >= 0) {
        auto idx = ReadIndices(m, prim.indices, count);
        if (!idx) {
          problem = idx.error();
          break;
        }
        part.triangles = std::move(*idx);
      } else {
        // Without indices, each three vertices in a row form a triangle.
        for (size_t i = 0; i < count; ++i) part.triangles.push_back(static_cast<uint32_t>(i));
      }
      // Drops an incomplete last triangle: 8 indices become 6. The swap loop below depends on
      // whole triples, since it reaches up to i + 2.
      part.triangles.resize(part.triangles.size() / 3 * 3);
      // Mirroring z turns every triangle's winding: turn it back.
      for (size_t i = 0; i < part.triangles.size(); i += 3) std::swap(part.triangles[i + 1], part.triangles[i + 2]);
      // Without a valid material the part keeps its defaults: white, with metallic and roughness
      // at 1.
      if (prim.material >= 0 && prim.material < static_cast<int>(m.materials.size())) {
        const auto& pbr = m.materials[static_cast<size_t>(prim.material)].pbrMetallicRoughness;
        for (size_t c = 0; c < 4 && c < pbr.baseColorFactor.size(); ++c) part.colour[c] = pbr.baseColorFactor[c];
        part.metallic = pbr.metallicFactor;
        part.roughness = pbr.roughnessFactor;
        const int tex = pbr.baseColorTexture.index;
        // A material names a texture, and the texture names the picture. Keeping the picture's
        // index lets parts with different textures share one PNG.
        if (tex >= 0 && tex < static_cast<int>(m.textures.size())) {
          const int source = m.textures[static_cast<size_t>(tex)].source;
          if (source >= 0 && source < static_cast<int>(m.images.size())) part.image = source;
        }
      }
      if (!part.triangles.empty()) parts.push_back(std::move(part));
    }
  }
  if (!problem.empty()) return engine::Error{problem};
  if (parts.empty()) return engine::Error{"the model's scene holds no mesh of triangles"};

  // Bounds in the engine's space; the model stands centred on the plate, its larger horizontal
  // extent the model size.
  double lo[3] = {std::numeric_limits<double>::max(), std::numeric_limits<double>::max(),
                  std::numeric_limits<double>::max()};
  // The bounds start inside out, so the first vertex sets both ends.
  double hi[3] = {-lo[0], -lo[1], -lo[2]};
  for (const Part& p : parts) {
    for (size_t i = 0; i < p.vertices.size(); ++i) {
      lo[i % 3] = std::min(lo[i % 3], static_cast<double>(p.vertices[i]));
      hi[i % 3] = std::max(hi[i % 3], static_cast<double>(p.vertices[i]));
    }
  }
  // Half the height counts as well, so a tower cannot grow beyond twice the model size. A model 10
  // by 4 and 50 high has an extent of 25; with a model size of 100 the scale is 4, and it ends up
  // 40 wide and 200 high.
  const double extent = std::max({hi[0] - lo[0], hi[2] - lo[2], (hi[1] - lo[1]) * 0.5});
  // Written as a negated comparison so that NaN is refused along with zero; the second test
  // catches infinite bounds.
  if (!(extent > 0) || !std::isfinite(extent)) return engine::Error{"the model's meshes have no size"};
  const double scale = modelSize / extent;
  const double plateHeight = 6, cx = (lo[0] + hi[0]) / 2, cz = (lo[2] + hi[2]) / 2;
  for (Part& p : parts) {
    for (size_t i = 0; i < p.vertices.size(); i += 3) {
      p.vertices[i] = static_cast<float>((p.vertices[i] - cx) * scale);
      // The lowest point of the model lands on top of the plate: at scale 4 and a lowest y of -2,
      // a vertex at -2 goes to 6 and one at 3 goes to 26. Normals need no change, since the scale
      // is the same on all axes.
      p.vertices[i + 1] = static_cast<float>((p.vertices[i + 1] - lo[1]) * scale + plateHeight);
      p.vertices[i + 2] = static_cast<float>((p.vertices[i + 2] - cz) * scale);
    }
    result.triangles += p.triangles.size() / 3;
  }
  result.primitives = parts.size();

  // The template: the spot's key at scale 0.01 (it grows to full size on the target), a ground
  // plate a little larger than the model, and one object per primitive.
  std::string& out = result.templateJson;
  out = "{\"name\":" + Quote(key) + ",\"scale\":[0.01,0.01,0.01],\"children\":[";
  {
    const float h = static_cast<float>(modelSize * 1.05);
    std::vector<float> v;
    for (float y : {0.0f, static_cast<float>(plateHeight)}) {
      for (auto [x, z] : {std::pair{-h, -h}, {h, -h}, {h, h}, {-h, h}}) v.insert(v.end(), {x, y, z});
    }
    // Corners 0 to 3 are the lower ring at y 0 and 4 to 7 the upper ring at the plate's height, so
    // changing the order of the loops above would break these indices. Two triangles a side make
    // twelve.
    const std::vector<uint32_t> t = {0, 2, 1, 0, 3, 2, 4, 5, 6, 4, 6, 7, 0, 1, 5, 0, 5, 4,
                                     1, 2, 6, 1, 6, 5, 2, 3, 7, 2, 7, 6, 3, 0, 4, 3, 4, 7};
    const std::array<double, 4> grey{0.55, 0.55, 0.52, 1};
    out += "{\"name\":\"Diban\",\"components\":[{\"type\":\"Diban\"},";
    Mesh(out, v, {}, {}, t, &grey);
    out += "]}";
  }
  out += ",{\"name\":\"Model\",\"children\":[";
  // Remembers what became of each picture: empty means not tried yet, "-" means it could not be
  // turned into a PNG, anything else is its texture name. A picture shared by many parts is thus
  // encoded, or warned about, only once.
  std::vector<std::string> imageNames(m.images.size());
  for (size_t i = 0; i < parts.size(); ++i) {
    Part& p = parts[i];
    if (i) out += ',';
    // This name ties the template to the geometry: it is written here as the component's geometry
    // and stored again with the mesh below.
    const std::string meshName = "mesh" + std::to_string(i);
    out += "{\"name\":" + Quote(p.name) +
           ",\"components\":[{\"type\":\"MeshData\",\"fields\":{\"geometry\":" + Quote(meshName) + ",\"color\":[";
    for (int c = 0; c < 4; ++c) {
      if (c) out += ',';
      Num(out, p.colour[static_cast<size_t>(c)]);
    }
    out += "],\"metallic\":";
    Num(out, std::clamp(p.metallic, 0.0, 1.0));
    out += ",\"roughness\":";
    Num(out, std::clamp(p.roughness, 0.0, 1.0));
    if (p.image >= 0 && !p.uv.empty()) {
      std::string& name = imageNames[static_cast<size_t>(p.image)];
      if (name.empty()) {
        engine::Bytes png = PngOf(m.images[static_cast<size_t>(p.image)]);
        if (png.empty()) {
          result.warnings.push_back("picture " + std::to_string(p.image) +
                                    " is not 8-bit colour: its meshes are drawn in their base colour");
          name = "-";
        } else {
          // Numbered by the textures kept, not by picture: if picture 0 fails and picture 2 works,
          // picture 2 becomes "texture0".
          name = "texture" + std::to_string(result.textures.size());
          result.textures.emplace_back(name, std::move(png));
        }
      }
      if (name != "-") out += ",\"baseColorTexture\":" + Quote(name);
    }
    out += "}}]}";
    engine::MeshGeometry g;
    g.name = meshName;
    // The arrays are moved out, which leaves the part without geometry. The triangle total and the
    // uv test therefore have to come earlier.
    g.positions = std::move(p.vertices);
    g.normals = std::move(p.normals);
    g.uv = std::move(p.uv);
    g.triangles = std::move(p.triangles);
    result.meshes.emplace_back(meshName, std::move(g));
  }
  // Closes the "Model" object and its list of children, then the root opened at the start of the
  // template.
  out += "]}]}";
  if (result.triangles > 200000) {
    result.warnings.push_back(
        "the model has " + std::to_string(result.triangles) +
        " triangles: a phone draws it slowly and its pack is large; simplify it (e.g. gltfpack -si 0.2)");
  }
  return result;
}

// Packs the template under the key, then each mesh and texture under the name the template uses.
// Those names start again at "mesh0" and "texture0" for every model, so they are unique only
// within one model's pack. The warnings and counts of the conversion do not go into the pack.
engine::Bytes ModelPack(const ConvertedModel& model, const std::string& key) {
  engine::AssetPackBuilder b;
  b.AddModel(key, model.templateJson);
  for (const auto& [name, mesh] : model.meshes) b.Add(engine::AssetKind::Mesh, name, engine::EncodeMesh(mesh));
  for (const auto& [name, png] : model.textures) b.Add(engine::AssetKind::Sprite, name, png);
  return b.Build();
}

}  // namespace kqcity
