/*
 * Samples a running engine into PNG frames, a video, a WAV file and a contact sheet. Start settles
 * rate and size, opens the outputs asked for, takes the first picture and hooks the end of the
 * engine's frame; from then on OnFrame pulls sound from the mixer and calls Sample on every
 * `every`-th frame. Rendering stays on the engine's thread, while jobs holding their own copies of
 * pixels and sound go to one queue for video and WAV and another for PNGs. Finish drains both
 * queues before it closes the encoders.
 */
#include "platform/record/RunRecorder.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <numeric>
#include <vector>

#include "platform/audio/Mixer.h"
#include "platform/audio/WavWriter.h"
#include "platform/base/Files.h"
#include "platform/record/KeyFrames.h"
#include "platform/record/PngFile.h"
#include "platform/record/VideoEncoder.h"
#include "platform/record/WorkQueue.h"
#include "platform/render/GlContext.h"
#include "platform/scene/Engine.h"

namespace engine {

namespace {
constexpr int kSheetColumns = 4;
}

struct RunRecorder::Core {
  Engine& engine;
  Mixer* mixer;
  RecordOptions options;
  RecordSummary summary;
  std::unique_ptr<HeadlessGlContext> context;
  std::unique_ptr<SceneRenderer> renderer;
  std::unique_ptr<VideoEncoder> video;
  std::unique_ptr<WavWriter> wav;
  std::unique_ptr<WorkQueue> mediaQueue;  // video and sound, in order
  std::unique_ptr<WorkQueue> pngQueue;
  FrameImage frame;
  std::vector<float> sound;
  uint64_t startFrame = 0;
  bool finished = false;
  double renderMsTotal = 0;
  // Errors of the workers, reported by Finish.
  std::mutex errorsMutex;
  std::vector<std::string> errors;
  KeyFrames keyFrames;

  Core(Engine& e, Mixer* m, RecordOptions o) : engine(e), mixer(m), options(std::move(o)) {}

  void Fail(const std::string& e) {
    // Both workers and the frame thread report here, hence the lock. Only the first eight messages
    // are kept, so a failure that repeats with each frame does not grow the list without end.
    std::lock_guard lock(errorsMutex);
    if (errors.size() < 8) errors.push_back(e);
  }

  // Sound up to `now`, for the video and the WAV file.
  void TakeSound(double now) {
    if (!mixer || !(wav || video)) return;
    sound.clear();
    mixer->RenderUntil(now, sound);
    if (sound.empty()) return;
    // `sound` counts single floats, its channels interleaved: with two channels at 48 kHz, 960
    // floats are 480 sample frames, or 0.01 s.
    summary.audioSeconds += static_cast<double>(sound.size() / Mixer::kChannels) / Mixer::kSampleRate;
    // The job owns a copy of the chunk, because `sound` is cleared and refilled at the next engine
    // frame. Sound and pictures share this queue so that the video encoder, which is not
    // thread-safe, is called by one thread and in the order of the run.
    mediaQueue->Push([this, chunk = sound] {
      if (wav) {
        if (auto st = wav->Append(chunk.data(), chunk.size()); !st) Fail(st.error());
      }
      if (video) {
        if (auto st = video->AddAudio(chunk.data(), chunk.size() / Mixer::kChannels); !st) Fail(st.error());
      }
    });
  }

  void OnFrame() {
    if (finished) return;
    const double now = static_cast<double>(engine.TimeMicros()) / 1e6;
    TakeSound(now);
    // Counted from startFrame, whose picture Start has already taken: with a start at frame 10 and
    // `every` 3, the next samples are at 13, 16 and 19. The sound above is taken on the frames
    // between as well.
    if ((engine.FrameCount() - startFrame) % static_cast<uint64_t>(summary.every) == 0) Sample(now);
  }

