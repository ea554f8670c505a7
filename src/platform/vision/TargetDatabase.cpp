/*
 * Keeps targets with their features, search trees and alignment models, and writes and reads them
 * as one checksummed binary file. The data lies in parts: each loaded file is one part whose views
 * point straight into its bytes, while added entries gather in a part that IndexAdded later turns
 * into rows and a tree. Target names, infos and model views run across all parts under one
 * numbering, and a part's rows count from its first target. Loading goes through AddParsed, which
 * checks the bytes before it stores a view into them. ToBytes and AddParsed must agree on the
 * layout byte for byte.
 */
#include "platform/vision/detail/TargetDatabase.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <unordered_map>
#include <unordered_set>

namespace engine {

namespace {

constexpr uint8_t kMagic[8] = {'K', 'Q', 'T', 'D', 'B', '\r', '\n', 0x1a};
constexpr size_t kHeaderBytes = 128;
constexpr size_t kRecordBytes = 32;
constexpr size_t kChecksumBytes = 8;
// Large parts begin on multiples of this in a written file; the reader itself insists only on
// multiples of 8.
constexpr size_t kAlign = 64;
// Two floats for the position, one validity byte per level and one template per level. A model of
// n points takes n times this, stored as three runs and not point by point.
constexpr size_t kModelPointBytes =
    8 + TargetModelData::kLevels + TargetModelData::kLevels * TargetModelData::kTemplateBytes;

// Rounds up to a multiple: Align(130, 64) is 193 / 64 = 3 times 64, so 192, while 128 stays 128.
size_t Align(size_t n, size_t to) { return (n + to - 1) / to * to; }

// Header fields (docs/target-db.md).
enum : size_t {
  // Each offset leaves room for its field, four bytes or eight. The last field ends at byte 96,
  // and the header's remaining 32 bytes are written as zeros.
  kVersionAt = 8,
  kKindAt = 12,
  kDescBytesAt = 16,
  kTargetsAt = 20,
  kLengthAt = 24,
  kRowsAt = 32,
  kNodesAt = 36,
  kNamesOffsetAt = 40,
  kNamesLengthAt = 48,
  kRowsOffsetAt = 56,
  kNodesOffsetAt = 64,
  kCentresOffsetAt = 72,
  kModelsOffsetAt = 80,
  kModelsLengthAt = 88,
};

// Copied and not cast, so p need not be aligned.
uint32_t U32(const uint8_t* p) {
  uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}
uint64_t U64(const uint8_t* p) {
  uint64_t v;
  std::memcpy(&v, p, 8);
  return v;
}
void Put32(uint8_t* p, uint32_t v) { std::memcpy(p, &v, 4); }
void Put64(uint8_t* p, uint64_t v) { std::memcpy(p, &v, 8); }
static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "the file is little-endian and read as it lies");

// r must lie between 1 and 63, as a shift by 64 is undefined.
uint64_t Rotl(uint64_t x, int r) { return (x << r) | (x >> (64 - r)); }

// The gate for entries added in memory. Later code relies on these limits, for example when a
// name's length and the number of model points are each written into a single byte.
Status CheckEntry(const TargetEntry& e) {
  const std::string who = "target \"" + e.name + "\": ";
  if (e.name.empty()) return Error{"a target needs a tracker name"};
  if (e.name.size() > TargetDatabase::kMaxNameBytes) return Error{who + "the tracker name is longer than 255 bytes"};
  const auto& g = e.geometry;
  if (auto st = CheckPictureSize(g.pictureWidth, g.pictureHeight, who + "the picture"); !st) return st;
  // Written as a negated comparison so that NaN is refused too.
  if (!(g.printedWidth > 0) || !std::isfinite(g.printedWidth) || g.printedWidth > 1e7) {
    return Error{who + "the printed width must be a positive number"};
  }
  if (e.keypoints.size() > TargetDatabase::kMaxKeypoints) return Error{who + "more than 100000 keypoints"};
  // Width and type matter only when there are keypoints, so an entry without features may carry an
  // entirely empty matrix.
  if (e.descriptors.rows != static_cast<int>(e.keypoints.size()) ||
      (!e.keypoints.empty() &&
       (e.descriptors.cols != TargetDatabase::kDescriptorBytes || e.descriptors.type() != CV_8UC1))) {
    return Error{who + "one 32-byte descriptor per keypoint is needed"};
  }
  for (const auto& k : e.keypoints) {
    // Pixel centres lie at integers, so the picture reaches from -0.5 to its width less 0.5.
    if (!std::isfinite(k.pt.x) || !std::isfinite(k.pt.y) || k.pt.x < -0.5f || k.pt.y < -0.5f ||
        k.pt.x > g.pictureWidth - 0.5f || k.pt.y > g.pictureHeight - 0.5f) {
      return Error{who + "a keypoint lies outside the picture or is not a number"};
    }
  }
  const TargetModelData& m = e.model;
  const size_t n = m.points.size();
  if (n > static_cast<size_t>(TargetModelData::kMaxPoints) || m.valid.size() != n * TargetModelData::kLevels ||
      m.templates.size() != n * TargetModelData::kLevels * TargetModelData::kTemplateBytes) {
    return Error{who + "the model needs one template per point and level, at most 64 points"};
  }
  for (const auto& p : m.points) {
    if (!std::isfinite(p.x) || !std::isfinite(p.y) || p.x < 0 || p.y < 0 || p.x > g.pictureWidth - 1 ||
        p.y > g.pictureHeight - 1) {
      return Error{who + "a model point lies outside the picture"};
    }
  }
  return Status::Ok();
}

// The view points into the entry's own vectors, so the entry must neither be moved nor have its
// model changed while the view is in use.
TargetModelView ViewOf(const TargetModelData& m) {
  return {static_cast<int>(m.points.size()), reinterpret_cast<const float*>(m.points.data()), m.valid.data(),
          m.templates.data()};
}

// Positions are stored in eighths of a pixel: 10.3 becomes 82, which reads back as 10.25. Slightly
// negative values, which CheckEntry lets through, become 0, and the top is about 8191.9 pixels.
uint16_t Eighths(float v) { return static_cast<uint16_t>(std::clamp(std::lround(v * 8.0), 0L, 65535L)); }

}  // namespace

