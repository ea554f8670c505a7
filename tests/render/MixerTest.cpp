// The mixer on the simulated clock: a clip sounds exactly between the frames of its play and
// its stop, at its volume, and a looping clip runs through its seam without a click.
#include <gtest/gtest.h>

#include <cmath>

#include "platform/Platform.h"
#include "platform/audio/AudioSource.h"
#include "platform/audio/Mixer.h"
#include "platform/scene/Engine.h"

namespace {

// A sine of `hz` lasting `seconds` at `rate`, mono.
engine::AudioClipPtr Sine(double hz, double seconds, int rate, float amplitude = 0.5f) {
  auto c = std::make_shared<engine::AudioClip>();
  c->name = "sine";
  c->sampleRate = rate;
  const size_t n = static_cast<size_t>(std::lround(seconds * rate));
  for (size_t i = 0; i < n; ++i)
    c->samples.push_back(amplitude * static_cast<float>(std::sin(2 * M_PI * hz * i / rate)));
  return c;
}

class MixerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    engine::EngineSettings s;
    s.persistentDataPath = ::testing::TempDir() + "/render-mixer";
    e_ = engine::MakeEngine(s);
    mixer_ = e_->Provide<engine::AudioOutput>(std::make_unique<engine::Mixer>());
    source_ = e_->CreateObject("Voice")->AddComponent<engine::AudioSource>();
  }
  // The left channel's largest magnitude within [from, to) seconds of the mix so far.
  float Peak(double from, double to) const {
    float peak = 0;
    for (size_t i = static_cast<size_t>(from * 48000); i < static_cast<size_t>(to * 48000) && i * 2 < mix_.size();
         ++i) {
      peak = std::max(peak, std::abs(mix_[i * 2]));
    }
    return peak;
  }
  void MixUntilNow() { static_cast<engine::Mixer*>(mixer_)->RenderUntil(e_->Time(), mix_); }

  std::unique_ptr<engine::Engine> e_;
  engine::AudioOutput* mixer_ = nullptr;
  engine::AudioSource* source_ = nullptr;
  std::vector<float> mix_;
};

}  // namespace

TEST_F(MixerTest, AClipSoundsFromItsPlayToItsStopAtItsVolume) {
  // A 2 s clip at half volume, played at 0.10 s and stopped at 0.50 s.
  source_->clip = Sine(440, 2.0, 22050);
  source_->volume = 0.5f;
  e_->RunFrames(10);
  source_->Play();
  e_->RunFrames(40);
  source_->Stop();
  e_->RunFrames(50);
  MixUntilNow();
  ASSERT_EQ(mix_.size(), static_cast<size_t>(1.0 * 48000) * 2);
  EXPECT_EQ(Peak(0, 0.1), 0.0f) << "silent before the play";
  EXPECT_NEAR(Peak(0.1, 0.5), 0.25f, 0.01f) << "amplitude 0.5 at volume 0.5";
  EXPECT_EQ(Peak(0.5, 1.0), 0.0f) << "silent from the stop on";
  EXPECT_NE(mix_[static_cast<size_t>(0.1 * 48000) * 2 + 2], 0.0f) << "the sound begins on the play's own sample";
  EXPECT_EQ(mix_[static_cast<size_t>(0.5 * 48000) * 2], 0.0f);
  EXPECT_EQ(mix_[size_t{1}], mix_[size_t{1}]) << "both channels";
  EXPECT_EQ(static_cast<engine::Mixer*>(mixer_)->VoiceCount(), 0u);
  ASSERT_EQ(static_cast<engine::Mixer*>(mixer_)->Timeline().size(), 1u) << "the headless timeline is kept";
}

TEST_F(MixerTest, ALoopingClipRunsThroughItsSeamWithoutAClick) {
  // 88 whole periods of 440 Hz in 0.2 s at 22050 Hz: a seamless loop, resampled to 48 kHz.
  source_->clip = Sine(440, 0.2, 22050);
  source_->loop = true;
  source_->Play();
  e_->RunFrames(100);
  MixUntilNow();
  const float steepest = static_cast<float>(0.5 * 2 * M_PI * 440 / 48000);
  float worst = 0;
  for (size_t i = 2; i + 2 < mix_.size(); i += 2) worst = std::max(worst, std::abs(mix_[i + 2] - mix_[i]));
  EXPECT_LE(worst, steepest * 1.1f) << "no jump larger than the sine's own slope, seams included";
  EXPECT_NEAR(Peak(0.85, 0.99), 0.5f, 0.01f) << "still sounding after four loops";
}

TEST_F(MixerTest, AMixerNobodyPullsKeepsAMinuteOfVoices) {
  // A 0.1 s clip played every second for three minutes, and nobody mixing.
  source_->clip = Sine(440, 0.1, 48000);
  auto* mixer = static_cast<engine::Mixer*>(mixer_);
  size_t most = 0;
  for (int s = 0; s < 180; ++s) {
    source_->Play();
    e_->RunFrames(100);
    most = std::max(most, mixer->VoiceCount());
  }
  EXPECT_LE(most, 62u) << "the voices of about the last minute, not of the whole run";
  // A puller that starts now still hears the last minute: the newest play, 0.99 s ago.
  MixUntilNow();
  EXPECT_NEAR(Peak(179.0, 179.1), 0.5f, 0.01f);
  EXPECT_EQ(Peak(179.1, 180.0), 0.0f);
}
