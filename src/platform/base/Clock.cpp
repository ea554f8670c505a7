/*
 * Advances time by a fixed step, or by measured wall time with an optional frame rate cap.
 */
#include "platform/base/Clock.h"

#include <cmath>
#include <thread>

namespace engine {

Clock::Clock(float frameStepSeconds, bool realTime) : realTime_(realTime) { SetStep(frameStepSeconds); }

void Clock::SetStep(float seconds) {
  // At least one microsecond, so time moves on even for a step of zero; 0.01 s becomes 10000.
  step_ = std::max<int64_t>(1, static_cast<int64_t>(std::llround(static_cast<double>(seconds) * 1e6)));
}

int64_t Clock::Advance() {
  if (!realTime_) {
    now_ += step_;
    return step_;
  }
  using namespace std::chrono;
  auto t = steady_clock::now();
  if (!started_) {
    started_ = true;
    // The first frame has no predecessor, so one is assumed a step earlier.
    last_ = t - microseconds(step_);
  }
  if (targetFrameRate_ > 0) {
    const auto minFrame = microseconds(1000000 / targetFrameRate_);
    if (t - last_ < minFrame) {
      std::this_thread::sleep_until(last_ + minFrame);
      t = steady_clock::now();
    }
  }
  // A stall (a debugger, a slow disk) must not make physics catch up for seconds on end.
  int64_t delta = duration_cast<microseconds>(t - last_).count();
  if (delta > 250000) delta = 250000;
  if (delta < 1) delta = 1;
  // Time cut off by the limit is dropped, not carried into the next frame.
  last_ = t;
  now_ += delta;
  return delta;
}

}  // namespace engine
