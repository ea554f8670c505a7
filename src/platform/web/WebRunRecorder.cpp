// Recordings of runs in the WebAssembly build under node: none. They need a GL context and
// FFmpeg's encoders, which that build has not; Start says so and the run goes on unrecorded, as
// a native run without an EGL device does.
#include "platform/record/RunRecorder.h"

namespace engine {

struct RunRecorder::Core {};

Result<std::unique_ptr<RunRecorder>> RunRecorder::Start(Engine&, Mixer*, RecordOptions) {
  return Error{"the WebAssembly build records no pictures or sound (no GL context, no encoder under node)"};
}

RunRecorder::~RunRecorder() = default;

Status RunRecorder::Finish() { return Status::Ok(); }

const RecordSummary& RunRecorder::Summary() const {
  static const RecordSummary none;
  return none;
}

std::string RunRecorder::Describe() const { return ""; }

const FrameImage& RunRecorder::LastFrame() const {
  static const FrameImage none;
  return none;
}

}  // namespace engine
