/*
 * Makes footage endless by opening it anew each time it runs out and shifting the new frames'
 * index and time past those already given. OpenLooped wraps the opened source in a reader that
 * does this, and hands back errors and live cameras as they are.
 */
#include "LoopedFootage.h"

#include <cstdint>
#include <utility>

namespace guide_program {

namespace {

class LoopedReader final : public engine::CameraReader {
 public:
  LoopedReader(std::string what, engine::CameraOptions options, std::unique_ptr<engine::CameraSource> first)
      : what_(std::move(what)), options_(std::move(options)), inner_(std::move(first)) {
    // Taken once from the first source and kept across restarts, which open the same footage with
    // the same options.
    name_ = inner_->Name();
    intrinsics_ = inner_->Intrinsics();
    origin_ = inner_->IntrinsicsOrigin();
  }

  engine::Result<engine::CameraFrame> Read() override {
    auto frame = inner_->Read();
    if (!frame && inner_->AtEnd()) {
      if (played_ == 0) return frame;  // not one frame: nothing to play again
      auto again = engine::CameraSource::Open(what_, options_);
      if (!again) {
        ended_ = true;
        return engine::Error{again.error()};
      }
      indexBase_ += played_;
      // Must come before played_ is cleared and inner_ replaced. After 300 frames at 30 per
      // second, the next pass starts from index base 300 and time base 10 s.
      timeBase_ += static_cast<double>(played_) / Rate();
      played_ = 0;
      inner_ = std::move(*again);
      frame = inner_->Read();
    }
    if (!frame) return frame;
    ++played_;
    frame->index += indexBase_;
    frame->time += timeBase_;
    return frame;
  }
  // The end shows only when reopening failed or the footage never gave a frame; the end of a pass
  // is hidden.
  bool AtEnd() const override { return ended_ || (played_ == 0 && indexBase_ == 0 && inner_->AtEnd()); }
  bool IsLive() const override { return false; }
  double FrameRate() const override { return inner_->FrameRate(); }
  const char* Kind() const override { return inner_->Kind(); }

 private:
  // Footage that reports no rate is counted at 30 frames per second, which also avoids a division
  // by zero.
  double Rate() const { return inner_->FrameRate() > 0 ? inner_->FrameRate() : 30; }

  std::string what_;
  engine::CameraOptions options_;
  std::unique_ptr<engine::CameraSource> inner_;
  int64_t indexBase_ = 0;
  int64_t played_ = 0;
  double timeBase_ = 0;
  bool ended_ = false;
};

}  // namespace

engine::Result<std::unique_ptr<engine::CameraSource>> OpenLooped(const std::string& what,
                                                                 const engine::CameraOptions& options) {
  auto source = engine::CameraSource::Open(what, options);
  if (!source || (*source)->IsLive()) return source;
  return std::make_unique<engine::CameraSource>(std::make_unique<LoopedReader>(what, options, std::move(*source)));
}

}  // namespace guide_program
