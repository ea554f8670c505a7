// The program's recording options (--frames DIR, --every N, --size WxH, --video FILE.mp4,
// --audio-out FILE.wav) and what they turn into for a run of an AppHost: the recorder's
// options with the demo city's printed targets as the camera picture and the panorama pages'
// titles for the web view's panel.
#pragma once

#include <string>

#include "AppHost.h"
#include "platform/base/Result.h"
#include "platform/record/RunRecorder.h"

namespace guide_program {

struct RecordingArgs {
  std::string frames, video, audio, contactSheet;
  int every = 0;
  int width = 0, height = 0;

  bool Any() const { return !frames.empty() || !video.empty() || !audio.empty() || !contactSheet.empty(); }
  // Sets the recording option `name` (--frames, --every, --size, --video, --audio-out) to
  // `value`; an error when the name is none of them or the value does not read.
  engine::Status Set(const std::string& name, const std::string& value);
};

// The recorder's options for a run of `host`.
engine::RecordOptions RecordOptionsFor(const AppHost& host, const RecordingArgs& args);

}  // namespace guide_program
