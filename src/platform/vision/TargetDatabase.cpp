#include "platform/vision/detail/TargetDatabase.h"

#include <png.h>

#include <cmath>
#include <cstring>
#include <opencv2/imgproc.hpp>
#include <set>

namespace engine {

namespace {

constexpr uint8_t kMagic[8] = {'K', 'Q', 'T', 'D', 'B', '\r', '\n', 0x1a};
constexpr size_t kHeaderBytes = 32;
constexpr size_t kChecksumBytes = 8;
constexpr size_t kKeypointBytes = 24;
constexpr uint32_t kMaxPictureBytes = 64u << 20;

// The reference pictures are stored as 8-bit grey PNGs (libpng's simplified interface).
bool EncodeGreyPng(const cv::Mat& picture, std::vector<uint8_t>& out) {
  cv::Mat grey = picture;
  if (picture.type() == CV_8UC3) cv::cvtColor(picture, grey, cv::COLOR_BGR2GRAY);
  if (grey.type() != CV_8UC1 || grey.empty()) return false;
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = static_cast<png_uint_32>(grey.cols);
  image.height = static_cast<png_uint_32>(grey.rows);
  image.format = PNG_FORMAT_GRAY;
  png_alloc_size_t size = 0;
  const auto stride = static_cast<png_int_32>(grey.step);
  if (!png_image_write_to_memory(&image, nullptr, &size, 0, grey.data, stride, nullptr)) return false;
  out.resize(size);
  if (!png_image_write_to_memory(&image, out.data(), &size, 0, grey.data, stride, nullptr)) return false;
  out.resize(size);
  return true;
}

cv::Mat DecodeGreyPng(const uint8_t* data, size_t size) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&image, data, size)) return {};
  image.format = PNG_FORMAT_GRAY;
  cv::Mat grey(static_cast<int>(image.height), static_cast<int>(image.width), CV_8UC1);
  if (!png_image_finish_read(&image, nullptr, grey.data, static_cast<png_int_32>(grey.step), nullptr)) {
    png_image_free(&image);
    return {};
  }
  return grey;
}

void PutU16(Bytes& b, uint16_t v) {
  b.push_back(static_cast<uint8_t>(v));
  b.push_back(static_cast<uint8_t>(v >> 8));
}
void PutU32(Bytes& b, uint32_t v) {
  for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
}
void PutU64(Bytes& b, uint64_t v) {
  for (int i = 0; i < 8; ++i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
}
void PutF32(Bytes& b, float f) {
  uint32_t v;
  std::memcpy(&v, &f, 4);
  PutU32(b, v);
}

// Reads little-endian values from a bounded span; every read says whether the bytes were there.
class Reader {
 public:
  Reader(const uint8_t* data, size_t size) : p_(data), end_(data + size) {}
  size_t Left() const { return static_cast<size_t>(end_ - p_); }
  bool Take(size_t n, const uint8_t*& out) {
    if (Left() < n) return false;
    out = p_;
    p_ += n;
    return true;
  }
  bool U16(uint16_t& v) {
    const uint8_t* b;
    if (!Take(2, b)) return false;
    v = static_cast<uint16_t>(b[0] | (b[1] << 8));
    return true;
  }
  bool U32(uint32_t& v) {
    const uint8_t* b;
    if (!Take(4, b)) return false;
    v = static_cast<uint32_t>(b[0]) | (static_cast<uint32_t>(b[1]) << 8) | (static_cast<uint32_t>(b[2]) << 16) |
        (static_cast<uint32_t>(b[3]) << 24);
    return true;
  }
  bool I32(int32_t& v) {
    uint32_t u;
    if (!U32(u)) return false;
    std::memcpy(&v, &u, 4);
    return true;
  }
  bool U64(uint64_t& v) {
    uint32_t lo, hi;
    if (!U32(lo) || !U32(hi)) return false;
    v = lo | (static_cast<uint64_t>(hi) << 32);
    return true;
  }
  bool F32(float& f) {
    uint32_t u;
    if (!U32(u)) return false;
    std::memcpy(&f, &u, 4);
    return true;
  }

 private:
  const uint8_t* p_;
  const uint8_t* end_;
};

Status CheckEntry(const TargetEntry& e) {
  const std::string who = "target \"" + e.name + "\": ";
  if (e.name.empty()) return Error{"a target needs a tracker name"};
  if (e.name.size() > TargetDatabase::kMaxNameBytes) return Error{who + "the tracker name is longer than 255 bytes"};
  const auto& g = e.geometry;
  if (auto st = CheckPictureSize(g.pictureWidth, g.pictureHeight, who + "the picture"); !st) return st;
  if (!(g.printedWidth > 0) || !std::isfinite(g.printedWidth) || g.printedWidth > 1e7) {
    return Error{who + "the printed width must be a positive number"};
  }
  if (e.keypoints.size() > TargetDatabase::kMaxKeypoints) return Error{who + "more than 100000 keypoints"};
  if (e.descriptors.rows != static_cast<int>(e.keypoints.size()) ||
      (!e.keypoints.empty() &&
       (e.descriptors.cols != TargetDatabase::kDescriptorBytes || e.descriptors.type() != CV_8UC1))) {
    return Error{who + "one 32-byte descriptor per keypoint is needed"};
  }
  for (const auto& k : e.keypoints) {
    if (!std::isfinite(k.pt.x) || !std::isfinite(k.pt.y) || k.pt.x < -0.5f || k.pt.y < -0.5f ||
        k.pt.x > g.pictureWidth - 0.5f || k.pt.y > g.pictureHeight - 0.5f || !std::isfinite(k.size) || k.size < 0 ||
        !std::isfinite(k.angle) || !std::isfinite(k.response)) {
      return Error{who + "a keypoint lies outside the picture or is not a number"};
    }
  }
  if (e.picture.empty() || e.picture.type() != CV_8UC1 || e.picture.cols != g.pictureWidth ||
      e.picture.rows != g.pictureHeight) {
    return Error{who + "the reference picture must be 8-bit grey of the picture's size"};
  }
  return Status::Ok();
}

}  // namespace

