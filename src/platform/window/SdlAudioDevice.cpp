#include "platform/window/SdlAudioDevice.h"

#include <SDL2/SDL.h>

#include <algorithm>
#include <vector>

#include "platform/audio/Mixer.h"

namespace engine {

namespace {

uint32_t OpenDevice(std::string& error) {
  SDL_AudioSpec want{};
  want.freq = Mixer::kSampleRate;
  want.format = AUDIO_F32SYS;
  want.channels = Mixer::kChannels;
  want.samples = 1024;
  const SDL_AudioDeviceID id = SDL_OpenAudioDevice(nullptr, 0, &want, nullptr, 0);
  if (id == 0) error = SDL_GetError();
  return id;
}

}  // namespace

Result<std::unique_ptr<SdlAudioDevice>> SdlAudioDevice::Open(float cushionSeconds) {
  std::unique_ptr<SdlAudioDevice> d(new SdlAudioDevice());
  d->cushionFrames_ = static_cast<size_t>(std::max(0.01f, cushionSeconds) * Mixer::kSampleRate);

  std::string why;
  if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
    why = SDL_GetError();
  } else if ((d->device_ = OpenDevice(why)) == 0) {
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
  }
  if (d->device_ == 0) {
    SDL_SetHintWithPriority(SDL_HINT_AUDIODRIVER, "dummy", SDL_HINT_OVERRIDE);
    std::string dummyWhy;
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0 || (d->device_ = OpenDevice(dummyWhy)) == 0) {
      return Error{"no audio output at all (" + why + "; the dummy driver: " + SDL_GetError() + ")"};
    }
    d->warning_ = "no audio device (" + why + "): the guide plays silently";
  }
  const char* driver = SDL_GetCurrentAudioDriver();
  d->driver_ = driver ? driver : "";
  d->QueueSilence(d->cushionFrames_);
  SDL_PauseAudioDevice(d->device_, 0);
  return d;
}

SdlAudioDevice::~SdlAudioDevice() {
  if (device_ == 0) return;
  SDL_CloseAudioDevice(device_);
  SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

void SdlAudioDevice::QueueSilence(size_t frames) {
  const std::vector<float> silence(frames * Mixer::kChannels, 0.0f);
  if (SDL_QueueAudio(device_, silence.data(), static_cast<uint32_t>(silence.size() * sizeof(float))) == 0) {
    framesQueued_ += frames;
    silenceQueued_ += frames;
  }
}

void SdlAudioDevice::Queue(const float* interleaved, size_t frames) {
  if (device_ == 0) return;
  const size_t queued = SDL_GetQueuedAudioSize(device_) / (sizeof(float) * Mixer::kChannels);
  if (queued < cushionFrames_ / 2) QueueSilence(cushionFrames_ - queued);
  if (frames == 0) return;
  if (SDL_QueueAudio(device_, interleaved, static_cast<uint32_t>(frames * Mixer::kChannels * sizeof(float))) == 0) {
    framesQueued_ += frames;
  }
}

}  // namespace engine
