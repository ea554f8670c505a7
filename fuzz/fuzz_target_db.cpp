// libFuzzer target: reading a target database (its index and models included) from arbitrary
// bytes, searching what reads with a frame's worth of descriptors, and writing it back.
//
//   cmake --preset fuzz && cmake --build --preset fuzz -j4
//   build/fuzz/fuzz/fuzz_target_db -max_total_time=300 -rss_limit_mb=2048 fuzz/corpus/target_db
//
// Inputs that begin with the database's signature are read twice: as they are, and once more
// with the announced length and the checksum made right, so that the fuzzer reaches the checks
// of the targets behind the checksum.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "platform/vision/detail/TargetDatabase.h"

namespace {

void ReadAndWriteBack(const uint8_t* data, size_t size) {
  auto db = engine::TargetDatabase::FromBytes(data, size, "fuzz input");
  if (!db) return;
  // What reads can be searched: every part's index walked with the input's own bytes as
  // descriptors, and every model read.
  cv::Mat query(8, 32, CV_8UC1);
  for (int i = 0; i < query.rows * 32; ++i) query.data[i] = data[static_cast<size_t>(i) % size];
  std::vector<engine::DescriptorMatch> matches;
  for (const auto& part : db->Parts()) {
    part.tree->Match(query, engine::DescriptorIndex::Search{256, engine::VocabularyTree::kMaxNeighbours, 0}, matches);
    for (const auto& m : matches) {
      if (m.train < 0 || static_cast<size_t>(m.train) >= part.rowCount) __builtin_trap();
    }
  }
  unsigned sum = 0;
  for (size_t t = 0; t < db->Size(); ++t) {
    const engine::TargetModelView& m = db->Model(t);
    for (int p = 0; p < m.count; ++p) {
      for (int l = 0; l < engine::TargetModelData::kLevels; ++l) sum += m.Template(p, l)[0] + m.Valid(p, l);
    }
  }
  if (sum == 0xffffffffu) __builtin_trap();
  auto bytes = db->ToBytes();
  if (!bytes) __builtin_trap();  // what reads must write
  auto again = engine::TargetDatabase::FromBytes(bytes->data(), bytes->size(), "written back");
  if (!again || again->Size() != db->Size()) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  ReadAndWriteBack(data, size);
  constexpr size_t kHeader = 128, kLengthAt = 24, kChecksum = 8;
  if (size < kHeader + kChecksum || std::memcmp(data, "KQTDB\r\n\x1a", 8) != 0) return 0;
  std::vector<uint8_t> fixed(data, data + size);
  const uint64_t length = size;
  std::memcpy(fixed.data() + kLengthAt, &length, 8);
  const uint64_t sum = engine::TargetDatabase::Checksum(fixed.data(), size - kChecksum);
  std::memcpy(fixed.data() + size - kChecksum, &sum, 8);
  ReadAndWriteBack(fixed.data(), fixed.size());
  return 0;
}
