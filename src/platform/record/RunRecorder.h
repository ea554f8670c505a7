// The recorder of a run: after every engine frame it renders the scene (SceneRenderer, on a
// headless GL context of its own), and writes what was asked for: PNG frames, an MP4 video
// with the mixed sound, a WAV file of the sound, and a contact sheet of key frames.
//
// The recording begins when the recorder starts: its first frame is the picture of that moment
// and its sound begins there, so for a run recorded from its start second s of the video and
// of the WAV file is second s of the trace. Then a frame is sampled every `every` engine frames
// (by default the number of frames nearest to 1/30 s), so on the simulated clock video frame n
// is the picture at engine time start + n x every x frameStep, and its sound is the mixer's
// from that time on: the same run gives the same video. Rendering and reading back happen on the frame thread; PNG and
// video encoding on two worker threads of their own. The contact sheet's pictures are chosen by what changes
// (KeyFrames.h): the last frame of each stretch between the notable events of the trace that held a while,
// near-duplicates skipped. Made by the program (or a test) with Start after the engine has its services and before the
// run; Finish ends every file. It hooks the engine's end of frame and does nothing there once it is finished or
// destroyed.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/base/Result.h"
#include "platform/base/Subscription.h"
#include "platform/base/Trace.h"
#include "platform/render/SceneRenderer.h"

namespace engine {

class Engine;
class Mixer;

struct RecordOptions {
  std::string framesDir;         // PNG frames, frame_<engine frame>.png
  std::string videoPath;         // .mp4
  std::string audioPath;         // .wav
  std::string contactSheetPath;  // .png
  int every = 0;                 // engine frames per sampled frame; 0: about 30 per second
  int width = 0, height = 0;     // 0: the screen's aspect, at most 1280 wide
  // The picture of the run (its camera source says what the camera sees).
  RenderOptions render;
  // The trace's events that change what a user sees, which divide the run into the stretches
  // whose pictures the contact sheet shows (KeyFrames.h); empty: the notes.
  std::function<bool(const TraceEvent&)> notable;

  bool Pictures() const { return !framesDir.empty() || !videoPath.empty() || !contactSheetPath.empty(); }
  bool Any() const { return Pictures() || !audioPath.empty(); }
};

struct RecordSummary {
  int width = 0, height = 0, every = 1;
  double fps = 0;
  double startTime = 0;  // engine time when the recorder started: the first frame (video time 0)
  int sampled = 0;       // frames rendered
  int pngs = 0;
  int videoFrames = 0;
  int keyFrames = 0;
  std::vector<double> keyFrameTimes;         // engine times of the contact sheet's pictures
  std::map<std::string, std::string> pages;  // the web pages shown, by address: who drew them
  int maxDrawCalls = 0;
  double renderMilliseconds = 0;  // mean per rendered frame, read-back included, the pages' wait not
  double pageWaitSeconds = 0;     // the frame thread's wait for pages to be drawn
  double audioSeconds = 0;
  std::string context;  // the GL renderer
};

class RunRecorder {
 public:
  // Fails (the run can go on without pictures) when there is no EGL device, a file cannot be
  // made or the encoder does not start.
  static Result<std::unique_ptr<RunRecorder>> Start(Engine& engine, Mixer* mixer, RecordOptions options);
  ~RunRecorder();
  RunRecorder(const RunRecorder&) = delete;
  RunRecorder& operator=(const RunRecorder&) = delete;

  // Waits for the encoders and closes every file; errors of any file are listed.
  Status Finish();
  const RecordSummary& Summary() const;
  // Readable lines: what was written where, and what it cost.
  std::string Describe() const;
  // The picture of the latest sampled frame (empty before the first).
  const FrameImage& LastFrame() const;

 private:
  struct Core;
  RunRecorder() = default;
  std::unique_ptr<Core> core_;
  // At the end of every frame while recording; the key frames hear the trace.
  Subscription frame_;
  Subscription notes_;
};

}  // namespace engine
