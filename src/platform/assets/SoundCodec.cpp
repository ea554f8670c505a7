#include "platform/assets/SoundCodec.h"

#include <sndfile.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

namespace engine {

namespace {

struct MemoryFile {
  const uint8_t* data;
  sf_count_t size;
  sf_count_t pos = 0;
};

sf_count_t Length(void* user) { return static_cast<MemoryFile*>(user)->size; }

sf_count_t Seek(sf_count_t offset, int whence, void* user) {
  auto* f = static_cast<MemoryFile*>(user);
  sf_count_t base = 0;
  if (whence == SEEK_CUR) base = f->pos;
  if (whence == SEEK_END) base = f->size;
  const sf_count_t to = base + offset;
  if (to < 0 || to > f->size) return -1;
  f->pos = to;
  return f->pos;
}

sf_count_t Read(void* ptr, sf_count_t count, void* user) {
  auto* f = static_cast<MemoryFile*>(user);
  if (count <= 0 || f->pos >= f->size) return 0;
  const sf_count_t n = std::min(count, f->size - f->pos);
  std::memcpy(ptr, f->data + f->pos, static_cast<size_t>(n));
  f->pos += n;
  return n;
}

sf_count_t Write(const void*, sf_count_t, void*) { return 0; }

sf_count_t Tell(void* user) { return static_cast<MemoryFile*>(user)->pos; }

bool Starts(const uint8_t* data, size_t size, size_t at, const char* magic) {
  const size_t n = std::strlen(magic);
  return size >= at + n && std::memcmp(data + at, magic, n) == 0;
}

}  // namespace

Result<AudioClipPtr> DecodeSound(const uint8_t* data, size_t size, std::string name) {
  const bool wav = (Starts(data, size, 0, "RIFF") || Starts(data, size, 0, "RIFX")) && Starts(data, size, 8, "WAVE");
  const bool ogg = Starts(data, size, 0, "OggS");
  if (!wav && !ogg) return Error{"not a WAV or Ogg sound"};

  MemoryFile file{data, static_cast<sf_count_t>(size)};
  SF_VIRTUAL_IO io{Length, Seek, Read, Write, Tell};
  SF_INFO info;
  std::memset(&info, 0, sizeof info);
  SNDFILE* sf = sf_open_virtual(&io, SFM_READ, &info, &file);
  if (!sf) return Error{std::string("broken sound: ") + sf_strerror(nullptr)};
  std::unique_ptr<SNDFILE, int (*)(SNDFILE*)> closer(sf, sf_close);
  if (info.channels < 1 || info.channels > 8 || info.samplerate < 1 || info.samplerate > 384000) {
    return Error{"sound with " + std::to_string(info.channels) + " channels at " + std::to_string(info.samplerate) +
                 " Hz is out of range"};
  }
  // The frame count in a header can lie; read in chunks up to a cap that the file's size
  // justifies (compressed sound does not expand by more than this).
  const uint64_t cap =
      std::min<uint64_t>(uint64_t{1} << 28, std::max<uint64_t>(uint64_t{1} << 20, uint64_t{size} * 64));
  auto clip = std::make_shared<AudioClip>();
  clip->name = std::move(name);
  clip->channels = info.channels;
  clip->sampleRate = info.samplerate;
  std::vector<float> chunk(static_cast<size_t>(4096 * info.channels));
  for (;;) {
    const sf_count_t frames = sf_readf_float(sf, chunk.data(), 4096);
    if (frames <= 0) break;
    const size_t n = static_cast<size_t>(frames) * static_cast<size_t>(info.channels);
    if (clip->samples.size() + n > cap) return Error{"sound is longer than its file can hold"};
    clip->samples.insert(clip->samples.end(), chunk.begin(), chunk.begin() + static_cast<std::ptrdiff_t>(n));
  }
  if (sf_error(sf) != SF_ERR_NO_ERROR) return Error{std::string("broken sound: ") + sf_strerror(sf)};
  return AudioClipPtr(std::move(clip));
}

}  // namespace engine