// One part of the database: a file's bytes (mapped or copied) and the views into them, or the
// entries added in memory and what was made of them.
struct TargetDatabase::Storage {
  // Owns the bytes of a loaded part. It is empty for entries added in memory, and that is how the
  // code tells the two kinds apart.
  std::shared_ptr<const void> keep;
  // Added to a row's target number to get the number within the whole database.
  size_t firstTarget = 0;
  size_t targets = 0;
  // Points into the loaded bytes or into ownRows; null until an added part is indexed.
  const FeatureRow* rows = nullptr;
  size_t rowCount = 0;
  VocabularyTree tree;
  // Once set, the part takes no more entries, because its rows and tree are finished.
  bool indexed = false;
  // Held by pointer so that an entry keeps its address, and its model view stays valid, when the
  // vector grows.
  std::vector<std::unique_ptr<TargetEntry>> entries;
  std::vector<FeatureRow> ownRows;
};

// A mutex cannot be moved, so it sits behind a pointer to let the database move. A moved-from
// database has none left and may only be assigned to or destroyed.
TargetDatabase::TargetDatabase() : indexing_(std::make_unique<std::mutex>()) {}
TargetDatabase::~TargetDatabase() = default;
TargetDatabase::TargetDatabase(TargetDatabase&&) noexcept = default;
TargetDatabase& TargetDatabase::operator=(TargetDatabase&&) noexcept = default;

// Four lanes take 32 bytes at a time, then come whole words, then single bytes: 77 bytes make two
// rounds, one word and five bytes. The result is stored in saved files, so any change to the
// constants or the order would make existing files count as corrupt.
uint64_t TargetDatabase::Checksum(const uint8_t* data, size_t size) {
  constexpr uint64_t p1 = 0x9E3779B185EBCA87ull, p2 = 0xC2B2AE3D27D4EB4Full, p3 = 0x165667B19E3779F9ull;
  auto round = [&](uint64_t acc, uint64_t w) { return Rotl(acc + w * p2, 31) * p1; };
  // Unsigned, so the subtraction wraps in a defined way.
  uint64_t v[4] = {p1 + p2, p2, 0, 0 - p1};
  size_t i = 0;
  for (; i + 32 <= size; i += 32) {
    for (int k = 0; k < 4; ++k) v[k] = round(v[k], U64(data + i + 8 * static_cast<size_t>(k)));
  }
  uint64_t h = Rotl(v[0], 1) + Rotl(v[1], 7) + Rotl(v[2], 12) + Rotl(v[3], 18);
  for (; i + 8 <= size; i += 8) h = Rotl(h ^ round(0, U64(data + i)), 27) * p1 + p3;
  for (; i < size; ++i) h = Rotl(h ^ (data[i] * p3), 11) * p1;
  // The size is mixed in, so it counts as well as the bytes.
  h ^= size;
  // The final shifts and products spread each bit over the whole result.
  h ^= h >> 33;
  h *= p2;
  h ^= h >> 29;
  h *= p3;
  return h ^ (h >> 32);
}

