// An MP4 file of a run: H.264 video of the rendered frames and, when asked, AAC audio of the
// mixed sound, through FFmpeg's libraries (libavformat, libavcodec, libswscale,
// libswresample).
//
// Frame n is shown at n x frameDuration seconds: on the simulated clock that is exactly the
// engine time of the n-th sampled frame, so the same run gives the same video. Calls are not
// thread-safe: the recorder makes every call from its encoding thread. Not a renderer and not
// a mixer. Made through Open; Finish writes what is buffered and the file's index (the
// destructor finishes too, ignoring errors).
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/base/Result.h"
#include "platform/render/RenderTarget.h"

namespace engine {

struct VideoSettings {
  std::string path;
  int width = 1280;  // even
  int height = 720;  // even
  // One frame lasts num / den seconds (3 / 100: three engine frames of 0.01 s).
  int frameDurationNum = 1;
  int frameDurationDen = 30;
  bool audio = true;  // the mixer's sound (Mixer.h: its rate, its channels interleaved)
  int crf = 23;
};

class VideoEncoder {
 public:
  static Result<std::unique_ptr<VideoEncoder>> Open(const VideoSettings& settings);
  ~VideoEncoder();
  VideoEncoder(const VideoEncoder&) = delete;
  VideoEncoder& operator=(const VideoEncoder&) = delete;

  // The next frame (of the settings' size).
  Status AddFrame(const FrameImage& frame);
  // More of the mixer's sound: `frames` sample frames, their channels interleaved.
  Status AddAudio(const float* samples, size_t frames);
  Status Finish();
  int FramesWritten() const { return frames_; }

 private:
  struct Impl;
  VideoEncoder();
  std::unique_ptr<Impl> impl_;
  int frames_ = 0;
  bool finished_ = false;
};

}  // namespace engine
