// The demo played once and recorded: golden frames of its key moments, its sound against the
// trace, its video. Golden frames live in tests/render/golden; when a change of the picture is
// meant, write them anew with
//   GUIDE_REGENERATE_GOLDENS=1 build/dev/tests/render_tests --gtest_filter='DemoRecording.*'
// and look at them before committing.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <filesystem>

#include "Recording.h"
#include "RenderTestSupport.h"
#include "Scenario.h"
#include "ScenarioRunner.h"
#include "platform/assets/PictureCodec.h"
#include "platform/assets/SoundCodec.h"
#include "platform/audio/Mixer.h"
#include "platform/base/Files.h"
#include "platform/record/PngFile.h"
#include "platform/record/RunRecorder.h"
#include "platform/scene/Engine.h"

namespace {

constexpr int kGoldenW = 480, kGoldenH = 270;

struct Demo {
  std::string dir;
  std::map<std::string, engine::FrameImage> moments;
  std::vector<engine::AudioSegment> narration;
  engine::RecordSummary summary;
  std::string error;
};

// Plays the demo once for the whole suite.
const Demo& PlayDemo() {
  static Demo demo;
  static bool played = false;
  if (played) return demo;
  played = true;
  engine::SceneRenderer* renderer = render_test::SharedRenderer(&demo.error);
  if (!renderer) return demo;
  auto scenario =
      guide_program::Scenario::Load(std::string(GUIDE_SOURCE_DIR) + "/content/scenarios/demo-scripted.json");
  if (!scenario) {
    demo.error = scenario.error();
    return demo;
  }
  // The moments, by the steps that follow them.
  std::vector<std::pair<std::string, double>> at;
  for (const auto& s : scenario->steps) {
    const std::string control =
        s.args.Find("control") && s.args.Find("control")->IsString() ? s.args.Find("control")->AsString() : "";
    if (s.action == guide_program::Action::Press && control == "Canvas/Privacy/Consent/Agree")
      at.push_back({"consent", s.at - 0.1});
    if (s.action == guide_program::Action::Tap) at.push_back({"found", s.at - 0.05});
    if (s.action == guide_program::Action::Drag && !demo.moments.count("model") && at.back().first != "model")
      at.push_back({"model", s.at - 0.05});
    if (s.action == guide_program::Action::Toggle) at.push_back({"list", s.at - 0.05});
  }
  guide_program::AppOptions options;
  options.screenWidth = scenario->screenWidth;
  options.screenHeight = scenario->screenHeight;
  options.frameStep = scenario->frameStep;
  guide_program::AppHost host(options);
  if (auto st = host.Boot(); !st) {
    demo.error = st.error();
    return demo;
  }
  // A folder per process: ctest runs the tests of this file in processes of their own at once.
  demo.dir = ::testing::TempDir() + "/render-demo-" + std::to_string(::getpid());
  std::filesystem::create_directories(demo.dir);
  engine::RecordOptions ro = guide_program::RecordOptionsFor(host, {});
  ro.videoPath = demo.dir + "/demo.mp4";
  ro.audioPath = demo.dir + "/demo.wav";
  ro.width = 320;
  ro.height = 180;
  auto recorder =
      engine::RunRecorder::Start(host.E(), dynamic_cast<engine::Mixer*>(host.E().Get<engine::AudioOutput>()), ro);
  if (!recorder) {
    demo.error = recorder.error();
    return demo;
  }
  size_t next = 0;
  host.E().AddFrameHook(engine::FramePoint::EndOfFrame, [&] {
    if (next < at.size() && host.E().Time() >= at[next].second) {
      demo.moments[at[next].first] = render_test::Render(*renderer, host.E(), kGoldenW, kGoldenH);
      ++next;
    }
  });
  guide_program::ScenarioRunner runner(host, *scenario);
  if (auto st = runner.Run(); !st) demo.error = st.error();
  if (auto st = (*recorder)->Finish(); !st) demo.error += st.error();
  demo.summary = (*recorder)->Summary();
  demo.narration = dynamic_cast<engine::Mixer*>(host.E().Get<engine::AudioOutput>())->Of("NarrationAudio");
  next = at.size();
  return demo;
}

// The RMS of the left channel of interleaved stereo within [from, to) seconds.
double Rms(const std::vector<float>& s, int rate, double from, double to) {
  double sum = 0;
  size_t n = 0;
  for (size_t i = static_cast<size_t>(std::max(0.0, from) * rate);
       i < static_cast<size_t>(to * rate) && i * 2 < s.size(); ++i, ++n) {
    sum += double(s[i * 2]) * s[i * 2];
  }
  return n ? std::sqrt(sum / static_cast<double>(n)) : 0;
}

class DemoRecording : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!render_test::SharedRenderer(&why_)) GTEST_SKIP() << why_;
    ASSERT_TRUE(PlayDemo().error.empty()) << PlayDemo().error;
  }
  std::string why_;
};

}  // namespace

