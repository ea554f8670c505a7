// Sound out: what the mixer renders, played on the machine's audio device through SDL2.
//
// The device pulls from a source of 48 kHz stereo float frames on the main thread: Pump, called
// after every frame, keeps about `queueSeconds` of sound queued on the device, so the mixer is
// never called from another thread and sound lags the app by at most that much. Where no real
// device opens, the device falls back to SDL's dummy driver (silent) and says why in Warning();
// SDL's disk driver (SDL_AUDIODRIVER=disk, SDL_DISKAUDIOFILE=FILE) writes the raw samples to a
// file, which is how tests hear it. Made by the program; one at a time (SDL's audio subsystem is
// process-wide); closing it stops the sound.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "platform/base/Result.h"

namespace engine {

class SdlAudioDevice {
 public:
  static constexpr int kRate = 48000;
  static constexpr int kChannels = 2;
  // Fills `frames` interleaved stereo frames.
  using Source = std::function<void(float* interleaved, int frames)>;

  // Opens the default device (or the driver SDL_AUDIODRIVER names), else the dummy driver.
  // Fails only when not even that opens.
  static Result<std::unique_ptr<SdlAudioDevice>> Open(Source source, float queueSeconds = 0.06f);
  ~SdlAudioDevice();
  SdlAudioDevice(const SdlAudioDevice&) = delete;
  SdlAudioDevice& operator=(const SdlAudioDevice&) = delete;

  // Tops the device's queue up from the source.
  void Pump();

  const std::string& Driver() const { return driver_; }
  // Non-empty when the sound does not reach a real device.
  const std::string& Warning() const { return warning_; }
  // Frames handed to the device so far.
  uint64_t FramesQueued() const { return framesQueued_; }

 private:
  SdlAudioDevice() = default;
  Source source_;
  uint32_t device_ = 0;
  int queueFrames_ = 0;
  std::string driver_;
  std::string warning_;
  uint64_t framesQueued_ = 0;
  std::unique_ptr<float[]> chunk_;
};

}  // namespace engine