uint64_t TargetDatabase::Checksum(const uint8_t* data, size_t size) {
  uint64_t h = 1469598103934665603ull;
  for (size_t i = 0; i < size; ++i) h = (h ^ data[i]) * 1099511628211ull;
  return h;
}

int TargetDatabase::Find(std::string_view name) const {
  for (size_t i = 0; i < targets_.size(); ++i) {
    if (targets_[i].name == name) return static_cast<int>(i);
  }
  return -1;
}

Status TargetDatabase::Add(TargetEntry entry) {
  if (auto st = CheckEntry(entry); !st) return st;
  if (Find(entry.name) >= 0) return Error{"target \"" + entry.name + "\" is in the database twice"};
  if (!entry.picture.isContinuous()) entry.picture = entry.picture.clone();
  targets_.push_back(std::move(entry));
  return Status::Ok();
}

Result<Bytes> TargetDatabase::ToBytes() const {
  Bytes out(kMagic, kMagic + 8);
  PutU32(out, kVersion);
  PutU32(out, kDescriptorOrb);
  PutU32(out, kDescriptorBytes);
  PutU32(out, static_cast<uint32_t>(targets_.size()));
  PutU64(out, 0);  // body length, filled in below
  for (const auto& e : targets_) {
    PutU16(out, static_cast<uint16_t>(e.name.size()));
    out.insert(out.end(), e.name.begin(), e.name.end());
    PutF32(out, static_cast<float>(e.geometry.printedWidth));
    PutU32(out, static_cast<uint32_t>(e.geometry.pictureWidth));
    PutU32(out, static_cast<uint32_t>(e.geometry.pictureHeight));
    PutU32(out, static_cast<uint32_t>(e.keypoints.size()));
    for (const auto& k : e.keypoints) {
      PutF32(out, k.pt.x);
      PutF32(out, k.pt.y);
      PutF32(out, k.size);
      PutF32(out, k.angle);
      PutF32(out, k.response);
      PutU32(out, static_cast<uint32_t>(k.octave));
    }
    for (int r = 0; r < e.descriptors.rows; ++r) {
      const uint8_t* row = e.descriptors.ptr<uint8_t>(r);
      out.insert(out.end(), row, row + kDescriptorBytes);
    }
    std::vector<uint8_t> png;
    if (!EncodeGreyPng(e.picture, png)) return Error{"target \"" + e.name + "\": the picture cannot be encoded"};
    PutU32(out, static_cast<uint32_t>(png.size()));
    out.insert(out.end(), png.begin(), png.end());
  }
  const uint64_t body = out.size() - kHeaderBytes;
  for (int i = 0; i < 8; ++i) out[24 + i] = static_cast<uint8_t>(body >> (8 * i));
  PutU64(out, Checksum(out.data(), out.size()));
  return out;
}

Status TargetDatabase::Save(const std::string& path) const {
  auto bytes = ToBytes();
  if (!bytes) return Error{path + ": " + bytes.error()};
  return files::WriteAllAtomic(path, *bytes);
}

Result<TargetDatabase> TargetDatabase::Load(const std::string& path) {
  auto bytes = files::ReadAll(path);
  if (!bytes) return Error{"target database " + bytes.error()};
  return FromBytes(bytes->data(), bytes->size(), path);
}

