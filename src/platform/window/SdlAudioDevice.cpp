#include "platform/window/SdlAudioDevice.h"

#include <SDL2/SDL.h>
#include <dlfcn.h>

#include <algorithm>
#include <cstring>
#include <deque>
#include <mutex>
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

}  // namespace

struct SdlAudioDevice::Pending {
  std::mutex mutex;
  std::deque<float> samples;

  // The device's thread: the oldest samples, silence where there are none (as SDL's own queue).
  static void Take(void* self, Uint8* out, int bytes) {
    auto* p = static_cast<Pending*>(self);
    auto* to = reinterpret_cast<float*>(out);
    const size_t wanted = static_cast<size_t>(bytes) / sizeof(float);
    std::lock_guard lock(p->mutex);
    const size_t n = std::min(wanted, p->samples.size());
    std::copy_n(p->samples.begin(), n, to);
    p->samples.erase(p->samples.begin(), p->samples.begin() + static_cast<std::ptrdiff_t>(n));
    std::fill(to + n, to + wanted, 0.0f);
  }

  size_t Frames() {
    std::lock_guard lock(mutex);
    return samples.size() / Mixer::kChannels;
  }
};

namespace {

uint32_t OpenDevice(SDL_AudioCallback take, void* pending, std::string& error) {
  SDL_AudioSpec want{};
  want.freq = Mixer::kSampleRate;
  want.format = AUDIO_F32SYS;
  want.channels = Mixer::kChannels;
  want.samples = 1024;
  want.callback = take;
  want.userdata = pending;
  const SDL_AudioDeviceID id = SDL_OpenAudioDevice(nullptr, 0, &want, nullptr, 0);
  if (id == 0) error = SDL_GetError();
  return id;
}

}  // namespace

Result<std::unique_ptr<SdlAudioDevice>> SdlAudioDevice::Open(float cushionSeconds) {
  std::unique_ptr<SdlAudioDevice> d(new SdlAudioDevice());
  d->pending_ = std::make_unique<Pending>();
  d->cushionFrames_ = static_cast<size_t>(std::max(0.01f, cushionSeconds) * Mixer::kSampleRate);

  QuietAlsa();
  std::string why;
  if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
    why = SDL_GetError();
  } else if ((d->device_ = OpenDevice(&Pending::Take, d->pending_.get(), why)) == 0) {
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
  }
  if (d->device_ == 0) {
    SDL_SetHintWithPriority(SDL_HINT_AUDIODRIVER, "dummy", SDL_HINT_OVERRIDE);
    std::string dummyWhy;
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0 ||
        (d->device_ = OpenDevice(&Pending::Take, d->pending_.get(), dummyWhy)) == 0) {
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

void SdlAudioDevice::Push(const float* interleaved, size_t frames) {
  std::lock_guard lock(pending_->mutex);
  if (interleaved) {
    pending_->samples.insert(pending_->samples.end(), interleaved, interleaved + frames * Mixer::kChannels);
  } else {
    pending_->samples.insert(pending_->samples.end(), frames * Mixer::kChannels, 0.0f);
  }
}

void SdlAudioDevice::QueueSilence(size_t frames) {
  Push(nullptr, frames);
  framesQueued_ += frames;
  silenceQueued_ += frames;
}

void SdlAudioDevice::Queue(const float* interleaved, size_t frames) {
  if (device_ == 0) return;
  const size_t queued = pending_->Frames();
  if (queued < cushionFrames_ / 2) QueueSilence(cushionFrames_ - queued);
  if (frames == 0) return;
  Push(interleaved, frames);
  framesQueued_ += frames;
}

void SdlAudioDevice::Play(Engine& engine, Mixer& mixer) {
  playing_ = engine.AddFrameHook(FrameStage::SoundOut, [this, &engine, &mixer] {
    sound_.clear();
    mixer.RenderUntil(static_cast<double>(engine.TimeMicros()) / 1e6, sound_);
    Queue(sound_.data(), sound_.size() / Mixer::kChannels);
  });
}

}  // namespace engine
