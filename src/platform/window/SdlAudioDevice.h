// Sound out: the mix of the app's sources, played on the machine's audio device through SDL2.
//
// The device is handed the sound of every frame as it is mixed, up to the frame's game time
// (Play: at the engine's SoundOut stage, the last of a frame; or Queue, on the main thread), so
// the mix position stays the engine's clock and every play and stop lands on its sample; the
// device plays it `cushionSeconds` later. When the sound
// falls behind (a frame that took long), silence fills the gap up to the cushion. No thread of
// ours touches the mixer. Where no real device opens, the device falls back to SDL's dummy
// driver (silent) and says why in Warning(); SDL's disk driver (SDL_AUDIODRIVER=disk,
// SDL_DISKAUDIOFILE=FILE) writes the raw samples to a file, which is how tests hear it. The
// device's thread takes the sound from a queue of ours through SDL's callback (SDL's own queue
// runs that thread on a 64 KiB stack, which a process whose libraries hold more thread-local
// storage than that, as OpenBLAS's 60 KiB with OpenCV, cannot make). Made by
// the program; one at a time (SDL's audio subsystem is process-wide); closing it stops the
// sound.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/base/Result.h"
#include "platform/base/Subscription.h"

namespace engine {

class Engine;
class Mixer;

class SdlAudioDevice {
 public:
  // Opens the default device (or the driver SDL_AUDIODRIVER names), else the dummy driver,
  // with the cushion of silence queued. Fails only when not even the dummy driver opens.
  static Result<std::unique_ptr<SdlAudioDevice>> Open(float cushionSeconds = 0.06f);
  ~SdlAudioDevice();
  SdlAudioDevice(const SdlAudioDevice&) = delete;
  SdlAudioDevice& operator=(const SdlAudioDevice&) = delete;

  // Queues frames of the mixer's sound (Mixer::kSampleRate, Mixer::kChannels interleaved), and
  // silence first, when the queue ran low.
  void Queue(const float* interleaved, size_t frames);
  // From now on, at the end of every frame of `engine` (its SoundOut stage), queues the mix of
  // `mixer` up to the frame's game time, for as long as the device lives (the engine and its
  // mixer outlive it).
  void Play(Engine& engine, Mixer& mixer);

  const std::string& Driver() const { return driver_; }
  // Non-empty when the sound does not reach a real device.
  const std::string& Warning() const { return warning_; }
  // Frames of sound, and of filling silence, handed to the device so far.
  uint64_t FramesQueued() const { return framesQueued_; }
  uint64_t SilenceQueued() const { return silenceQueued_; }

 private:
  SdlAudioDevice() = default;
  void QueueSilence(size_t frames);
  void Push(const float* interleaved, size_t frames);

  // The sound handed over and not yet taken by the device's thread (its callback).
  struct Pending;
  std::unique_ptr<Pending> pending_;
  uint32_t device_ = 0;
  size_t cushionFrames_ = 0;
  std::string driver_;
  std::string warning_;
  uint64_t framesQueued_ = 0;
  uint64_t silenceQueued_ = 0;
  std::vector<float> sound_;  // the frame's mix, kept for its storage
  Subscription playing_;
};

}  // namespace engine