// Returns the target's number across all parts, or -1.
int TargetDatabase::Find(std::string_view name) const {
  auto it = byName_.find(std::string(name));
  return it == byName_.end() ? -1 : static_cast<int>(it->second);
}

Status TargetDatabase::Add(TargetEntry entry) {
  if (auto st = CheckEntry(entry); !st) return st;
  if (Find(entry.name) >= 0) return Error{"target \"" + entry.name + "\" is in the database twice"};
  // A loaded or already indexed part cannot grow, so a new one is opened. Entries added one after
  // another without indexing in between share a part and thus one tree.
  if (storage_.empty() || storage_.back()->keep || storage_.back()->indexed) {
    auto s = std::make_unique<Storage>();
    s->firstTarget = targets_.size();
    storage_.push_back(std::move(s));
  }
  Storage& s = *storage_.back();
  // Moved to its final place on the heap before ViewOf takes pointers into it.
  auto e = std::make_unique<TargetEntry>(std::move(entry));
  if (!e->descriptors.isContinuous()) e->descriptors = e->descriptors.clone();
  // The new target's number is the size before the push, so the name must be entered first.
  byName_.emplace(e->name, targets_.size());
  // The feature count is recorded now because IndexAdded empties the keypoints later.
  targets_.push_back({e->name, e->geometry, e->keypoints.size()});
  models_.push_back(ViewOf(e->model));
  s.entries.push_back(std::move(e));
  ++s.targets;
  return Status::Ok();
}

Status TargetDatabase::Add(const TargetDatabase& other) {
  // All names are compared before anything is added, so a duplicate leaves this database
  // unchanged. The set also holds the names already here.
  std::unordered_set<std::string> names;
  for (const auto& t : targets_) names.insert(t.name);
  for (const auto& t : other.targets_) {
    if (!names.insert(t.name).second) return Error{"target \"" + t.name + "\" is in the database twice"};
  }
  // Entries returns rebuilt copies, so they can be moved from without touching the other database.
  for (auto& e : other.Entries()) {
    if (auto st = Add(std::move(e)); !st) return st;
  }
  return Status::Ok();
}

// Turns each added part into rows and a tree, once. It is const because reading calls need it, and
// the lock lets several of them arrive at the same time; finished and loaded parts are passed
// over.
void TargetDatabase::IndexAdded() const {
  std::lock_guard lock(*indexing_);
  for (auto& sp : storage_) {
    Storage& s = *sp;
    if (s.keep || s.indexed) continue;
    size_t n = 0;
    for (const auto& e : s.entries) n += e->keypoints.size();
    s.ownRows.clear();
    s.ownRows.reserve(n);
    for (size_t t = 0; t < s.entries.size(); ++t) {
      TargetEntry& e = *s.entries[t];
      for (size_t k = 0; k < e.keypoints.size(); ++k) {
        FeatureRow r{};
        std::memcpy(r.bits, e.descriptors.ptr(static_cast<int>(k)), 32);
        // The number within this part, not within the database; readers add firstTarget.
        r.target = static_cast<uint32_t>(t);
        r.x8 = Eighths(e.keypoints[k].pt.x);
        r.y8 = Eighths(e.keypoints[k].pt.y);
        s.ownRows.push_back(r);
      }
      // The rows hold them now.
      e.keypoints = {};
      e.descriptors = cv::Mat();
      e.picture = cv::Mat();
    }
    s.tree.Build(s.ownRows);
    // Taken only when the rows are complete, because a vector that grew afterwards could move
    // them.
    s.rows = s.ownRows.data();
    s.rowCount = s.ownRows.size();
    s.indexed = true;
  }
}

// The parts hold pointers into the storage, so they must not outlive the database.
std::vector<TargetDatabase::Part> TargetDatabase::Parts() const {
  IndexAdded();
  std::vector<Part> parts;
  for (const auto& s : storage_) parts.push_back({s->firstTarget, s->targets, s->rows, s->rowCount, &s->tree});
  return parts;
}

