/*
 * Streams samples into a 16-bit WAV file through libsndfile. A non-null file_ means open: Open
 * sets it, both Append forms require it, and Close clears it, so closing again, as the destructor
 * does, has no effect.
 */
#include "platform/audio/WavWriter.h"

#include <sndfile.h>

namespace engine {

Result<std::unique_ptr<WavWriter>> WavWriter::Open(const std::string& path, int sampleRate, int channels) {
  SF_INFO info{};
  info.samplerate = sampleRate;
  info.channels = channels;
  info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
  SNDFILE* f = sf_open(path.c_str(), SFM_WRITE, &info);
  // No handle exists after a failed open, so the null argument asks libsndfile for its last open
  // error.
  if (!f) return Error{path + ": cannot be written as WAV (" + sf_strerror(nullptr) + ")"};
  // Floats beyond full scale are clipped rather than wrapped.
  sf_command(f, SFC_SET_CLIPPING, nullptr, SF_TRUE);
  std::unique_ptr<WavWriter> w(new WavWriter());
  w->path_ = path;
  w->file_ = f;
  return w;
}

// A destructor cannot report failure; callers that need the result must call Close themselves.
WavWriter::~WavWriter() { (void)Close(); }

Status WavWriter::Append(const float* samples, size_t count) {
  if (!file_) return Error{path_ + ": already closed"};
  // The count is in single samples, not frames: 480 stereo frames are 960.
  return Written(sf_write_float(static_cast<SNDFILE*>(file_), samples, static_cast<sf_count_t>(count)), count);
}

Status WavWriter::Append(const int16_t* samples, size_t count) {
  if (!file_) return Error{path_ + ": already closed"};
  return Written(sf_write_short(static_cast<SNDFILE*>(file_), samples, static_cast<sf_count_t>(count)), count);
}

Status WavWriter::Written(int64_t wrote, size_t count) const {
  if (wrote == static_cast<int64_t>(count)) return Status::Ok();
  return Error{path_ + ": writing failed (" + sf_strerror(static_cast<SNDFILE*>(file_)) + ")"};
}

Status WavWriter::Close() {
  if (!file_) return Status::Ok();
  const int rc = sf_close(static_cast<SNDFILE*>(file_));
  // Cleared before the result is checked, so a failed close is not repeated on the same handle.
  file_ = nullptr;
  if (rc != 0) return Error{path_ + ": closing failed"};
  return Status::Ok();
}

}  // namespace engine
