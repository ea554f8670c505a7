// The program's recording options (--frames DIR, --every N, --size WxH, --video FILE.mp4,
// --audio-out FILE.wav) and what they turn into for a run of an AppHost: the recorder's
// options with the demo city's printed targets as the camera picture and the panorama pages'
// titles for the web view's panel.
#pragma once

#include <string>

#include "AppHost.h"
#include "platform/record/RunRecorder.h"

namespace guide_program {

struct RecordingArgs {
  std::string frames, video, audio, contactSheet;
  int every = 0;
  int width = 0, height = 0;

  bool Any() const { return !frames.empty() || !video.empty() || !audio.empty() || !contactSheet.empty(); }
  // Takes the option at argv[i] (and its value) when it is one of the recording options;
  // false when it is not; an error text in `error` when its value does not read.
  bool Take(int argc, char** argv, int& i, std::string& error);
};

// The recorder's options for a run of `host`.
engine::RecordOptions RecordOptionsFor(const AppHost& host, const RecordingArgs& args);

}  // namespace guide_program