TEST_F(DemoRecording, KeyMomentsMatchTheirGoldenFrames) {
  // Home's consent panel, the AR view with a target found and labelled, the model view, the list.
  for (const char* name : {"consent", "found", "model", "list"}) {
    SCOPED_TRACE(name);
    auto it = PlayDemo().moments.find(name);
    ASSERT_NE(it, PlayDemo().moments.end()) << "the moment was not reached";
    const engine::FrameImage& frame = it->second;
    const std::string path = render_test::GoldenDir() + "/" + name + ".png";
    if (render_test::RegenerateGoldens()) {
      ASSERT_TRUE(engine::WritePng(path, frame).ok());
      continue;
    }
    auto bytes = engine::files::ReadAll(path);
    ASSERT_TRUE(bytes.ok()) << path << " is missing: regenerate the golden frames (see the top of this file)";
    auto golden = engine::DecodePng(bytes->data(), bytes->size(), name);
    ASSERT_TRUE(golden.ok());
    ASSERT_EQ((*golden)->width, frame.width);
    ASSERT_EQ((*golden)->height, frame.height);
    // Tolerance: rasteriser and encoder versions shift edges by a pixel, not whole regions.
    double total = 0;
    size_t far = 0;
    for (size_t i = 0; i < frame.rgba.size(); i += 4) {
      int d = 0;
      for (int c = 0; c < 3; ++c) d = std::max(d, std::abs(int(frame.rgba[i + c]) - int((*golden)->rgba[i + c])));
      total += d;
      far += d > 40;
    }
    const double pixels = static_cast<double>(frame.rgba.size() / 4);
    EXPECT_LT(total / pixels, 3.0) << "mean difference";
    EXPECT_LT(static_cast<double>(far) / pixels, 0.01) << "share of pixels far from the golden frame";
  }
}

TEST_F(DemoRecording, TheSoundCarriesTheNarrationBetweenItsPlayAndStop) {
  // The narration's segment of the timeline, found in the recorded sound: loud while it plays,
  // quiet after its stop (the ambient loop goes on underneath).
  const Demo& d = PlayDemo();
  ASSERT_FALSE(d.narration.empty());
  const auto seg = d.narration.front();
  ASSERT_GT(seg.end, seg.start + 1.0);
  auto wav = engine::files::ReadAll(d.dir + "/demo.wav");
  ASSERT_TRUE(wav.ok());
  auto clip = engine::DecodeSound(wav->data(), wav->size(), "demo");
  ASSERT_TRUE(clip.ok()) << clip.error();
  ASSERT_EQ((*clip)->sampleRate, 48000);
  ASSERT_EQ((*clip)->channels, 2);
  const double t0 = d.summary.startTime;
  const auto& s = (*clip)->samples;
  const double during = Rms(s, 48000, seg.start - t0 + 0.1, seg.end - t0 - 0.1);
  const double before = Rms(s, 48000, seg.start - t0 - 0.6, seg.start - t0 - 0.1);
  const double after = Rms(s, 48000, seg.end - t0 + 0.05, seg.end - t0 + 0.55);
  EXPECT_GT(during, 2 * before) << "during " << during << ", before " << before;
  EXPECT_GT(during, 2 * after) << "during " << during << ", after " << after;
}

TEST_F(DemoRecording, TheVideoHasAFramePerSampledStepAndTheNarrationAtItsTime) {
  const Demo& d = PlayDemo();
  EXPECT_EQ(d.summary.videoFrames, d.summary.sampled);
  EXPECT_LE(d.summary.maxDrawCalls, 40);
  // Read the video back with FFmpeg's own tool, when the machine has it.
  if (std::system("ffmpeg -version > /dev/null 2>&1") != 0) GTEST_SKIP() << "no ffmpeg program to read the video back";
  const std::string frames = d.dir + "/frames.txt", sound = d.dir + "/back.wav";
  ASSERT_EQ(std::system(
                ("ffprobe -v error -count_frames -select_streams v:0 -show_entries stream=nb_read_frames -of csv=p=0 " +
                 d.dir + "/demo.mp4 > " + frames)
                    .c_str()),
            0);
  auto count = engine::files::ReadAll(frames);
  ASSERT_TRUE(count.ok());
  EXPECT_EQ(std::atoi(std::string(count->begin(), count->end()).c_str()), d.summary.videoFrames);
  ASSERT_EQ(
      std::system(("ffmpeg -v error -y -i " + d.dir + "/demo.mp4 -vn -ac 2 -ar 48000 -c:a pcm_s16le " + sound).c_str()),
      0);
  auto wav = engine::files::ReadAll(sound);
  ASSERT_TRUE(wav.ok());
  auto clip = engine::DecodeSound(wav->data(), wav->size(), "back");
  ASSERT_TRUE(clip.ok());
  const auto seg = d.narration.front();
  const double t0 = d.summary.startTime;
  const auto& s = (*clip)->samples;
  const double during = Rms(s, 48000, seg.start - t0 + 0.1, seg.end - t0 - 0.1);
  const double after = Rms(s, 48000, seg.end - t0 + 0.1, seg.end - t0 + 0.55);
  EXPECT_GT(during, 2 * after) << "during " << during << ", after " << after;
}
