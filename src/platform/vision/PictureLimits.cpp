#include "platform/vision/PictureLimits.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <fstream>
#include <vector>

namespace engine {

namespace {

// A JPEG's frame header may come after large metadata segments (a camera's EXIF and its
// thumbnail, an ICC profile): segments are skipped up to this far into the file.
constexpr std::streamoff kJpegSearch = 4 << 20;

uint32_t Be16(const uint8_t* p) { return (uint32_t{p[0]} << 8) | p[1]; }
uint32_t Be32(const uint8_t* p) { return (Be16(p) << 16) | Be16(p + 2); }
uint32_t Le16(const uint8_t* p) { return (uint32_t{p[1]} << 8) | p[0]; }
uint32_t Le24(const uint8_t* p) { return (uint32_t{p[2]} << 16) | Le16(p); }
uint32_t Le32(const uint8_t* p) { return (uint32_t{p[3]} << 24) | Le24(p); }

std::optional<PictureSize> Made(int64_t w, int64_t h) {
  // A side beyond what an int holds is clamped: it is refused all the same.
  auto side = [](int64_t v) { return static_cast<int>(std::min<int64_t>(v, int64_t{1} << 30)); };
  return PictureSize{side(w), side(h)};
}

bool IsSof(uint8_t m) {
  // Frame headers: baseline, extended, progressive, lossless, hierarchical, arithmetic (not
  // DHT C4, JPG C8, DAC CC).
  return m >= 0xC0 && m <= 0xCF && m != 0xC4 && m != 0xC8 && m != 0xCC;
}

std::optional<PictureSize> JpegSize(std::ifstream& in) {
  std::streamoff at = 2;
  uint8_t b[9];
  while (at < kJpegSearch) {
    in.seekg(at);
    if (!in.read(reinterpret_cast<char*>(b), 4)) return std::nullopt;
    if (b[0] != 0xFF) return std::nullopt;
    const uint8_t marker = b[1];
    if (marker == 0xFF) {  // fill byte
      at += 1;
      continue;
    }
    if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD8)) {  // no length
      at += 2;
      continue;
    }
    if (marker == 0xD9 || marker == 0xDA) return std::nullopt;  // the end, or the scan, before a frame header
    const uint32_t length = Be16(b + 2);
    if (length < 2) return std::nullopt;
    if (IsSof(marker)) {
      if (length < 7 || !in.read(reinterpret_cast<char*>(b), 5)) return std::nullopt;
      const uint32_t h = Be16(b + 1), w = Be16(b + 3);
      // A height of 0 is given later (DNL): the decoder finds it.
      if (h == 0) return std::nullopt;
      return Made(w, h);
    }
    at += 2 + static_cast<std::streamoff>(length);
  }
  return std::nullopt;
}

// "P1" ... "P6", then width and height in ASCII, with comments from '#' to the end of a line.
std::optional<PictureSize> PnmSize(const std::vector<uint8_t>& head, size_t n) {
  size_t i = 2;
  int64_t values[2] = {0, 0};
  for (int64_t& v : values) {
    while (i < n) {
      if (head[i] == '#') {
        while (i < n && head[i] != '\n') ++i;
      } else if (std::isspace(head[i])) {
        ++i;
      } else {
        break;
      }
    }
    if (i >= n || !std::isdigit(head[i])) return std::nullopt;
    while (i < n && std::isdigit(head[i])) {
      if (v < (int64_t{1} << 40)) v = v * 10 + (head[i] - '0');
      ++i;
    }
  }
  return Made(values[0], values[1]);
}

}  // namespace

Status CheckPictureSize(int64_t width, int64_t height, const std::string& what) {
  if (WithinPictureLimit(width, height)) return Status::Ok();
  const std::string size = std::to_string(width) + "x" + std::to_string(height);
  if (width <= 0 || height <= 0) return Error{what + " is " + size + " pixels: no picture"};
  return Error{what + " is " + size + " pixels: larger than the camera and picture readers take (at most " +
               std::to_string(VisionPictureLimit::kMaxSide) + " pixels on a side, " +
               std::to_string(VisionPictureLimit::kMaxPixels) + " in all)"};
}

std::optional<PictureSize> PictureFileSize(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::vector<uint8_t> head(4096);
  in.read(reinterpret_cast<char*>(head.data()), static_cast<std::streamsize>(head.size()));
  const size_t n = static_cast<size_t>(in.gcount());
  in.clear();
  const uint8_t* p = head.data();
  static constexpr uint8_t kPng[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  if (n >= 24 && std::equal(kPng, kPng + 8, p) && std::equal(p + 12, p + 16, "IHDR")) {
    return Made(Be32(p + 16), Be32(p + 20));
  }
  if (n >= 3 && p[0] == 0xFF && p[1] == 0xD8 && p[2] == 0xFF) return JpegSize(in);
  if (n >= 26 && p[0] == 'B' && p[1] == 'M') {
    const uint32_t header = Le32(p + 14);
    if (header == 12) return Made(Le16(p + 18), Le16(p + 20));
    if (header >= 16) {
      const auto h = static_cast<int32_t>(Le32(p + 22));  // negative: rows from the top
      return Made(static_cast<int32_t>(Le32(p + 18)), std::abs(static_cast<int64_t>(h)));
    }
    return std::nullopt;
  }
  if (n >= 3 && p[0] == 'P' && p[1] >= '1' && p[1] <= '6' && std::isspace(p[2])) return PnmSize(head, n);
  if (n >= 30 && std::equal(p, p + 4, "RIFF") && std::equal(p + 8, p + 12, "WEBP")) {
    if (std::equal(p + 12, p + 16, "VP8X")) return Made(Le24(p + 24) + 1, Le24(p + 27) + 1);
    if (std::equal(p + 12, p + 16, "VP8L") && p[20] == 0x2F) {
      const uint32_t bits = Le32(p + 21);
      return Made((bits & 0x3FFF) + 1, ((bits >> 14) & 0x3FFF) + 1);
    }
    if (std::equal(p + 12, p + 16, "VP8 ") && p[23] == 0x9D && p[24] == 0x01 && p[25] == 0x2A) {
      return Made(Le16(p + 26) & 0x3FFF, Le16(p + 28) & 0x3FFF);
    }
  }
  return std::nullopt;
}

Status CheckPictureFile(const std::string& path, const std::string& what) {
  const std::optional<PictureSize> size = PictureFileSize(path);
  if (!size) return Status::Ok();
  return CheckPictureSize(size->width, size->height, what);
}

}  // namespace engine
