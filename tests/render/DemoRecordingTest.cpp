// The demo played once and recorded: golden frames of its key moments, its sound against the
// trace, its video. Golden frames live in tests/render/golden; when a change of the picture is
// meant, write them anew with
//   GUIDE_REGENERATE_GOLDENS=1 build/dev/tests/render_tests --gtest_filter='DemoRecording.*'
// and look at them before committing.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>

#include "Recording.h"
#include "RenderTestSupport.h"
#include "Scenario.h"
#include "ScenarioRunner.h"
#include "platform/assets/PictureCodec.h"
#include "platform/assets/SoundCodec.h"
#include "platform/audio/AudioSource.h"
#include "platform/audio/Mixer.h"
#include "platform/base/Files.h"
#include "platform/device/WebView.h"
#include "platform/record/PngFile.h"
#include "platform/record/RunRecorder.h"
#include "platform/scene/Engine.h"

namespace {

constexpr int kGoldenW = 480, kGoldenH = 270;
// The panorama's moment drawn both ways, large enough for the page's text.
constexpr int kPageW = 1280, kPageH = 720;

// A clip as the trace says it began to play.
struct Play {
  double time;
  engine::AudioClipPtr clip;
  float volume;
};

struct Demo {
  std::string dir;
  std::map<std::string, engine::FrameImage> moments;
  std::vector<engine::AudioSegment> narration;
  std::vector<Play> plays;  // those that begin with nothing else sounding within 0.1 s
  engine::RecordSummary summary;
  engine::Rect pageFrame;   // the web view's frame at the panorama's moment
  std::string browserPage;  // who drew the page for "panorama-browser"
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
    // The panorama's page, shown since the tap, before the narration's button is pressed.
    if (s.action == guide_program::Action::Press && control == "Canvas/SinglePanel/Narration")
      at.push_back({"panorama", s.at - 0.05});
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
  // The pages in the recording and the moments as the renderer draws them from the panoramas'
  // pictures (the same on every machine); the panorama's moment as a browser draws it too.
  guide_program::RecordingArgs byRenderer;
  byRenderer.pages = "renderer";
  engine::RecordOptions ro = guide_program::RecordOptionsFor(host, byRenderer);
  ro.render.pages = guide_program::PagesFor(host, byRenderer);
  auto drawing = engine::SceneRenderer::Create(ro.render);
  if (!drawing) {
    demo.error = drawing.error();
    return demo;
  }
  engine::RenderOptions inBrowser = ro.render;
  inBrowser.pages = guide_program::PagesFor(host, {});
  auto browsing = engine::SceneRenderer::Create(inBrowser);
  if (!browsing) {
    demo.error = browsing.error();
    return demo;
  }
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
  const engine::Subscription hearing = host.E().GetTrace().AddSink([&host](const engine::TraceEvent& e) {
    if (e.kind != engine::kinds::kAudioPlay) return;
    const engine::SceneObject* o = host.E().Find(e.Get("source"));
    const engine::AudioSource* source = o ? o->GetComponent<engine::AudioSource>() : nullptr;
    if (source && source->clip) demo.plays.push_back({e.time, source->clip, source->volume});
  });
  size_t next = 0;
  const engine::Subscription sampling = host.E().AddFrameHook(engine::FrameStage::EndOfFrame, [&] {
    if (next < at.size() && host.E().Time() >= at[next].second) {
      demo.moments[at[next].first] = render_test::Render(**drawing, host.E(), kGoldenW, kGoldenH);
      if (at[next].first == "panorama") {
        demo.pageFrame = host.E().FindComponents<engine::WebView>().at(0)->Frame();
        demo.moments["panorama-renderer"] = render_test::Render(**drawing, host.E(), kPageW, kPageH);
        demo.moments["panorama-browser"] = render_test::Render(**browsing, host.E(), kPageW, kPageH);
        demo.browserPage = (*browsing)->PagesDrawn().begin()->second;
      }
      ++next;
    }
  });
  guide_program::ScenarioRunner runner(host, *scenario);
  if (auto st = runner.Run(); !st) demo.error = st.error();
  if (auto st = (*recorder)->Finish(); !st) demo.error += st.error();
  demo.summary = (*recorder)->Summary();
  const auto* mixer = dynamic_cast<engine::Mixer*>(host.E().Get<engine::AudioOutput>());
  demo.narration = mixer->Of("NarrationAudio");
  // A play over another sound cannot be told apart from it by the measure of OnsetOf.
  std::erase_if(demo.plays, [&](const Play& p) {
    return std::any_of(mixer->Timeline().begin(), mixer->Timeline().end(), [&](const engine::AudioSegment& seg) {
      const double end = seg.end < 0 ? host.E().Time() : seg.end;
      return std::abs(seg.start - p.time) > 1e-9 && seg.start < p.time + 0.1 && end > p.time - 0.1;
    });
  });
  next = at.size();
  // GL objects go in the context they were made in.
  render_test::SharedRenderer();
  drawing->reset();
  browsing->reset();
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

// Where, in seconds of the recorded sound, `play` begins: the lag within +-0.1 s of its trace
// time at which the clip (resampled to 48 kHz as the mixer does, at its source's volume) and the
// silence before it fit the left channel best, by the squared difference. The silence before
// the clip tells a start from the same waveform a period later, which a correlation could not.
double OnsetOf(const Play& play, const std::vector<float>& s, int rate) {
  const engine::AudioClip& c = *play.clip;
  const double step = static_cast<double>(c.sampleRate) / rate;
  const long before = rate / 100, length = rate / 10, reach = rate / 10;
  std::vector<float> model(size_t(before), 0.0f);
  for (double pos = 0; pos + 1 < static_cast<double>(c.Frames()) && long(model.size()) < before + length; pos += step) {
    const size_t i0 = static_cast<size_t>(pos);
    const float f = static_cast<float>(pos - static_cast<double>(i0));
    const float a = c.samples[i0 * size_t(c.channels)], b = c.samples[(i0 + 1) * size_t(c.channels)];
    model.push_back((a + (b - a) * f) * play.volume);
  }
  const long at = std::lround(play.time * rate) - before;
  double best = -1;
  long bestLag = 0;
  for (long lag = -reach; lag <= reach; ++lag) {
    double error = 0;
    for (size_t i = 0; i < model.size(); ++i) {
      const long k = at + lag + long(i);
      const double w = k >= 0 && size_t(k) * 2 < s.size() ? s[size_t(k) * 2] : 0.0;
      error += (w - model[i]) * (w - model[i]);
    }
    if (best < 0 || error < best) best = error, bestLag = lag;
  }
  return play.time + static_cast<double>(bestLag) / rate;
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
  // Home's consent panel, the AR view with a target found and labelled, the spot's panorama
  // page, the model view, the list.
  for (const char* name : {"consent", "found", "panorama", "model", "list"}) {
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

TEST_F(DemoRecording, EverySoundBeginsInTheRecordingAtItsTraceTime) {
  // The recording starts with the run: second s of the WAV file and of the video's sound is
  // second s of the trace, so each clip's first sample lies where its play was traced.
  const Demo& d = PlayDemo();
  EXPECT_EQ(d.summary.startTime, 0.0);
  ASSERT_GE(d.plays.size(), 3u) << "the ambient loop, the click and the narration";
  auto wav = engine::files::ReadAll(d.dir + "/demo.wav");
  ASSERT_TRUE(wav.ok());
  auto sound = engine::DecodeSound(wav->data(), wav->size(), "demo");
  ASSERT_TRUE(sound.ok()) << sound.error();
  for (const Play& p : d.plays) {
    SCOPED_TRACE(p.clip->name + " at " + std::to_string(p.time));
    EXPECT_NEAR(OnsetOf(p, (*sound)->samples, 48000), p.time, 0.5 / 48000);
  }
  // The video's sound (AAC, decoded again) to within a millisecond.
  if (std::system("ffmpeg -version > /dev/null 2>&1") != 0) GTEST_SKIP() << "no ffmpeg program to read the video back";
  const std::string back = d.dir + "/onsets.wav";
  ASSERT_EQ(
      std::system(("ffmpeg -v error -y -i " + d.dir + "/demo.mp4 -vn -ac 2 -ar 48000 -c:a pcm_s16le " + back).c_str()),
      0);
  auto mp4 = engine::files::ReadAll(back);
  ASSERT_TRUE(mp4.ok());
  auto decoded = engine::DecodeSound(mp4->data(), mp4->size(), "back");
  ASSERT_TRUE(decoded.ok());
  for (const Play& p : d.plays) {
    SCOPED_TRACE(p.clip->name + " at " + std::to_string(p.time) + " in the video");
    EXPECT_NEAR(OnsetOf(p, (*decoded)->samples, 48000), p.time, 0.001);
  }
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

TEST_F(DemoRecording, ThePanoramaPageIsDrawnAsTheBrowserDrawsIt) {
  // The tour page shown after the tap, drawn in the frame by a headless Chromium and by the
  // renderer from the panorama's picture: the same view of the same place, block by block (a
  // view turned, mirrored or upside down, or a grey stand-in, differs in most blocks).
  const Demo& d = PlayDemo();
  if (d.browserPage.rfind("headless ", 0) != 0) GTEST_SKIP() << "no browser drew the page: " << d.browserPage;
  const engine::FrameImage& browser = d.moments.at("panorama-browser");
  const engine::FrameImage& own = d.moments.at("panorama-renderer");
  const double k = double(kPageW) / 1920;
  // Below the title bar and above the hint: the panorama alone.
  const int x0 = int(d.pageFrame.x * k), x1 = int((d.pageFrame.x + d.pageFrame.width) * k);
  const int top = int((1080 - d.pageFrame.y - d.pageFrame.height) * k), bottom = int((1080 - d.pageFrame.y) * k);
  const int y0 = top + 80, y1 = bottom - 60;
  constexpr int kBlocks = 8;
  int far = 0;
  double worst = 0;
  for (int by = 0; by < kBlocks; ++by) {
    for (int bx = 0; bx < kBlocks; ++bx) {
      double diff = 0;
      int n = 0;
      for (int y = y0 + (y1 - y0) * by / kBlocks; y < y0 + (y1 - y0) * (by + 1) / kBlocks; ++y) {
        for (int x = x0 + (x1 - x0) * bx / kBlocks; x < x0 + (x1 - x0) * (bx + 1) / kBlocks; ++x, ++n) {
          for (int c = 0; c < 3; ++c) diff += std::abs(int(browser.At(x, y)[c]) - int(own.At(x, y)[c]));
        }
      }
      const double mean = diff / (3.0 * n);
      worst = std::max(worst, mean);
      far += mean > 8;
    }
  }
  EXPECT_EQ(far, 0) << "blocks whose mean differs by more than 8 of 255; the worst " << worst;
  if (HasFailure() || render_test::RegenerateGoldens()) {
    (void)engine::WritePng(::testing::TempDir() + "/panorama-browser.png", browser);
    (void)engine::WritePng(::testing::TempDir() + "/panorama-renderer.png", own);
  }
}
