/*
 * Turns WAV or Ogg bytes in memory into a clip of interleaved float samples. DecodeSound picks the
 * path by the leading magic bytes: Ogg goes to libvorbisfile, WAV to libsndfile, and both read
 * through the same MemoryFile cursor. Both check channels and rate before storing samples, then
 * decode in chunks of at most 4096 frames and give up once the total would pass SampleCap.
 */
#include "platform/assets/SoundCodec.h"

#include <sndfile.h>
#include <vorbis/vorbisfile.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

namespace engine {

namespace {

// A read cursor over the caller's bytes, which it doesn't own. The decoder keeps a pointer to it,
// so it must outlive the decoder's handle; pos stays within 0 to size.
struct MemoryFile {
  const uint8_t* data;
  sf_count_t size;
  sf_count_t pos = 0;
};

sf_count_t Length(void* user) { return static_cast<MemoryFile*>(user)->size; }

// A whence other than SEEK_CUR or SEEK_END counts from the start. Landing exactly on size is
// allowed, as the end of the file; beyond either end the answer is -1 and pos stays put. With 100
// bytes, SEEK_END and -10 give 90.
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

// The largest number of samples a file of `size` bytes may decode to: compressed sound does
// not expand by more than this (a header that lies about its length cannot make us allocate).
uint64_t SampleCap(size_t size) {
  // Counts samples over all channels, not frames. 1000 bytes would give 64000 and are raised to
  // 2^20 = 1048576; from 4 MiB upwards the cap stays at 2^28.
  return std::min<uint64_t>(uint64_t{1} << 28, std::max<uint64_t>(uint64_t{1} << 20, uint64_t{size} * 64));
}

Status CheckFormat(int channels, long rate) {
  if (channels < 1 || channels > 8 || rate < 1 || rate > 384000) {
    return Error{"sound with " + std::to_string(channels) + " channels at " + std::to_string(rate) +
                 " Hz is out of range"};
  }
  return Status::Ok();
}

// ---- Ogg Vorbis through libvorbisfile ----------------------------------------------------------
// libsndfile's own Vorbis path leaks a few kilobytes on every damaged file; libvorbisfile frees
// everything in ov_clear, also after a failure.

size_t OggRead(void* ptr, size_t size, size_t count, void* user) {
  // Follows fread, whose result is whole items rather than bytes; the guard keeps the division
  // below from dividing by zero.
  if (size == 0) return 0;
  return static_cast<size_t>(Read(ptr, static_cast<sf_count_t>(size * count), user)) / size;
}
int OggSeek(void* user, ogg_int64_t offset, int whence) {
  return Seek(static_cast<sf_count_t>(offset), whence, user) < 0 ? -1 : 0;
}
long OggTell(void* user) { return static_cast<long>(Tell(user)); }

Result<AudioClipPtr> DecodeOgg(const uint8_t* data, size_t size, std::string name) {
  MemoryFile file{data, static_cast<sf_count_t>(size)};
  // The null entry is the close callback: the bytes belong to the caller, so ov_clear has nothing
  // to close.
  const ov_callbacks io{OggRead, OggSeek, nullptr, OggTell};
  OggVorbis_File vf;
  // A failed open cleans up after itself, so the closer is set up only once the open has
  // succeeded.
  if (ov_open_callbacks(&file, &vf, nullptr, 0, io) != 0) return Error{"broken sound: not a readable Ogg Vorbis file"};
  std::unique_ptr<OggVorbis_File, int (*)(OggVorbis_File*)> closer(&vf, ov_clear);
  const vorbis_info* info = ov_info(&vf, -1);
  if (!info) return Error{"broken sound: an Ogg file without a Vorbis stream"};
  if (auto st = CheckFormat(info->channels, info->rate); !st) return Error{st.error()};
  const int channels = info->channels;
  const uint64_t cap = SampleCap(size);
  auto clip = std::make_shared<AudioClip>();
  clip->name = std::move(name);
  clip->channels = channels;
  clip->sampleRate = static_cast<int>(info->rate);
  int section = 0;
  for (;;) {
    float** pcm = nullptr;
    const long frames = ov_read_float(&vf, &pcm, 4096, &section);
    // OV_HOLE is negative too, so it must be tested before the general error check, or a mere gap
    // would fail the whole file.
    if (frames == OV_HOLE) continue;  // a gap in the stream: the decoder goes on after it
    if (frames < 0) return Error{"broken sound: the Vorbis stream is damaged"};
    if (frames == 0) break;
    // A chained file may change its layout between sections; we keep the first one's.
    const vorbis_info* now = ov_info(&vf, section);
    if (!now || now->channels != channels) return Error{"broken sound: the Vorbis stream changes its channels"};
    const size_t n = static_cast<size_t>(frames) * static_cast<size_t>(channels);
    if (clip->samples.size() + n > cap) return Error{"sound is longer than its file can hold"};
    const size_t at = clip->samples.size();
    clip->samples.resize(at + n);
    for (long f = 0; f < frames; ++f) {
      // Vorbis hands out one array per channel, while the clip wants them interleaved: in stereo,
      // the right sample of frame 3 goes to at + 7. The arrays belong to the decoder and hold only
      // until the next read, hence the copy.
      for (int c = 0; c < channels; ++c) clip->samples[at + static_cast<size_t>(f * channels + c)] = pcm[c][f];
    }
  }
  return AudioClipPtr(std::move(clip));
}

}  // namespace

Result<AudioClipPtr> DecodeSound(const uint8_t* data, size_t size, std::string name) {
  // The form type sits after the 4-byte tag and a 4-byte size, so other RIFF files, such as AVI,
  // are turned away.
  const bool wav = (Starts(data, size, 0, "RIFF") || Starts(data, size, 0, "RIFX")) && Starts(data, size, 8, "WAVE");
  const bool ogg = Starts(data, size, 0, "OggS");
  if (!wav && !ogg) return Error{"not a WAV or Ogg sound"};
  if (ogg) return DecodeOgg(data, size, std::move(name));

  MemoryFile file{data, static_cast<sf_count_t>(size)};
  SF_VIRTUAL_IO io{Length, Seek, Read, Write, Tell};
  SF_INFO info;
  // libsndfile expects the format field to be zero when it opens a file for reading.
  std::memset(&info, 0, sizeof info);
  SNDFILE* sf = sf_open_virtual(&io, SFM_READ, &info, &file);
  // There is no handle to ask yet; with null, sf_strerror tells why the last open failed.
  if (!sf) return Error{std::string("broken sound: ") + sf_strerror(nullptr)};
  // Declared after file and io, so it is destroyed first and the handle closes while both still
  // exist.
  std::unique_ptr<SNDFILE, int (*)(SNDFILE*)> closer(sf, sf_close);
  if (auto st = CheckFormat(info.channels, info.samplerate); !st) return Error{st.error()};
  // The frame count in a header can lie; read in chunks up to a cap that the file's size
  // justifies.
  const uint64_t cap = SampleCap(size);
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
  // The loop ends the same way at the end of the data and on a read error; only the handle's error
  // state tells them apart.
  if (sf_error(sf) != SF_ERR_NO_ERROR) return Error{std::string("broken sound: ") + sf_strerror(sf)};
  return AudioClipPtr(std::move(clip));
}

}  // namespace engine