// Does not index anything itself, so features of a part still waiting for its index are not
// counted.
size_t TargetDatabase::MemoryBytes() const {
  size_t n = 0;
  for (const auto& s : storage_) n += s->rowCount * sizeof(FeatureRow) + s->tree.MemoryBytes();
  for (const auto& m : models_) n += static_cast<size_t>(m.count) * kModelPointBytes;
  return n;
}

// Rebuilds entries from what the index kept. Positions come back in eighths of a pixel, and a
// keypoint's size, angle and octave as well as the picture do not come back at all.
std::vector<TargetEntry> TargetDatabase::Entries() const {
  IndexAdded();
  std::vector<TargetEntry> out(targets_.size());
  std::vector<std::vector<const FeatureRow*>> rows(targets_.size());
  for (const auto& s : storage_) {
    // Rows are first sorted out by target, since nothing here requires a part to keep a target's
    // rows together.
    for (size_t i = 0; i < s->rowCount; ++i) rows[s->firstTarget + s->rows[i].target].push_back(&s->rows[i]);
  }
  for (size_t t = 0; t < targets_.size(); ++t) {
    TargetEntry& e = out[t];
    e.name = targets_[t].name;
    e.geometry = targets_[t].geometry;
    e.descriptors = cv::Mat(static_cast<int>(rows[t].size()), kDescriptorBytes, CV_8UC1);
    for (size_t k = 0; k < rows[t].size(); ++k) {
      cv::KeyPoint kp;
      kp.pt = rows[t][k]->Position();
      e.keypoints.push_back(kp);
      std::memcpy(e.descriptors.ptr(static_cast<int>(k)), rows[t][k]->bits, 32);
    }
    const TargetModelView& m = models_[t];
    const size_t n = static_cast<size_t>(m.count);
    for (size_t i = 0; i < n; ++i) e.model.points.push_back(m.Point(static_cast<int>(i)));
    // Copied out of the views, so the entries own their data and may outlive this database.
    e.model.valid.assign(m.valid, m.valid + n * TargetModelData::kLevels);
    e.model.templates.assign(m.templates, m.templates + n * TargetModelData::kLevels * TargetModelData::kTemplateBytes);
  }
  return out;
}

// The number must be below the number of targets. The whole database is rebuilt to hand out one
// entry, so a loop over targets does better with Entries.
TargetEntry TargetDatabase::Entry(size_t target) const {
  auto all = Entries();
  return std::move(all[target]);
}

