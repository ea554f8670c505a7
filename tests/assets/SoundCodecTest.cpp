#include <gtest/gtest.h>
#include <malloc.h>

#include <algorithm>
#include <cmath>

#include "platform/assets/SoundCodec.h"
#include "platform/base/Files.h"

namespace {

engine::Bytes Fixture(const char* name) {
  auto bytes = engine::files::ReadAll(std::string("tests/assets/data/") + name);
  EXPECT_TRUE(bytes) << bytes.error();
  return bytes ? *bytes : engine::Bytes{};
}

}  // namespace

// An Ogg Vorbis file (a second of a 440 Hz tone, mono at 16 kHz) decodes to its samples.
TEST(SoundCodec, OggVorbisDecodesToItsSamples) {
  const engine::Bytes ogg = Fixture("tone.ogg");
  auto clip = engine::DecodeSound(ogg.data(), ogg.size(), "tone");
  ASSERT_TRUE(clip) << clip.error();
  EXPECT_EQ((*clip)->channels, 1);
  EXPECT_EQ((*clip)->sampleRate, 16000);
  EXPECT_NEAR(static_cast<double>((*clip)->samples.size()), 16000, 200);
  float peak = 0;
  for (float s : (*clip)->samples) peak = std::max(peak, std::fabs(s));
  EXPECT_GT(peak, 0.1f);
  EXPECT_LE(peak, 1.01f);
}

// A damaged Ogg file (one byte of its first page changed, as found by fuzzing) costs nothing
// once decoded: a bad pack decoded again and again must not leak.
TEST(SoundCodec, ADamagedOggLeavesNoMemoryBehind) {
  engine::Bytes ogg = Fixture("malformed.ogg");
  engine::DecodeSound(ogg.data(), ogg.size(), "bad");  // the decoders' one-time set-up
  const size_t before = mallinfo2().uordblks;
  for (int i = 0; i < 50; ++i) engine::DecodeSound(ogg.data(), ogg.size(), "bad");
  const size_t after = mallinfo2().uordblks;
  EXPECT_LE(after, before + 1024) << (after - before) / 50 << " bytes per decode";
}
