#include "platform/window/SdlAudioDevice.h"

#include <SDL2/SDL.h>
#include <dlfcn.h>

#include <algorithm>
#include <vector>

#include "platform/audio/Mixer.h"
#include "platform/scene/Engine.h"

namespace engine {

namespace {

// ALSA's own error handler prints every step of a failed open on stderr ("ALSA lib
// confmisc.c:855:(parse_card) cannot find card '0'", eight lines on a machine without a sound
// card) before the guide says in one line that it plays silently. SDL opens libasound itself,
// at run time; the same library opened here first is the one SDL gets, so its handler can be
// set without linking ALSA: a machine without it has nothing to quiet. The library stays open
// for the process, so the handler stays set.
extern "C" void IgnoreAlsaError(const char*, int, const char*, int, const char*, ...) {}

void QuietAlsa() {
  static const bool done = [] {
    void* alsa = dlopen("libasound.so.2", RTLD_NOW | RTLD_LOCAL);
    if (!alsa) return false;
    using Handler = void (*)(const char*, int, const char*, int, const char*, ...);
    using SetHandler = int (*)(Handler);
    auto set = reinterpret_cast<SetHandler>(dlsym(alsa, "snd_lib_error_set_handler"));
    if (set) set(&IgnoreAlsaError);
    return set != nullptr;
  }();
  (void)done;
}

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

  QuietAlsa();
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

void SdlAudioDevice::Play(Engine& engine, Mixer& mixer) {
  playing_ = engine.AddFrameHook(FrameStage::SoundOut, [this, &engine, &mixer] {
    sound_.clear();
    mixer.RenderUntil(static_cast<double>(engine.TimeMicros()) / 1e6, sound_);
    Queue(sound_.data(), sound_.size() / Mixer::kChannels);
  });
}

}  // namespace engine
