#include "platform/window/SdlAudioDevice.h"

#include <SDL2/SDL.h>

#include <algorithm>

namespace engine {

namespace {

constexpr int kChunkFrames = 480;  // 10 ms

uint32_t OpenDevice(std::string& error) {
  SDL_AudioSpec want{};
  want.freq = SdlAudioDevice::kRate;
  want.format = AUDIO_F32SYS;
  want.channels = SdlAudioDevice::kChannels;
  want.samples = 1024;
  const SDL_AudioDeviceID id = SDL_OpenAudioDevice(nullptr, 0, &want, nullptr, 0);
  if (id == 0) error = SDL_GetError();
  return id;
}

}  // namespace

Result<std::unique_ptr<SdlAudioDevice>> SdlAudioDevice::Open(Source source, float queueSeconds) {
  std::unique_ptr<SdlAudioDevice> d(new SdlAudioDevice());
  d->source_ = std::move(source);
  d->queueFrames_ = std::max(kChunkFrames, static_cast<int>(queueSeconds * kRate));
  d->chunk_ = std::make_unique<float[]>(static_cast<size_t>(kChunkFrames) * kChannels);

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
  SDL_PauseAudioDevice(d->device_, 0);
  return d;
}

SdlAudioDevice::~SdlAudioDevice() {
  if (device_ == 0) return;
  SDL_CloseAudioDevice(device_);
  SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

void SdlAudioDevice::Pump() {
  if (device_ == 0 || !source_) return;
  const uint32_t bytesPerFrame = sizeof(float) * kChannels;
  while (SDL_GetQueuedAudioSize(device_) / bytesPerFrame < static_cast<uint32_t>(queueFrames_)) {
    std::fill_n(chunk_.get(), kChunkFrames * kChannels, 0.0f);
    source_(chunk_.get(), kChunkFrames);
    if (SDL_QueueAudio(device_, chunk_.get(), kChunkFrames * bytesPerFrame) != 0) return;
    framesQueued_ += kChunkFrames;
  }
}

}  // namespace engine