Result<Bytes> TargetDatabase::ToBytes() const {
  // One part as it is (its index included, so a database built in memory and the same saved and
  // loaded find the same); several merged into one, indexed afresh.
  IndexAdded();
  // Declared outside the branch because from may point to it until the bytes are written.
  TargetDatabase merged;
  const TargetDatabase* from = this;
  if (storage_.size() > 1) {
    if (auto st = merged.Add(*this); !st) return Error{st.error()};
    // Adding leaves the merged part without rows, so it must be indexed before its storage is read
    // below.
    merged.IndexAdded();
    from = &merged;
  }
  static const VocabularyTree kNoTree;
  // After the merge there is at most one part, and none in an empty database, which is written
  // with zero counts.
  const Storage* s = from->storage_.empty() ? nullptr : from->storage_.front().get();
  const size_t n = from->targets_.size();
  const size_t rows = s ? s->rowCount : 0;
  const VocabularyTree& tree = s ? s->tree : kNoTree;
  const size_t nodes = tree.NodeCount();
  size_t namesLength = 0;
  for (const auto& t : from->targets_) namesLength += t.name.size();
  // The records follow the header directly. Two targets whose names take 11 bytes put the names at
  // 128 + 64 = 192 and their end at 203, so the rows begin at 256.
  const size_t namesOffset = kHeaderBytes + n * kRecordBytes;
  const size_t rowsOffset = Align(namesOffset + namesLength, kAlign);
  const size_t nodesOffset = Align(rowsOffset + rows * sizeof(FeatureRow), kAlign);
  const size_t centresOffset = Align(nodesOffset + nodes * sizeof(VocabularyTree::Node), kAlign);
  const size_t modelsOffset = Align(centresOffset + nodes * sizeof(VocabularyTree::Centre), kAlign);
  std::vector<size_t> modelAt(n);
  size_t modelsLength = 0;
  for (size_t t = 0; t < n; ++t) {
    modelAt[t] = modelsLength;
    // Rounded to 8 so that each model's floats lie aligned when the file is read in place;
    // AddParsed refuses other offsets.
    modelsLength += Align(static_cast<size_t>(from->models_[t].count) * kModelPointBytes, 8);
  }
  const size_t length = Align(modelsOffset + modelsLength, 8) + kChecksumBytes;
  // Filled with zeros, so the gaps between parts are the same each time and do not disturb the
  // checksum.
  Bytes out(length, 0);
  uint8_t* b = out.data();
  std::memcpy(b, kMagic, 8);
  Put32(b + kVersionAt, kVersion);
  Put32(b + kKindAt, kDescriptorOrb);
  Put32(b + kDescBytesAt, kDescriptorBytes);
  Put32(b + kTargetsAt, static_cast<uint32_t>(n));
  Put64(b + kLengthAt, length);
  Put32(b + kRowsAt, static_cast<uint32_t>(rows));
  Put32(b + kNodesAt, static_cast<uint32_t>(nodes));
  Put64(b + kNamesOffsetAt, namesOffset);
  Put64(b + kNamesLengthAt, namesLength);
  Put64(b + kRowsOffsetAt, rowsOffset);
  Put64(b + kNodesOffsetAt, nodesOffset);
  Put64(b + kCentresOffsetAt, centresOffset);
  Put64(b + kModelsOffsetAt, modelsOffset);
  Put64(b + kModelsLengthAt, modelsLength);
  size_t name = 0;
  for (size_t t = 0; t < n; ++t) {
    const TargetInfo& info = from->targets_[t];
    const TargetModelView& m = from->models_[t];
    uint8_t* r = b + kHeaderBytes + t * kRecordBytes;
    // A record is 32 bytes: name offset, name length, point count, printed width as a float,
    // picture width and height, feature count, and at byte 24 the model's offset within the
    // models. Name and model offsets are relative to their own part of the file.
    Put32(r, static_cast<uint32_t>(name));
    r[4] = static_cast<uint8_t>(info.name.size());
    r[5] = 0;
    r[6] = static_cast<uint8_t>(m.count);
    r[7] = 0;
    const float width = static_cast<float>(info.geometry.printedWidth);
    std::memcpy(r + 8, &width, 4);
    Put32(r + 12, static_cast<uint32_t>(info.geometry.pictureWidth));
    Put32(r + 16, static_cast<uint32_t>(info.geometry.pictureHeight));
    Put32(r + 20, static_cast<uint32_t>(info.features));
    Put64(r + 24, modelAt[t]);
    std::copy(info.name.begin(), info.name.end(), b + namesOffset + name);
    name += info.name.size();
    uint8_t* model = b + modelsOffset + modelAt[t];
    const size_t count = static_cast<size_t>(m.count);
    // The order of the three runs, positions then validity bytes then templates, is the one
    // AddParsed assumes when it sets up its views.
    std::memcpy(model, m.points, count * 8);
    std::memcpy(model + count * 8, m.valid, count * TargetModelData::kLevels);
    std::memcpy(model + count * (8 + TargetModelData::kLevels), m.templates,
                count * TargetModelData::kLevels * TargetModelData::kTemplateBytes);
  }
  // The first part's rows are all the rows here, and their target numbers already count from 0.
  if (rows) std::memcpy(b + rowsOffset, s->rows, rows * sizeof(FeatureRow));
  if (nodes) {
    std::memcpy(b + nodesOffset, tree.Nodes(), nodes * sizeof(VocabularyTree::Node));
    std::memcpy(b + centresOffset, tree.Centres(), nodes * sizeof(VocabularyTree::Centre));
  }
  // Comes last, because it covers every byte before it, header included.
  Put64(b + length - kChecksumBytes, Checksum(b, length - kChecksumBytes));
  return out;
}

Status TargetDatabase::Save(const std::string& path) const {
  auto bytes = ToBytes();
  if (!bytes) return Error{path + ": " + bytes.error()};
  return files::WriteAllAtomic(path, *bytes);
}