  // Renders the picture of the engine's time `now` and hands it to the files.
  void Sample(double now) {
    // There is no renderer when only a WAV file was asked for.
    if (!renderer) return;
    // Another context may have been made current on this thread since the last frame.
    if (auto st = context->MakeCurrent(); !st) {
      Fail(st.error());
      return;
    }
    auto stats = renderer->RenderToImage(engine, summary.width, summary.height, frame);
    if (!stats) {
      Fail(stats.error());
      return;
    }
    ++summary.sampled;
    renderMsTotal += stats->cpuMilliseconds;
    summary.pageWaitSeconds += stats->pageWaitMilliseconds / 1000;
    summary.maxDrawCalls = std::max(summary.maxDrawCalls, stats->drawCalls);
    if (video) {
      // The worker gets its own copy of the picture, since the next Sample renders into the same
      // `frame` while this job may still be waiting. Push blocks when the queue is full, so a slow
      // encoder holds up the run here.
      mediaQueue->Push([this, image = frame] {
        if (auto st = video->AddFrame(image); !st) Fail(st.error());
      });
      ++summary.videoFrames;
    }
    if (!options.framesDir.empty()) {
      char name[48];
      // The number is the engine's frame count, not a running index, so names skip with `every`
      // (frame_000003, frame_000006), and the zero padding keeps them in order when sorted by
      // name.
      std::snprintf(name, sizeof name, "/frame_%06llu.png", static_cast<unsigned long long>(engine.FrameCount()));
      pngQueue->Push([this, image = frame, path = options.framesDir + name] {
        if (auto st = WritePng(path, image); !st) Fail(st.error());
      });
      ++summary.pngs;
    }
    if (!options.contactSheetPath.empty()) keyFrames.Frame(frame, now);
  }

