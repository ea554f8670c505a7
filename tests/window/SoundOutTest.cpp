// Sound out: a narration played by an audio source reaches the audio device (SDL's disk
// driver, which writes what it plays to a file) between its play and its stop, and only then.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "WindowTestSupport.h"
#include "platform/assets/AssetPack.h"
#include "platform/audio/AudioSource.h"
#include "platform/audio/Mixer.h"
#include "platform/base/Files.h"
#include "platform/window/SdlAudioDevice.h"
#include "support/TestSupport.h"

namespace {

class SoundOut : public testing_support::EngineTest {};

TEST_F(SoundOut, TheDiskDriverCarriesTheNarrationBetweenPlayAndStop) {
  // The demo city's narration of qingxiushan, as the app fetches it.
  auto bytes = engine::files::ReadAll(std::string(GUIDE_BINARY_DIR_FOR_TESTS) +
                                      "/democity/server/orbel/android/assets/audio/qingxiushan.kq");
  ASSERT_TRUE(bytes) << bytes.error();
  auto pack = engine::AssetPack::Open(std::move(*bytes), "qingxiushan.kq");
  ASSERT_TRUE(pack) << pack.error();
  auto assets = (*pack)->LoadAllAssets();
  ASSERT_TRUE(assets && !assets->empty() && (*assets)[0].audio);
  const engine::AudioClipPtr narration = (*assets)[0].audio;
  ASSERT_GT(narration->Length(), 1.0f);

  const std::string raw = data_.File("sound.raw");
  setenv("SDL_AUDIODRIVER", "disk", 1);
  setenv("SDL_DISKAUDIOFILE", raw.c_str(), 1);
  auto* mixer = static_cast<engine::Mixer*>(E().Provide<engine::AudioOutput>(std::make_unique<engine::Mixer>()));
  // A cushion that outlasts the stalls of a loaded machine: were the queue to run dry, the
  // driver would play silence of its own that no count here sees, and the sound would land
  // later in the file than its place in the stream.
  constexpr float kCushion = 0.25f;
  auto device = engine::SdlAudioDevice::Open(kCushion);
  ASSERT_TRUE(device) << device.error();
  EXPECT_EQ((*device)->Driver(), "disk");
  EXPECT_EQ((*device)->Warning(), "");

  auto* source = E().CreateObject("Narrator")->AddComponent<engine::AudioSource>();
  source->clip = narration;
  // One second on the wall clock at 100 frames per second, the sound of each frame handed to
  // the device as the program does: play at 0.2 s, stop at 0.7 s.
  const auto start = std::chrono::steady_clock::now();
  std::vector<float> sound;
  // Where in the device's stream the sound of the play's frame and of the stop's frame begins
  // (the cushion and any silence that refilled it come before).
  uint64_t playAt = 0, stopAt = 0;
  for (int frame = 1; frame <= 100; ++frame) {
    if (frame == 21) source->Play();
    if (frame == 71) source->Stop();
    E().Step();
    sound.clear();
    mixer->RenderUntil(E().TimeMicros() / 1e6, sound);
    (*device)->Queue(sound.data(), sound.size() / 2);
    const uint64_t chunkStart = (*device)->FramesQueued() - sound.size() / 2;
    if (frame == 21) playAt = chunkStart;
    if (frame == 71) stopAt = chunkStart;
    std::this_thread::sleep_until(start + std::chrono::milliseconds(10 * frame));
  }
  // Everything queued has reached the file (the driver writes at the device's pace).
  const uint64_t queued = (*device)->FramesQueued();
  EXPECT_TRUE(window_test::WaitFor(
      [&] {
        std::error_code ec;
        const auto size = std::filesystem::file_size(raw, ec);
        return !ec && size >= queued * 2 * sizeof(float);
      },
      10))
      << "the queue drains into the file";
  const uint64_t silence = (*device)->SilenceQueued();
  device->reset();
  unsetenv("SDL_AUDIODRIVER");
  unsetenv("SDL_DISKAUDIOFILE");

  auto written = engine::files::ReadAll(raw);
  ASSERT_TRUE(written);
  const auto* samples = reinterpret_cast<const float*>(written->data());
  const size_t frames = written->size() / (2 * sizeof(float));
  ASSERT_GT(frames, 40000u) << "about a second of sound was played";
  // Windows of 10 ms: which carry sound.
  std::vector<bool> loud;
  for (size_t w = 0; (w + 1) * 480 <= frames; ++w) {
    double sum = 0;
    for (size_t i = w * 480; i < (w + 1) * 480; ++i)
      sum += samples[2 * i] * samples[2 * i] + samples[2 * i + 1] * samples[2 * i + 1];
    loud.push_back(std::sqrt(sum / 960) > 0.01);
  }
  const auto first = std::find(loud.begin(), loud.end(), true);
  ASSERT_NE(first, loud.end()) << "the narration was heard";
  const auto last = std::find(loud.rbegin(), loud.rend(), true).base();
  const double from = static_cast<double>(first - loud.begin()) / 100.0;
  const double to = static_cast<double>(last - loud.begin()) / 100.0;
  // The narration's own lead-in before its first loud 10 ms.
  double leadIn = 0;
  while (leadIn * narration->sampleRate < narration->Frames() &&
         std::abs(narration->samples[static_cast<size_t>(leadIn * narration->sampleRate) * narration->channels]) <
             0.01) {
    leadIn += 0.001;
  }
  const double heardAt = static_cast<double>(playAt) / 48000.0 + leadIn;
  const double stoppedAt = static_cast<double>(stopAt) / 48000.0;
  // The driver may write silence of its own before the stream begins (while the device
  // starts) and after a stall, which moves all that follows a little later in the file: the
  // narration is never early and comes about when it was played, and it lasts from its play
  // to its stop.
  EXPECT_GE(from, heardAt - 0.015) << "heard from " << from << " s";
  EXPECT_LE(from, heardAt + 0.1) << "heard from " << from << " s";
  if (silence == static_cast<uint64_t>(kCushion * 48000)) {
    // The queue never ran below half its cushion: no gap within the stream.
    EXPECT_NEAR(to - from, stoppedAt - heardAt, 0.015) << "heard from " << from << " s to " << to << " s";
  } else {
    EXPECT_GE(to - from, stoppedAt - heardAt - 0.015) << "heard from " << from << " s to " << to << " s";
  }
  EXPECT_GE(playAt, static_cast<uint64_t>(kCushion * 48000)) << "behind the cushion";
  EXPECT_GT(static_cast<double>(loud.size()) / 100.0 - to, 0.15) << "silent after the stop";
}

}  // namespace