// Checks a whole file image and only then appends it as a part, so a refusal leaves the database
// as it was. The data is not copied: keep must own it, and it must be aligned to 8 bytes.
Status TargetDatabase::AddParsed(const uint8_t* data, size_t size, std::shared_ptr<const void> keep, bool mapped,
                                 const std::string& source) {
  auto fail = [&](const std::string& why) { return Error{"target database " + source + ": " + why}; };
  // Sixteen bytes suffice for signature and version, so an old file gets the message about its
  // version before its length is compared with this version's header.
  if (size < 16 || std::memcmp(data, kMagic, 8) != 0) {
    return fail("not a target database (the file does not begin with the database's signature)");
  }
  const uint32_t version = U32(data + kVersionAt);
  if (version == 1) {
    return fail(
        "version 1 is no longer read (it kept the reference pictures, and the tracker built its index at every "
        "start): build the database again from its pictures with kqtarget build");
  }
  if (version != kVersion) {
    return fail("version " + std::to_string(version) + " is not supported (this build reads version 2)");
  }
  if (size < kHeaderBytes + kChecksumBytes) return fail("truncated: shorter than its header");
  const uint32_t kind = U32(data + kKindAt), descBytes = U32(data + kDescBytesAt);
  if (kind != kDescriptorOrb || descBytes != kDescriptorBytes) {
    return fail("unknown descriptor kind " + std::to_string(kind) + " of " + std::to_string(descBytes) + " bytes");
  }
  const uint64_t length = U64(data + kLengthAt);
  // Must hold before the checksum is looked for, as that is read from the last 8 bytes.
  if (length != size) {
    return fail("truncated or padded: the header announces " + std::to_string(length) + " bytes, the file holds " +
                std::to_string(size));
  }
  // Catches damage, but a matching sum says nothing about sensible contents, so the offsets and
  // counts below are all still checked.
  if (U64(data + size - kChecksumBytes) != Checksum(data, size - kChecksumBytes)) {
    return fail("corrupt (the checksum does not match)");
  }
  // The parts, in their order, each within the file and aligned as the reader reads it.
  const uint64_t n = U32(data + kTargetsAt), rows = U32(data + kRowsAt), nodes = U32(data + kNodesAt);
  const uint64_t namesOffset = U64(data + kNamesOffsetAt), namesLength = U64(data + kNamesLengthAt);
  const uint64_t rowsOffset = U64(data + kRowsOffsetAt), nodesOffset = U64(data + kNodesOffsetAt);
  const uint64_t centresOffset = U64(data + kCentresOffsetAt), modelsOffset = U64(data + kModelsOffsetAt);
  const uint64_t modelsLength = U64(data + kModelsLengthAt);
  const uint64_t end = size - kChecksumBytes;
  // n comes from a 32-bit field, so this product cannot wrap in 64 bits.
  const uint64_t recordsEnd = kHeaderBytes + n * kRecordBytes;
  // Every offset and length within the file first, so that no sum below wraps around.
  const bool inOrder = n <= end / kRecordBytes && namesOffset <= end && rowsOffset <= end && nodesOffset <= end &&
                       centresOffset <= end && modelsOffset <= end && recordsEnd <= namesOffset && namesLength <= end &&
                       namesOffset + namesLength <= rowsOffset && rows <= end / sizeof(FeatureRow) &&
                       rowsOffset + rows * sizeof(FeatureRow) <= nodesOffset &&
                       nodes <= end / sizeof(VocabularyTree::Node) &&
                       nodesOffset + nodes * sizeof(VocabularyTree::Node) <= centresOffset &&
                       centresOffset + nodes * sizeof(VocabularyTree::Centre) <= modelsOffset && modelsLength <= end &&
                       modelsOffset + modelsLength <= end && rowsOffset % 8 == 0 && nodesOffset % 8 == 0 &&
                       centresOffset % 8 == 0 && modelsOffset % 8 == 0;
  if (!inOrder) return fail("its parts do not lie in order within the file");
  // The two exist together or not at all; further down a tree is set up only when there are nodes.
  if ((rows == 0) != (nodes == 0)) return fail("features without an index, or an index without features");

  // Gathered on the side and moved into the members once the whole file has passed.
  std::vector<TargetInfo> infos(n);
  std::vector<TargetModelView> models(n);
  std::unordered_map<std::string, size_t> names;
  uint64_t features = 0;
  for (uint64_t t = 0; t < n; ++t) {
    const std::string where = "target " + std::to_string(t) + ": ";
    const uint8_t* r = data + kHeaderBytes + t * kRecordBytes;
    const uint64_t nameAt = U32(r), nameLen = r[4], points = r[6];
    // Both values are small and added in 64 bits, so the sum cannot wrap.
    if (nameLen == 0 || nameAt + nameLen > namesLength) return fail(where + "bad tracker name length");
    TargetInfo& info = infos[t];
    info.name.assign(reinterpret_cast<const char*>(data + namesOffset + nameAt), nameLen);
    float width = 0;
    std::memcpy(&width, r + 8, 4);
    const uint32_t pw = U32(r + 12), ph = U32(r + 16);
    if (auto st = CheckPictureSize(pw, ph, where + "the reference picture"); !st) return fail(st.error());
    if (!(width > 0) || !std::isfinite(width) || width > 1e7) return fail(where + "the printed width is no size");
    info.geometry = {static_cast<int>(pw), static_cast<int>(ph), width};
    info.features = U32(r + 20);
    if (info.features > kMaxKeypoints) {
      return fail(where + "keypoint count " + std::to_string(info.features) + " does not fit the file");
    }
    features += info.features;
    const uint64_t modelAt = U64(r + 24);
    // The offset is compared first, so the subtraction on the next line cannot go below zero.
    if (points > static_cast<uint64_t>(TargetModelData::kMaxPoints) || modelAt > modelsLength ||
        points * kModelPointBytes > modelsLength - modelAt || modelAt % 8 != 0) {
      return fail(where + "the model does not fit the file");
    }
    const uint8_t* m = data + modelsOffset + modelAt;
    TargetModelView& view = models[t];
    view.count = static_cast<int>(points);
    // Readable as floats because the data, the models' offset and this model's offset are all
    // multiples of 8.
    view.points = reinterpret_cast<const float*>(m);
    view.valid = m + points * 8;
    view.templates = m + points * (8 + TargetModelData::kLevels);
    for (int i = 0; i < view.count; ++i) {
      const cv::Point2f p = view.Point(i);
      if (!std::isfinite(p.x) || !std::isfinite(p.y) || p.x < 0 || p.y < 0 || p.x > pw - 1.0f || p.y > ph - 1.0f) {
        return fail(where + "a model point lies outside the picture");
      }
      for (int l = 0; l < TargetModelData::kLevels; ++l) {
        // Only 0 and 1 are written as validity, so another value means these bytes are no model.
        if (view.valid[i * TargetModelData::kLevels + l] > 1) return fail(where + "the model is not one");
      }
    }
    // First against the names of this file, then against the parts loaded or added earlier.
    if (!names.emplace(info.name, t).second) return fail("target \"" + info.name + "\" is in the database twice");
    if (Find(info.name) >= 0) return fail("target \"" + info.name + "\" is in an earlier database too");
  }
  // One total against the other; the count per target follows once the rows have been walked.
  if (features != rows) {
    return fail("the targets announce " + std::to_string(features) + " features, the index holds " +
                std::to_string(rows));
  }
  const auto* rowData = reinterpret_cast<const FeatureRow*>(data + rowsOffset);
  std::vector<uint64_t> perTarget(n, 0);
  for (uint64_t i = 0; i < rows; ++i) {
    const FeatureRow& r = rowData[i];
    if (r.target >= n) return fail("feature " + std::to_string(i) + " belongs to no target");
    const TargetGeometry& g = infos[r.target].geometry;
    // In eighths of a pixel: a picture 100 wide allows values up to 800.
    if (r.x8 > 8 * g.pictureWidth || r.y8 > 8 * g.pictureHeight) {
      return fail("feature " + std::to_string(i) + " lies outside its target's picture");
    }
    ++perTarget[r.target];
  }
  // Equal totals are not enough: targets announcing 3 and 5 features could own 4 rows each, and
  // both sums would be 8.
  for (uint64_t t = 0; t < n; ++t) {
    if (perTarget[t] != infos[t].features) {
      return fail("target " + std::to_string(t) + ": keypoint count " + std::to_string(infos[t].features) +
                  " is not the index's " + std::to_string(perTarget[t]));
    }
  }
  auto s = std::make_unique<Storage>();
  if (nodes > 0) {
    // The tree works on the file's own nodes, centres and rows, so it too depends on keep.
    if (auto st =
            s->tree.View(reinterpret_cast<const VocabularyTree::Node*>(data + nodesOffset),
                         reinterpret_cast<const VocabularyTree::Centre*>(data + centresOffset), nodes, rowData, rows);
        !st) {
      return fail(st.error());
    }
  }
  // Nothing from here on returns an error, so the members change together. The storage now holds
  // the bytes for as long as the part exists.
  s->keep = std::move(keep);
  s->firstTarget = targets_.size();
  s->targets = n;
  s->rows = rowData;
  s->rowCount = rows;
  s->indexed = true;
  for (uint64_t t = 0; t < n; ++t) {
    // As in Add, the size before the push is the target's number.
    byName_.emplace(infos[t].name, targets_.size());
    targets_.push_back(std::move(infos[t]));
    models_.push_back(models[t]);
  }
  storage_.push_back(std::move(s));
  // The models were read for the checksum; what the tracker never aligns against need not stay
  // in memory (a mapped file's pages come back when read).
  if (mapped && modelsLength > 0) {
    // The whole pages within the models: from the first page boundary in them to the last.
    const auto page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    // The distance to the next page boundary, 0 if already on one. With pages of 4096 and models
    // starting 1000 bytes into one, it is 3096; of 10000 bytes 6904 remain, so one page is given
    // back.
    const size_t into = (page - reinterpret_cast<uintptr_t>(data + modelsOffset) % page) % page;
    // The first comparison keeps the unsigned subtraction from wrapping when the models end before
    // the next page boundary.
    if (modelsLength > into && (modelsLength - into) / page > 0) {
      madvise(const_cast<uint8_t*>(data + modelsOffset + into), (modelsLength - into) / page * page, MADV_DONTNEED);
    }
  }
  return Status::Ok();
}

