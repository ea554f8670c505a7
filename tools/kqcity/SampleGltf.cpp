/*
 * Builds a test wall and its picture entirely in memory. The vertex arrays, the indices and the
 * PNG are packed into one binary buffer, and the offsets noted while packing become the buffer
 * views of a JSON description. Both are then wrapped as the two chunks of a .glb. SampleTexture
 * makes a PNG that can be handed to SampleGlb, which embeds the bytes as they are and does not
 * check them.
 */
#include "SampleGltf.h"

#include <algorithm>
#include <cstring>
#include <opencv2/imgcodecs.hpp>
#include <vector>

namespace kqcity {

namespace {

// Shifts the low byte out first, so the result is little-endian on any host, as the .glb header
// needs: 12 becomes 0C 00 00 00.
void Put32(engine::Bytes& b, uint32_t v) {
  for (int k = 0; k < 4; ++k) b.push_back(static_cast<uint8_t>(v >> (8 * k)));
}

// Copies the elements' raw memory, so T must be trivially copyable, and the numbers land in the
// host's byte order.
template <class T>
void Append(engine::Bytes& b, const std::vector<T>& v) {
  const size_t at = b.size();
  b.resize(at + v.size() * sizeof(T));
  std::memcpy(b.data() + at, v.data(), v.size() * sizeof(T));
}

// Fills up to a multiple of four: 10 bytes gain two, 12 gain none.
void Pad(engine::Bytes& b, uint8_t with) {
  while (b.size() % 4) b.push_back(with);
}

}  // namespace

// `cells` must be at least 1, since the coordinates are divided by it. A wall of 2 has 9 vertices,
// 4 quads and 24 indices.
engine::Bytes SampleGlb(int cells, const engine::Bytes& png, double metallic, double roughness) {
  const int n = cells + 1;
  std::vector<float> pos, nor, uv;
  std::vector<uint32_t> idx;
  for (int j = 0; j < n; ++j) {
    for (int i = 0; i < n; ++i) {
      const float u = static_cast<float>(i) / static_cast<float>(cells),
                  v = static_cast<float>(j) / static_cast<float>(cells);
      // x runs from -1 to 1 and y falls from 1 to 0 as v grows. The min and max of the position
      // accessor below state these same bounds and must change with them.
      pos.insert(pos.end(), {u * 2 - 1, 1 - v, 0});
      nor.insert(nor.end(), {0, 0, -1});
      uv.insert(uv.end(), {u, v});
    }
  }
  for (int j = 0; j < cells; ++j) {
    for (int i = 0; i < cells; ++i) {
      // Vertices lie row by row, so the next row is n further on: with 2 cells, the quad at i = 0,
      // j = 1 has a = 3, b = 4, c = 6, d = 7.
      const uint32_t a = static_cast<uint32_t>(j * n + i), b = a + 1, c = a + static_cast<uint32_t>(n), d = c + 1;
      // Counter-clockwise seen from -z, the side the normals face.
      idx.insert(idx.end(), {a, b, c, b, d, c});
    }
  }
  engine::Bytes bin;
  // Holds the start of each section and, last, the end of the picture, so that view k reaches from
  // entry k to entry k + 1.
  std::vector<size_t> offsets;
  offsets.push_back(bin.size());
  Append(bin, pos);
  offsets.push_back(bin.size());
  Append(bin, nor);
  offsets.push_back(bin.size());
  Append(bin, uv);
  offsets.push_back(bin.size());
  Append(bin, idx);
  offsets.push_back(bin.size());
  // The picture goes last because its length may be any number; the sections before it are made of
  // 4-byte values and stay aligned without padding.
  bin.insert(bin.end(), png.begin(), png.end());
  // Noted before the padding, so the picture's view leaves out the filler bytes.
  offsets.push_back(bin.size());
  Pad(bin, 0);
  // With one cell the sections before the picture take 48, 48, 32 and 24 bytes, so view(2) has
  // offset 96 and length 32.
  auto view = [&](int k) {
    return "{\"buffer\":0,\"byteOffset\":" + std::to_string(offsets[static_cast<size_t>(k)]) +
           ",\"byteLength\":" + std::to_string(offsets[static_cast<size_t>(k) + 1] - offsets[static_cast<size_t>(k)]) +
           "}";
  };
  const std::string vc = std::to_string(n * n);
  std::string json =
      "{\"asset\":{\"version\":\"2.0\"},\"scene\":0,\"scenes\":[{\"nodes\":[0]}],"
      "\"nodes\":[{\"mesh\":0,\"name\":\"Wall\"}],"
      "\"meshes\":[{\"primitives\":[{\"attributes\":{\"POSITION\":0,\"NORMAL\":1,\"TEXCOORD_0\":2},"
      "\"indices\":3,\"material\":0}]}],"
      "\"materials\":[{\"pbrMetallicRoughness\":{\"baseColorTexture\":{\"index\":0},\"metallicFactor\":" +
      std::to_string(metallic) + ",\"roughnessFactor\":" + std::to_string(roughness) +
      "}}],"
      "\"textures\":[{\"source\":0}],\"images\":[{\"bufferView\":4,\"mimeType\":\"image/png\"}],"
      "\"accessors\":["
      "{\"bufferView\":0,\"componentType\":5126,\"type\":\"VEC3\",\"count\":" +
      vc +
      ",\"min\":[-1,0,0],\"max\":[1,1,0]},"
      "{\"bufferView\":1,\"componentType\":5126,\"type\":\"VEC3\",\"count\":" +
      vc +
      "},"
      "{\"bufferView\":2,\"componentType\":5126,\"type\":\"VEC2\",\"count\":" +
      vc +
      "},"
      "{\"bufferView\":3,\"componentType\":5125,\"type\":\"SCALAR\",\"count\":" +
      std::to_string(idx.size()) +
      "}],"
      "\"bufferViews\":[" +
      view(0) + "," + view(1) + "," + view(2) + "," + view(3) + "," + view(4) +
      "],"
      "\"buffers\":[{\"byteLength\":" +
      std::to_string(bin.size()) + "}]}";
  while (json.size() % 4) json += ' ';
  engine::Bytes out;
  out.insert(out.end(), {'g', 'l', 'T', 'F'});
  Put32(out, 2);
  // The total counts the 12-byte header, two 8-byte chunk headers and both chunks with their
  // padding, so the padding has to be done by now.
  Put32(out, static_cast<uint32_t>(12 + 8 + json.size() + 8 + bin.size()));
  Put32(out, static_cast<uint32_t>(json.size()));
  out.insert(out.end(), {'J', 'S', 'O', 'N'});
  out.insert(out.end(), json.begin(), json.end());
  Put32(out, static_cast<uint32_t>(bin.size()));
  out.insert(out.end(), {'B', 'I', 'N', 0});
  out.insert(out.end(), bin.begin(), bin.end());
  return out;
}

engine::Bytes SampleTexture(int width, int height, int noise) {
  cv::Mat bgr(height, width, CV_8UC3);
  uint32_t h = 2166136261u;
  for (int y = 0; y < height; ++y) {
    auto* row = bgr.ptr<uint8_t>(y);
    for (int x = 0; x < width; ++x) {
      // Integer division gives an odd width's middle column to the blue half.
      const bool left = x < width / 2;
      int c[3] = {left ? 30 : 220, 40, left ? 220 : 30};  // B, G, R
      if (noise > 0 && y % 2 == 0) {
        for (int& v : c) {
          // The hash runs on from pixel to pixel and starts from a constant, so the same arguments
          // give the same grain.
          h = (h ^ static_cast<uint32_t>(x * 7919 + y)) * 16777619u;
          // Centres the grain on the base colour: noise 10 shifts a channel by -5 to 5. The clamp
          // keeps 220 plus a large shift from wrapping in the byte.
          v = std::clamp(v + static_cast<int>(h % static_cast<uint32_t>(noise + 1)) - noise / 2, 0, 255);
        }
      }
      for (int k = 0; k < 3; ++k) row[x * 3 + k] = static_cast<uint8_t>(c[k]);
    }
  }
  std::vector<uchar> out;
  cv::imencode(".png", bgr, out, {cv::IMWRITE_PNG_COMPRESSION, 3});
  return engine::Bytes(out.begin(), out.end());
}

}  // namespace kqcity
