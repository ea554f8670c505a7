// The engine's clock: simulated steps for tests and scenarios, or the wall clock for an
// interactive run. Time is kept in whole microseconds so that waits are exact on the simulated
// clock (ten frames of 0.01 s are exactly 0.1 s); the app reads it as float seconds.
#pragma once

#include <chrono>
#include <cstdint>

namespace engine {

class Clock {
 public:
  Clock(float frameStepSeconds, bool realTime);

  // Advances to the next frame and returns its duration in microseconds. In real-time mode it
  // first sleeps as needed to hold the target frame rate (none when it is 0 or less).
  int64_t Advance();

  int64_t NowMicros() const { return now_; }
  int64_t StepMicros() const { return step_; }
  void SetStep(float seconds);
  bool RealTime() const { return realTime_; }
  void SetTargetFrameRate(int fps) { targetFrameRate_ = fps; }
  int TargetFrameRate() const { return targetFrameRate_; }

 private:
  int64_t now_ = 0;
  int64_t step_;
  bool realTime_;
  int targetFrameRate_ = -1;
  std::chrono::steady_clock::time_point last_;
  bool started_ = false;
};

}  // namespace engine
