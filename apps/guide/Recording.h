// The program's recording options (--frames DIR, --every N, --size WxH, --video FILE.mp4,
// --audio-out FILE.wav, --pages browser|renderer) and what they turn into for a run of an
// AppHost: the recorder's options with the demo city's printed targets (or the vision
// tracker's frames) as the camera picture, the timeline's notable events for the contact
// sheet, and the web views' pages: drawn by a headless Chromium when there is one and the
// pages are not asked of the renderer, else (and for a page the browser fails on) by the
// renderer from the server layout's panorama pictures.
#pragma once

#include <memory>
#include <string>

#include "AppHost.h"
#include "platform/base/Result.h"
#include "platform/record/RunRecorder.h"

namespace guide_program {

struct RecordingArgs {
  std::string frames, video, audio, contactSheet;
  std::string pages = "browser";
  int every = 0;
  int width = 0, height = 0;

  bool Any() const { return Pictures() || !audio.empty(); }
  bool Pictures() const { return !frames.empty() || !video.empty() || !contactSheet.empty(); }
  // Sets the recording option `name` (--frames, --every, --size, --video, --audio-out, --pages) to
  // `value`; an error when the name is none of them or the value does not read.
  engine::Status Set(const std::string& name, const std::string& value);
};

// How the web views' pages are drawn in a run of `host` (the browser starts now, on a worker).
std::shared_ptr<engine::PageSource> PagesFor(const AppHost& host, const RecordingArgs& args);

// The recorder's options for a run of `host`; the web views' pages (PagesFor) only when
// pictures are recorded.
engine::RecordOptions RecordOptionsFor(const AppHost& host, const RecordingArgs& args);

}  // namespace guide_program