  Status WriteContactSheet() {
    // The key frames have to be finished before Moments is read. By now no more pictures arrive,
    // because Finish has set `finished`.
    keyFrames.Finish();
    const auto& moments = keyFrames.Moments();
    if (moments.empty()) return Error{options.contactSheetPath + ": no frames for a contact sheet"};
    summary.keyFrames = static_cast<int>(moments.size());
    for (const auto& m : moments) summary.keyFrameTimes.push_back(m.time);
    // The first thumb sets the cell size, and the copy below reads that many rows and columns from
    // each thumb, so all thumbs must be of one size.
    const int kThumbW = moments.front().thumb.width, kThumbH = moments.front().thumb.height;
    constexpr int gap = 8;
    // A sheet with fewer pictures than kSheetColumns is only as wide as it needs to be. The row
    // count rounds up: 10 pictures give 4 columns and (10 + 3) / 4 = 3 rows.
    const int cols = std::min<int>(kSheetColumns, static_cast<int>(moments.size()));
    const int rows = (static_cast<int>(moments.size()) + cols - 1) / cols;
    FrameImage sheet;
    // One gap leads, and one follows each cell: 4 columns of 320-pixel thumbs make 8 + 4 x 328 =
    // 1320 pixels.
    sheet.width = gap + cols * (kThumbW + gap);
    sheet.height = gap + rows * (kThumbH + gap);
    sheet.rgba.assign(static_cast<size_t>(sheet.width) * static_cast<size_t>(sheet.height) * 4, 0);
    // Fills the sheet with opaque dark grey, which stays visible in the gaps and in the unused
    // cells of the last row.
    for (size_t i = 0; i + 3 < sheet.rgba.size(); i += 4)
      sheet.rgba[i] = sheet.rgba[i + 1] = sheet.rgba[i + 2] = 24, sheet.rgba[i + 3] = 255;
    for (size_t k = 0; k < moments.size(); ++k) {
      // Cells fill row by row: with 4 columns of 320-pixel thumbs, picture 5 lands in column 1 of
      // row 1, at x0 = 8 + 328 = 336.
      const int x0 = gap + static_cast<int>(k % static_cast<size_t>(cols)) * (kThumbW + gap);
      const int y0 = gap + static_cast<int>(k / static_cast<size_t>(cols)) * (kThumbH + gap);
      for (int y = 0; y < kThumbH; ++y) {
        std::copy_n(
            moments[k].thumb.At(0, y), kThumbW * 4,
            &sheet
                 .rgba[(static_cast<size_t>(y0 + y) * static_cast<size_t>(sheet.width) + static_cast<size_t>(x0)) * 4]);
      }
    }
    return WritePng(options.contactSheetPath, sheet);
  }
};

Result<std::unique_ptr<RunRecorder>> RunRecorder::Start(Engine& engine, Mixer* mixer, RecordOptions options) {
  std::unique_ptr<RunRecorder> r(new RunRecorder());
  auto core = std::make_unique<Core>(engine, mixer, std::move(options));
  Core& c = *core;
  RecordSummary& s = c.summary;
  const float step = engine.Settings().frameStep > 0 ? engine.Settings().frameStep : 0.01f;
  // The default comes nearest to 30 pictures a second: a step of 0.01 s gives 1 / 0.3 = 3.33,
  // rounded to 3, so fps is 33.33. The max covers long steps, where 0.1 s would round to 0 and
  // break the division below and the modulo in OnFrame.
  s.every = c.options.every > 0 ? c.options.every : std::max(1, static_cast<int>(std::lround(1.0 / (30.0 * step))));
  s.fps = 1.0 / (s.every * static_cast<double>(step));
  const int sw = std::max(1, engine.ScreenWidth()), sh = std::max(1, engine.ScreenHeight());
  s.width = c.options.width > 0 ? c.options.width : std::min(1280, sw);
  s.height =
      c.options.height > 0 ? c.options.height : static_cast<int>(std::lround(static_cast<double>(s.width) * sh / sw));
  // Odd sizes grow by one pixel, 853 to 854, because VideoEncoder::Open refuses them. This applies
  // to sizes given in the options too.
  s.width += s.width % 2;
  s.height += s.height % 2;

  // A WAV file without a mixer is an error, whereas a video without one is simply made silent
  // (vs.audio below).
  if (!c.options.audioPath.empty() && !mixer) return Error{"sound cannot be recorded: the audio output is not a mixer"};
  if (c.options.Pictures()) {
    auto ctx = HeadlessGlContext::Create();
    if (!ctx) return Error{"pictures cannot be rendered: " + ctx.error()};
    c.context = std::move(*ctx);
    s.context = c.context->Describe();
    auto renderer = SceneRenderer::Create(c.options.render);
    if (!renderer) return Error{"pictures cannot be rendered: " + renderer.error()};
    c.renderer = std::move(*renderer);
  }
  if (!c.options.framesDir.empty() && !files::CreateDirectories(c.options.framesDir)) {
    return Error{c.options.framesDir + ": cannot be made"};
  }
  if (!c.options.videoPath.empty()) {
    VideoSettings vs;
    vs.path = c.options.videoPath;
    vs.width = s.width;
    vs.height = s.height;
    // The step is rounded to whole microseconds first, since a float 0.01 is not exactly 0.01.
    // With `every` 3 this gives 30000 microseconds; the gcd with 1000000 is 10000, so a frame
    // lasts 3/100 s, with no drift over a long run.
    const int64_t micros = static_cast<int64_t>(std::llround(static_cast<double>(step) * 1e6)) * s.every;
    const int64_t g = std::gcd(micros, int64_t{1000000});
    vs.frameDurationNum = static_cast<int>(micros / g);
    vs.frameDurationDen = static_cast<int>(1000000 / g);
    vs.audio = mixer != nullptr;
    auto video = VideoEncoder::Open(vs);
    if (!video) return Error{"the video cannot be written: " + video.error()};
    c.video = std::move(*video);
  }
  if (!c.options.audioPath.empty()) {
    auto wav = WavWriter::Open(c.options.audioPath, Mixer::kSampleRate, Mixer::kChannels);
    if (!wav) return Error{"the sound cannot be written: " + wav.error()};
    c.wav = std::move(*wav);
  }
  // The limit bounds memory, as each waiting picture is a full copy: eight of 1280x720 take about
  // 29 MB.
  c.mediaQueue = std::make_unique<WorkQueue>(8);
  c.pngQueue = std::make_unique<WorkQueue>(8);
  if (!c.options.contactSheetPath.empty()) {
    r->notes_ = engine.GetTrace().AddSink([k = core.get()](const TraceEvent& e) {
      // Events traced after Finish has begun must not reach the key frames, which are being
      // closed.
      if (k->finished) return;
      if (k->options.notable ? k->options.notable(e) : e.kind == kinds::kNote) k->keyFrames.Changed(e.time);
    });
  }
  // Video time 0 and the sound's first sample are the engine's time now, so that second s of
  // the files is second s of the trace for a run recorded from its start: the picture of this
  // moment is the first frame, the sound before it is not part of the recording.
  s.startTime = static_cast<double>(engine.TimeMicros()) / 1e6;
  c.startFrame = engine.FrameCount();
  if (mixer) {
    std::vector<float> before;
    // Rendering into a buffer that is then dropped moves the mixer on to startTime, so the first
    // TakeSound gets only what follows.
    mixer->RenderUntil(s.startTime, before);
  }
  // Needs the queues, the sizes and the trace sink set up above. It comes before the hook, so this
  // picture is queued as video frame 0.
  c.Sample(s.startTime);
  r->frame_ = engine.AddFrameHook(FrameStage::EndOfFrame, [k = core.get()] { k->OnFrame(); });
  // Handed over last: until then an early return destroys `r` with a null core_, and the
  // destructor skips Finish, which needs both queues. The hooks keep a plain pointer to the Core,
  // which the move leaves valid.
  r->core_ = std::move(core);
  return r;
}

RunRecorder::~RunRecorder() {
  if (core_) (void)Finish();
}

Status RunRecorder::Finish() {
  Core& c = *core_;
  // A later call, such as the destructor's after an explicit Finish, returns Ok and does not
  // repeat the errors of the first.
  if (c.finished) return Status::Ok();
  // Set before anything is closed, so the frame hook and the trace sink do nothing from here on.
  c.finished = true;
  // Queued jobs still use the encoder and the WAV writer. Once both queues are empty, this thread
  // can close them and read `errors` without the lock.
  c.mediaQueue->Drain();
  c.pngQueue->Drain();
  if (c.video) {
    if (auto st = c.video->Finish(); !st) c.Fail(st.error());
  }
  if (c.wav) {
    if (auto st = c.wav->Close(); !st) c.Fail(st.error());
  }
  if (!c.options.contactSheetPath.empty()) {
    if (auto st = c.WriteContactSheet(); !st) c.Fail(st.error());
  }
  c.summary.renderMilliseconds = c.summary.sampled ? c.renderMsTotal / c.summary.sampled : 0;
  // Must be asked before the renderer is released below.
  if (c.renderer) c.summary.pages = c.renderer->PagesDrawn();
  // GL objects go while their context is still there.
  c.renderer.reset();
  c.context.reset();
  if (c.errors.empty()) return Status::Ok();
  std::string all;
  for (const auto& e : c.errors) all += (all.empty() ? "" : "; ") + e;
  return Error{all};
}

const RecordSummary& RunRecorder::Summary() const { return core_->summary; }

const FrameImage& RunRecorder::LastFrame() const { return core_->frame; }

// Meant to be called after Finish, which fills in the mean render time, the pages and the key
// frames; before that they read as zero or empty.
std::string RunRecorder::Describe() const {
  const Core& c = *core_;
  const RecordSummary& s = c.summary;
  std::string out;
  char line[512];
  if (c.options.Pictures()) {
    std::snprintf(
        line, sizeof line,
        "%d frames of %dx%d rendered (every %d engine frames, %.2f per second) on %s: %.1f ms per frame, at most %d "
        "draw calls\n",
        s.sampled, s.width, s.height, s.every, s.fps, s.context.c_str(), s.renderMilliseconds, s.maxDrawCalls);
    out += line;
  }
  if (!c.options.videoPath.empty()) {
    std::snprintf(line, sizeof line, "video: %s (%d frames, H.264%s)\n", c.options.videoPath.c_str(), s.videoFrames,
                  c.mixer ? " + AAC sound" : "");
    out += line;
  }
  if (c.options.Pictures() && c.options.render.pages) {
    // Which engine drew the web views' pages, and what each shown page was drawn by.
    out += "pages: " + c.options.render.pages->Describe() + "\n";
    std::map<std::string, int> by;
    // Turns the map from address to drawer into a count per drawer: three pages, two drawn by A
    // and one by B, read "2 by A; 1 by B".
    for (const auto& [url, who] : s.pages) ++by[who];
    std::string shown;
    for (const auto& [who, n] : by) shown += (shown.empty() ? "" : "; ") + std::to_string(n) + " by " + who;
    char waited[96];
    std::snprintf(waited, sizeof waited, " (the frames waited %.2f s in all for them)", s.pageWaitSeconds);
    out += "pages shown: " + (shown.empty() ? std::string("none") : shown + waited) + "\n";
  }
  if (!c.options.framesDir.empty()) {
    std::snprintf(line, sizeof line, "frames: %d PNG files in %s\n", s.pngs, c.options.framesDir.c_str());
    out += line;
  }
  if (!c.options.audioPath.empty()) {
    std::snprintf(line, sizeof line, "sound: %s (%.2f s, 48 kHz stereo)\n", c.options.audioPath.c_str(),
                  s.audioSeconds);
    out += line;
  }
  if (!c.options.contactSheetPath.empty()) {
    std::string times;
    for (double t : s.keyFrameTimes) {
      char at[32];
      std::snprintf(at, sizeof at, "%s%.2f", times.empty() ? "" : ", ", t);
      times += at;
    }
    out += "contact sheet: " + c.options.contactSheetPath + " (" + std::to_string(s.keyFrames) + " key frames, at " +
           times + " s)\n";
  }
  return out;
}

}  // namespace engine
