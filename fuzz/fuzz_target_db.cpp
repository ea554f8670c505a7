// libFuzzer target: reading a target database from arbitrary bytes, and writing back what reads.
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
  auto bytes = db->ToBytes();
  if (!bytes) __builtin_trap();  // what reads must write
  auto again = engine::TargetDatabase::FromBytes(bytes->data(), bytes->size(), "written back");
  if (!again || again->Size() != db->Size()) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  ReadAndWriteBack(data, size);
  constexpr size_t kHeader = 32, kChecksum = 8;
  if (size < kHeader + kChecksum || std::memcmp(data, "KQTDB\r\n\x1a", 8) != 0) return 0;
  std::vector<uint8_t> fixed(data, data + size);
  const uint64_t body = size - kHeader - kChecksum;
  for (int i = 0; i < 8; ++i) fixed[24 + i] = static_cast<uint8_t>(body >> (8 * i));
  const uint64_t sum = engine::TargetDatabase::Checksum(fixed.data(), size - kChecksum);
  for (int i = 0; i < 8; ++i) fixed[size - kChecksum + i] = static_cast<uint8_t>(sum >> (8 * i));
  ReadAndWriteBack(fixed.data(), fixed.size());
  return 0;
}