Result<TargetDatabase> TargetDatabase::FromBytes(const uint8_t* data, size_t size, const std::string& source) {
  // Copied into words, so that every part lies aligned as the reader reads it.
  auto words = std::make_shared<std::vector<uint64_t>>((size + 7) / 8);
  if (size > 0) std::memcpy(words->data(), data, size);
  TargetDatabase db;
  const auto* bytes = reinterpret_cast<const uint8_t*>(words->data());
  if (auto st = db.AddParsed(bytes, size, words, false, source); !st) return Error{st.error()};
  return db;
}

namespace {

// Owns one mapping through a shared pointer and unmaps it when the last holder lets go, which is
// the database part or, after a refusal, Load itself.
struct Mapping {
  void* at = nullptr;
  size_t size = 0;
  ~Mapping() {
    if (at) munmap(at, size);
  }
};

}  // namespace

// Targets are numbered in the order of the paths. The first file that fails ends the load, and the
// parts read before it are dropped with the local database.
Result<TargetDatabase> TargetDatabase::Load(const std::vector<std::string>& paths) {
  if (paths.empty()) return Error{"target database: no file named"};
  TargetDatabase db;
  for (const std::string& path : paths) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
      return Error{"target database " + path + ": " + (errno == ENOENT ? "no such file" : std::strerror(errno))};
    }
    struct stat st {};
    // Asked of the open descriptor and not of the path, so the answer is about the very file that
    // gets mapped.
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
      ::close(fd);
      return Error{"target database " + path + ": not a file"};
    }
    auto map = std::make_shared<Mapping>();
    map->size = static_cast<size_t>(st.st_size);
    // A mapping of length zero is an error, so an empty file skips it and is refused by AddParsed
    // for its missing signature.
    if (map->size > 0) {
      // The mapping stays valid after the descriptor is closed.
      void* at = mmap(nullptr, map->size, PROT_READ, MAP_PRIVATE, fd, 0);
      if (at == MAP_FAILED) {
        ::close(fd);
        return Error{"target database " + path + ": cannot be mapped: " + std::strerror(errno)};
      }
      map->at = at;
      // Read through once at load (the checksum): ask for it all ahead.
      madvise(at, map->size, MADV_WILLNEED);
    }
    ::close(fd);
    const auto* data = static_cast<const uint8_t*>(map->at);
    static const uint8_t kEmpty[1] = {0};
    // An empty file has no mapping, so a real address stands in for the null one.
    if (auto s = db.AddParsed(data ? data : kEmpty, map->size, map, true, path); !s) return Error{s.error()};
  }
  return db;
}

Result<TargetDatabase> TargetDatabase::Load(const std::string& path) { return Load(std::vector<std::string>{path}); }

// Splits a colon-separated list and drops empty pieces: "a::b:" gives a and b. A path that itself
// contains a colon cannot be named this way.
std::vector<std::string> TargetDatabase::Paths(std::string_view list) {
  std::vector<std::string> out;
  while (!list.empty()) {
    const size_t colon = list.find(':');
    // Without a colon the count is npos, which takes the whole rest; the loop then ends below.
    const std::string_view one = list.substr(0, colon);
    if (!one.empty()) out.emplace_back(one);
    if (colon == std::string_view::npos) break;
    list.remove_prefix(colon + 1);
  }
  return out;
}

}  // namespace engine