Result<TargetDatabase> TargetDatabase::FromBytes(const uint8_t* data, size_t size, const std::string& source) {
  auto fail = [&](const std::string& why) { return Error{"target database " + source + ": " + why}; };
  if (size < kHeaderBytes + kChecksumBytes || std::memcmp(data, kMagic, 8) != 0) {
    return fail("not a target database (the file does not begin with the database's signature)");
  }
  Reader header(data + 8, kHeaderBytes - 8);
  uint32_t version = 0, kind = 0, descBytes = 0, count = 0;
  uint64_t body = 0;
  header.U32(version);
  header.U32(kind);
  header.U32(descBytes);
  header.U32(count);
  header.U64(body);
  if (version != kVersion) {
    return fail("version " + std::to_string(version) + " is not supported (this build reads version 1)");
  }
  if (kind != kDescriptorOrb || descBytes != kDescriptorBytes) {
    return fail("unknown descriptor kind " + std::to_string(kind) + " of " + std::to_string(descBytes) + " bytes");
  }
  if (body != size - kHeaderBytes - kChecksumBytes) {
    return fail("truncated or padded: the header announces " + std::to_string(body) +
                " bytes of targets, the file holds " + std::to_string(size - kHeaderBytes - kChecksumBytes));
  }
  Reader tail(data + size - kChecksumBytes, kChecksumBytes);
  uint64_t stored = 0;
  tail.U64(stored);
  if (stored != Checksum(data, size - kChecksumBytes)) return fail("corrupt (the checksum does not match)");

  TargetDatabase db;
  Reader r(data + kHeaderBytes, static_cast<size_t>(body));
  for (uint32_t i = 0; i < count; ++i) {
    const std::string where = "target " + std::to_string(i) + ": ";
    TargetEntry e;
    uint16_t nameLen = 0;
    const uint8_t* name = nullptr;
    if (!r.U16(nameLen) || nameLen == 0 || nameLen > kMaxNameBytes || !r.Take(nameLen, name)) {
      return fail(where + "bad tracker name length");
    }
    e.name.assign(reinterpret_cast<const char*>(name), nameLen);
    float width = 0;
    uint32_t pw = 0, ph = 0, kpCount = 0;
    if (!r.F32(width) || !r.U32(pw) || !r.U32(ph) || !r.U32(kpCount)) return fail(where + "truncated");
    if (auto st = CheckPictureSize(pw, ph, where + "the reference picture"); !st) return fail(st.error());
    if (kpCount > kMaxKeypoints || r.Left() / (kKeypointBytes + kDescriptorBytes) < kpCount) {
      return fail(where + "keypoint count " + std::to_string(kpCount) + " does not fit the file");
    }
    e.geometry = {static_cast<int>(pw), static_cast<int>(ph), width};
    e.keypoints.resize(kpCount);
    for (auto& k : e.keypoints) {
      int32_t octave = 0;
      r.F32(k.pt.x);
      r.F32(k.pt.y);
      r.F32(k.size);
      r.F32(k.angle);
      r.F32(k.response);
      r.I32(octave);
      k.octave = octave;
    }
    const uint8_t* desc = nullptr;
    r.Take(static_cast<size_t>(kpCount) * kDescriptorBytes, desc);
    e.descriptors = cv::Mat(static_cast<int>(kpCount), kDescriptorBytes, CV_8UC1);
    if (kpCount > 0) std::memcpy(e.descriptors.data, desc, static_cast<size_t>(kpCount) * kDescriptorBytes);
    uint32_t pngLen = 0;
    const uint8_t* png = nullptr;
    if (!r.U32(pngLen) || pngLen > kMaxPictureBytes || !r.Take(pngLen, png)) {
      return fail(where + "the reference picture does not fit the file");
    }
    // The picture must be a PNG of the announced size before anything decodes it.
    static constexpr uint8_t kPng[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    auto be32 = [&](size_t at) {
      return (static_cast<uint32_t>(png[at]) << 24) | (static_cast<uint32_t>(png[at + 1]) << 16) |
             (static_cast<uint32_t>(png[at + 2]) << 8) | png[at + 3];
    };
    if (pngLen < 24 || std::memcmp(png, kPng, 8) != 0 || std::memcmp(png + 12, "IHDR", 4) != 0 || be32(16) != pw ||
        be32(20) != ph) {
      return fail(where + "the reference picture is not a PNG of " + std::to_string(pw) + "x" + std::to_string(ph));
    }
    e.picture = DecodeGreyPng(png, pngLen);
    if (e.picture.empty()) return fail(where + "the reference picture does not decode");
    if (auto st = db.Add(std::move(e)); !st) return fail(st.error());
  }
  if (r.Left() != 0) return fail(std::to_string(r.Left()) + " bytes left over after the last target");
  return db;
}

}  // namespace engine
