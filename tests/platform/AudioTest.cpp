#include <gtest/gtest.h>

#include "platform/audio/AudioSource.h"
#include "support/TestSupport.h"

using engine::AudioClip;
using engine::AudioSource;
using engine::HeadlessAudioOutput;
using testing_support::EngineTest;

namespace {

std::shared_ptr<const AudioClip> Clip(const char* name, float seconds) {
  auto c = std::make_shared<AudioClip>();
  c->name = name;
  c->sampleRate = 1000;
  c->samples.assign(static_cast<size_t>(seconds * 1000), 0.0f);
  return c;
}

class Audio : public EngineTest {
 protected:
  Audio() { out = E().Provide<engine::AudioOutput>(std::make_unique<HeadlessAudioOutput>()); }
  engine::AudioOutput* out;
  HeadlessAudioOutput& Timeline() { return static_cast<HeadlessAudioOutput&>(*out); }
};

// A clip plays for its length and then stops by itself; a new Play cuts the running clip off;
// Stop ends it at once. The output's timeline says what was heard when.
TEST_F(Audio, TimelineOfPlaysStopsAndCuts) {
  auto* src = E().CreateObject("Narration")->AddComponent<AudioSource>();
  src->clip = Clip("a", 0.5f);
  E().Step();  // t = 0.01
  src->Play();
  E().RunFrames(49);  // t = 0.50
  EXPECT_TRUE(src->IsPlaying());
  E().Step();  // t = 0.51: half a second has played
  EXPECT_FALSE(src->IsPlaying());
  src->clip = Clip("b", 3);
  src->Play();         // t = 0.51
  E().RunFrames(100);  // t = 1.51
  EXPECT_TRUE(src->IsPlaying());
  src->Play();  // restarts b
  E().RunFrames(10);
  src->Stop();
  const auto& tl = Timeline().Timeline();
  ASSERT_EQ(tl.size(), 3u);
  EXPECT_EQ(tl[0].clip, "a");
  EXPECT_NEAR(tl[0].end - tl[0].start, 0.5, 1e-6);
  EXPECT_FALSE(tl[0].cut);
  EXPECT_TRUE(tl[1].cut);
  EXPECT_NEAR(tl[1].end, 1.51, 1e-6);
  EXPECT_NEAR(tl[2].end - tl[2].start, 0.1, 1e-6);
  EXPECT_FALSE(src->IsPlaying());
  EXPECT_EQ(T().Count(engine::kinds::kAudioPlay), 3u);
}

// A source without a clip plays nothing; deactivating its object stops it.
TEST_F(Audio, NoClipAndDeactivation) {
  auto* src = E().CreateObject("s")->AddComponent<AudioSource>();
  src->Play();
  EXPECT_FALSE(src->IsPlaying());
  src->clip = Clip("c", 10);
  src->Play();
  src->Object().SetActive(false);
  EXPECT_FALSE(src->IsPlaying());
  EXPECT_EQ(Timeline().Timeline().size(), 1u);
  EXPECT_TRUE(Timeline().Timeline()[0].cut);
}

}  // namespace
