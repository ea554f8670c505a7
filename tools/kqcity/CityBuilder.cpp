/*
 * Builds the output folder of a city tour from a city folder: asset packs for each spot, panorama
 * pages, an image-target database, an application package and a manifest. Work is cut into steps,
 * and each hashes its inputs and asks the shared StepState whether the same hash and outputs are
 * there from before. If not, it makes the outputs and records a small info object, from which the
 * report is filled in either case. BuildCity runs spots and tours on several threads, joins them,
 * makes the shared parts, and puts together database and package if no problem was found. The
 * manifest follows once stale files are gone, and the step record is saved last. ReportText and
 * ReportHtml then render the returned report.
 */
#include "CityBuilder.h"

#include <fcntl.h>
#include <sndfile.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <set>
#include <thread>

#include "GltfModel.h"
#include "PackVerify.h"
#include "PackageWriter.h"
#include "TourPage.h"
#include "platform/assets/AssetPack.h"
#include "platform/assets/AssetPackBuilder.h"
#include "platform/assets/PictureCodec.h"
#include "platform/assets/SoundCodec.h"
#include "platform/base/ContentHash.h"
#include "platform/base/Files.h"
#include "platform/base/Value.h"
#include "platform/vision/detail/TargetBuilder.h"
#include "platform/vision/detail/TargetDatabase.h"
#include "platform/vision/detail/Trackability.h"

// POSIX leaves the declaration of this variable to the program. Run hands it to posix_spawnp, so
// child programs see the same environment as the builder.
extern char** environ;

namespace kqcity {

namespace fs = std::filesystem;
using engine::AssetKind;
using engine::Bytes;
using engine::Value;

namespace {

// Raised with every change of what a step makes from the same inputs, so a newer builder does
// its steps again.
constexpr int kStepsVersion = 2;
// Ends in a slash because the steps append the kind's folder to it directly, as in kAssets +
// "text/".
const char* const kAssets = "server/orbel/android/assets/";
// The layout's list of its files with their sizes and content hashes, below server/.
const char* const kManifest = "manifest.json";

// ---- hashing -------------------------------------------------------------------------------------

struct Hasher {
  // The running state: Add folds each byte in by xor and multiply, so the order of the Add calls
  // is part of the result. Changing that order in a step makes the step run again everywhere.
  uint64_t h = 1469598103934665603ULL;
  Hasher& Add(const void* data, size_t size) {
    const auto* p = static_cast<const uint8_t*>(data);
    for (size_t i = 0; i < size; ++i) h = (h ^ p[i]) * 1099511628211ULL;
    // A separator, so that ("ab", "c") and ("a", "bc") differ.
    h = (h ^ 0xFF) * 1099511628211ULL;
    return *this;
  }
  Hasher& Add(const std::string& s) { return Add(s.data(), s.size()); }
  Hasher& Add(const Bytes& b) { return Add(b.data(), b.size()); }
  // Hashes the eight bytes of the double as they lie in memory. Callers cast integers such as a
  // picture side to double first, so every number takes this one path.
  Hasher& Add(double v) { return Add(&v, sizeof v); }
  std::string Hex() const {
    // Sixteen hex digits and the closing zero. The padding with zeros keeps each hash the same
    // length.
    char buf[17];
    std::snprintf(buf, sizeof buf, "%016llx", static_cast<unsigned long long>(h));
    return buf;
  }
};

// ---- the steps' memory -----------------------------------------------------------------------------

class StepState {
 public:
  // Loads the previous run's steps into old_. A file that is absent, does not parse or carries
  // another version leaves old_ empty, and then Fresh finds nothing and every step is done again.
  explicit StepState(std::string path) : path_(std::move(path)) {
    auto doc = Value::ReadJsonFile(path_);
    if (!doc) return;
    const Value* v = doc->Find("version");
    const Value* steps = doc->Find("steps");
    if (!v || !v->IsNumber() || v->AsNumber() != kStepsVersion || !steps || !steps->IsObject()) return;
    for (const auto& [id, step] : steps->AsObject()) {
      const Value* hash = step.Find("hash");
      const Value* info = step.Find("info");
      // A step recorded without info gets an empty object, so readers such as NumberOf and
      // StringsOf fall back to zero and an empty list. A step without a hash is dropped and so
      // will be redone.
      if (hash && hash->IsString()) old_[id] = {hash->AsString(), info ? *info : Value(Value::Object{})};
    }
  }

  // The info an up-to-date step recorded, or nullptr when the step must be done (again).
  const Value* Fresh(const std::string& id, const std::string& hash, const std::vector<std::string>& outputs) {
    // Workers call Fresh and Record at the same time, so both take the lock.
    std::lock_guard lock(mutex_);
    auto it = old_.find(id);
    if (it == old_.end() || it->second.first != hash) return nullptr;
    // A matching hash is not enough: an output that someone deleted must be made again although
    // its inputs are the same. The contents of the outputs are not compared.
    for (const auto& o : outputs) {
      if (!engine::files::FileExists(o)) return nullptr;
    }
    // Carries the entry over to this run. Save writes now_ alone, so a step that nobody asked for,
    // such as one of a removed spot, drops out of the record.
    now_[id] = it->second;
    ++kept_;
    // The pointer stays good after the lock is released because std::map does not move its nodes
    // when other threads insert. It relies on no one recording the same id again while the caller
    // still reads it.
    return &now_[id].second;
  }
  // Call this after the outputs are written. A step that fails returns before it gets here, is
  // then missing from now_, and is tried again in the next build.
  void Record(const std::string& id, const std::string& hash, Value info) {
    std::lock_guard lock(mutex_);
    now_[id] = {hash, std::move(info)};
    ++done_;
  }
  // Takes no lock, and neither do Done and Kept, so they are to be called once the worker threads
  // are joined, as BuildCity does.
  engine::Status Save() const {
    Value::Object steps;
    for (const auto& [id, step] : now_) {
      Value::Object s;
      s.emplace_back("hash", Value(step.first));
      s.emplace_back("info", step.second);
      steps.emplace_back(id, Value(std::move(s)));
    }
    Value::Object doc;
    doc.emplace_back("version", Value(kStepsVersion));
    doc.emplace_back("steps", Value(std::move(steps)));
    engine::files::CreateDirectories(fs::path(path_).parent_path().string());
    return engine::files::WriteAllAtomic(path_, Value(std::move(doc)).Dump());
  }
  size_t Done() const { return done_; }
  size_t Kept() const { return kept_; }

 private:
  std::string path_;
  // old_ is what the last run saved and is not changed after the constructor. now_ collects what
  // this run kept or made and is what the next run will see. Each entry is a step id with its hash
  // and info.
  std::map<std::string, std::pair<std::string, Value>> old_, now_;
  std::mutex mutex_;
  size_t done_ = 0, kept_ = 0;
};

// ---- small helpers -------------------------------------------------------------------------------

Value Obj(std::vector<std::pair<std::string, Value>> members) {
  // Keeps the members in the order given, as the object is filled by push_back.
  Value::Object o;
  for (auto& m : members) o.push_back(std::move(m));
  return Value(std::move(o));
}

Value Strings(const std::vector<std::string>& list) {
  Value::Array a;
  for (const auto& s : list) a.emplace_back(s);
  return Value(std::move(a));
}

// The reverse of Strings. A null pointer or a value that is no array gives an empty list, and
// items that are no strings are skipped, so callers can pass the result of Find unchecked.
std::vector<std::string> StringsOf(const Value* v) {
  std::vector<std::string> out;
  if (v && v->IsArray()) {
    for (const Value& s : v->AsArray()) {
      if (s.IsString()) out.push_back(s.AsString());
    }
  }
  return out;
}

// A member that is missing or no number counts as 0, so an info object written without it still
// yields a report.
double NumberOf(const Value& info, const char* member) {
  const Value* v = info.Find(member);
  return v && v->IsNumber() ? v->AsNumber() : 0;
}

std::string Lower(std::string s) {
  // The cast to unsigned char is needed because std::tolower is undefined for negative values,
  // which bytes above 127 become where char is signed.
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// Looks at the signature, not at the file's extension, so a JPEG saved under a .png name is
// treated as what it is.
bool IsPng(const Bytes& b) { return b.size() >= 8 && std::memcmp(b.data(), "\x89PNG\r\n\x1a\n", 8) == 0; }
bool IsJpeg(const Bytes& b) { return b.size() >= 3 && b[0] == 0xFF && b[1] == 0xD8 && b[2] == 0xFF; }

// An empty Mat stands for every failure, whether OpenCV throws or just finds no picture, so
// callers test empty() alone.
cv::Mat Decode(const Bytes& bytes, int flags) {
  try {
    // Wraps the bytes in a one-row Mat without copying them. The constructor wants a non-const
    // pointer, hence the const_cast; imdecode only reads from it.
    return cv::imdecode(cv::Mat(1, static_cast<int>(bytes.size()), CV_8U, const_cast<uint8_t*>(bytes.data())), flags);
  } catch (const cv::Exception&) {
    return {};
  }
}

// The extension picks the format, and params are OpenCV's pairs of a flag and its value, such as
// the JPEG quality.
Bytes Encode(const cv::Mat& picture, const char* ext, std::vector<int> params = {}) {
  std::vector<uint8_t> out;
  cv::imencode(ext, picture, out, params);
  return out;
}

// Shrinks so that the longer side is `side`, and never enlarges. With side 1500, a 3000x1000
// picture has k = 0.5 and comes out as 1500x500.
cv::Mat Fit(const cv::Mat& picture, int side) {
  const int longest = std::max(picture.cols, picture.rows);
  // This returns a Mat that shares its pixels with the argument, so the result must not be drawn
  // into.
  if (longest <= side) return picture;
  const double k = double(side) / longest;
  cv::Mat out;
  // A very thin picture could round to zero pixels, which cv::resize refuses: a side of 1 at k =
  // 0.25 rounds to 0 and is raised to 1.
  const int w = std::max(1, static_cast<int>(std::lround(picture.cols * k)));
  const int h = std::max(1, static_cast<int>(std::lround(picture.rows * k)));
  cv::resize(picture, out, cv::Size(w, h), 0, 0, cv::INTER_AREA);
  return out;
}

// Whether the file at `path` holds exactly these bytes.
bool Holds(const std::string& path, const uint8_t* data, size_t size) {
  // Comparing sizes first spares reading a large file that cannot match.
  if (engine::files::StampOf(path).size != static_cast<int64_t>(size)) return false;
  auto old = engine::files::ReadAll(path);
  // The size is checked again on the bytes just read, since the file may have changed since its
  // stamp was taken. For size 0 the memcmp is skipped, as the pointers may then be null.
  return old && old->size() == size && (size == 0 || std::memcmp(old->data(), data, size) == 0);
}

// An output that comes out as it was is left alone: its modification time, and with it the
// ETag that a static server such as nginx makes of it, stays, so clients are not sent it again.
engine::Status Write(const std::string& path, const Bytes& bytes) {
  if (Holds(path, bytes.data(), bytes.size())) return engine::Status::Ok();
  engine::files::CreateDirectories(fs::path(path).parent_path().string());
  return engine::files::WriteAllAtomic(path, bytes);
}

// The same rule for text such as pages and the manifest: equal bytes leave the file untouched.
engine::Status Write(const std::string& path, const std::string& text) {
  if (Holds(path, reinterpret_cast<const uint8_t*>(text.data()), text.size())) return engine::Status::Ok();
  engine::files::CreateDirectories(fs::path(path).parent_path().string());
  return engine::files::WriteAllAtomic(path, text);
}

// Each pack made here holds a single asset, stored under the name the caller gives. The payload is
// moved in, so callers pass a copy if they still need it.
Bytes Pack(AssetKind kind, const std::string& name, Bytes payload) {
  engine::AssetPackBuilder b;
  b.Add(kind, name, std::move(payload));
  return b.Build();
}

// A thumbnail for the report: 160 pixels wide.
void Thumbnail(const cv::Mat& picture, const std::string& path) {
  if (picture.empty()) return;
  // The width is fixed and the height follows: 640x480 gives k = 0.25 and a thumbnail of 160x120.
  // Pictures narrower than 160 are enlarged.
  const double k = 160.0 / picture.cols;
  cv::Mat small;
  cv::resize(picture, small, cv::Size(160, std::max(1, static_cast<int>(std::lround(picture.rows * k)))), 0, 0,
             cv::INTER_AREA);
  // The status is dropped, so an unwritten thumbnail does not fail its step. The steps list their
  // thumbnails among the outputs they check, so a missing one makes the step run again in the next
  // build.
  Write(path, Encode(small, ".jpg", {cv::IMWRITE_JPEG_QUALITY, 80}));
}

// Runs a program with arguments (no shell) and waits; its output goes to `log` when given.
bool Run(const std::vector<std::string>& args, const std::string& log = "/dev/null") {
  // The pointers borrow from `args`, which must stay unchanged until the spawn returns. The list
  // needs at least the program's name, and exec wants a closing null pointer.
  std::vector<char*> argv;
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The order of the two actions matters: stdout is opened on the log first, then stderr is made a
  // duplicate of it, so both end up in one file. The log's folder must already exist, since the
  // open creates just the file.
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
  pid_t pid;
  // The "p" form looks a bare program name up in PATH. It returns an error number instead of
  // setting errno, so anything but 0 means that no child was started and there is nothing to wait
  // for.
  const int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return false;
  int status = 0;
  if (::waitpid(pid, &status, 0) < 0) return false;
  // Success means a normal exit with code 0. A child ended by a signal counts as a failure.
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// ---- sound: MP3 and FLAC through libsndfile into Ogg Vorbis ----------------------------------------

struct MemoryFile {
  const Bytes* in = nullptr;
  Bytes out;
  sf_count_t pos = 0;
  sf_count_t Size() const { return in ? static_cast<sf_count_t>(in->size()) : static_cast<sf_count_t>(out.size()); }
};

// The lambdas capture nothing, so that they convert to the plain function pointers of the C
// interface. The file they work on arrives as the user pointer `u`, which must be a MemoryFile
// that outlives the sound handle.
SF_VIRTUAL_IO MemoryIo() {
  SF_VIRTUAL_IO io{};
  io.get_filelen = [](void* u) { return static_cast<MemoryFile*>(u)->Size(); };
  io.seek = [](sf_count_t offset, int whence, void* u) {
    auto* f = static_cast<MemoryFile*>(u);
    const sf_count_t base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? f->pos : f->Size();
    // The upper bound grows with the target, so a position past the end is allowed and only
    // negative ones are pulled up to 0. With size 100, a seek to 120 stays 120 and a seek to -5
    // becomes 0.
    f->pos = std::clamp<sf_count_t>(base + offset, 0, std::max<sf_count_t>(f->Size(), base + offset));
    return f->pos;
  };
  io.read = [](void* ptr, sf_count_t count, void* u) {
    auto* f = static_cast<MemoryFile*>(u);
    // Reads what is left at most: with size 100 and pos 90, a request for 20 gives 10. A position
    // past the end makes the difference negative, which is raised to 0 and tells the library that
    // the file is over.
    const sf_count_t n = std::max<sf_count_t>(0, std::min(count, f->Size() - f->pos));
    if (n > 0) std::memcpy(ptr, f->in->data() + f->pos, static_cast<size_t>(n));
    f->pos += n;
    return n;
  };
  io.write = [](const void* ptr, sf_count_t count, void* u) {
    auto* f = static_cast<MemoryFile*>(u);
    // The buffer grows when a write passes its end, and a gap left by an earlier seek is filled
    // with zeros. A write inside the buffer overwrites, so the library can go back and patch what
    // it wrote.
    if (f->pos + count > static_cast<sf_count_t>(f->out.size())) f->out.resize(static_cast<size_t>(f->pos + count));
    std::memcpy(f->out.data() + f->pos, ptr, static_cast<size_t>(count));
    f->pos += count;
    return count;
  };
  io.tell = [](void* u) { return static_cast<MemoryFile*>(u)->pos; };
  return io;
}

// Decodes the whole recording into floats and encodes it again, keeping channel count and sample
// rate. Narration uses it for MP3 and FLAC and then decodes the result once more before packing
// it.
engine::Result<Bytes> ToOggVorbis(const Bytes& input) {
  SF_VIRTUAL_IO io = MemoryIo();
  MemoryFile in;
  in.in = &input;
  // For reading, libsndfile wants the info zeroed and fills it from the file's header.
  SF_INFO info{};
  SNDFILE* reader = sf_open_virtual(&io, SFM_READ, &info, &in);
  // No handle exists yet, so the error text is asked for with a null handle, which gives the
  // reason of the last failed open.
  if (!reader) return engine::Error{sf_strerror(nullptr)};
  // A narration of at most an hour at 48 kHz in stereo: a file may claim any length.
  constexpr sf_count_t kMaxSamples = sf_count_t{48000} * 3600 * 2;
  // The channel test comes first, so the division below cannot be by zero, and dividing the limit
  // avoids a product of frames and channels that might overflow. The limit is 345,600,000 samples
  // in all: 172,800,000 frames in stereo, and twice as many in mono.
  if (info.channels < 1 || info.channels > 8 || info.samplerate < 1 || info.frames <= 0 ||
      info.frames > kMaxSamples / info.channels) {
    sf_close(reader);
    return engine::Error{"no sound in it"};
  }
  std::vector<float> samples(static_cast<size_t>(info.frames) * static_cast<size_t>(info.channels));
  // The header's frame count is a claim. The decoder may deliver fewer frames, so `got` is what
  // counts from here on and the buffer is cut down to it.
  const sf_count_t got = sf_readf_float(reader, samples.data(), info.frames);
  sf_close(reader);
  if (got <= 0) return engine::Error{"no sound in it"};
  samples.resize(static_cast<size_t>(got) * static_cast<size_t>(info.channels));
  MemoryFile out;
  SF_INFO w{};
  w.channels = info.channels;
  w.samplerate = info.samplerate;
  w.format = SF_FORMAT_OGG | SF_FORMAT_VORBIS;
  SNDFILE* writer = sf_open_virtual(&io, SFM_WRITE, &w, &out);
  if (!writer) return engine::Error{std::string("Ogg Vorbis cannot be written: ") + sf_strerror(nullptr)};
  double quality = 0.4;
  // The quality has to be set before the first samples are written. The scale runs from 0 to 1.
  sf_command(writer, SFC_SET_VBR_ENCODING_QUALITY, &quality, sizeof quality);
  sf_writef_float(writer, samples.data(), got);
  // Closing writes out the encoder's last pages, so `out` is complete from here on and must not be
  // taken earlier.
  sf_close(writer);
  return std::move(out.out);
}

// ---- one spot ------------------------------------------------------------------------------------

struct SpotBuild {
  const BuildOptions& o;
  const City& city;
  const Spot& spot;
  StepState& state;
  SpotReport report;
  Problems problems;
  // Input hashes of the Picture and Targets steps, set also when the step is kept. BuildCity folds
  // them into the hashes of the package and the database; they stay empty if an input could not be
  // read.
  std::string pictureHash, targetHash;
  // Part of the hash of spoken narrations, so a changed espeak-ng speaks the texts again.
  std::string espeakTag;

  std::string Out(const std::string& rel) const { return (fs::path(o.out) / rel).string(); }

  // Reports a failure under the name the city gives the file, so the caller just returns when this
  // is false.
  bool Read(const std::string& file, Bytes& bytes) {
    auto b = engine::files::ReadAll(city.Path(file));
    if (!b) {
      problems.Add(file, "cannot be read (" + b.error() + ")", "check that the file is there and readable");
      return false;
    }
    bytes = std::move(*b);
    return true;
  }

  // Warnings are stored in the step's info, so a kept step repeats them in each report although
  // nothing was made.
  void Warnings(const Value& info) {
    for (auto& w : StringsOf(info.Find("warnings"))) report.warnings.push_back(w);
  }

  // Makes the sprite pack and the report's thumbnail of the spot's picture. The size limit is
  // hashed with the bytes, so another limit makes the pack again.
  void Picture() {
    Bytes bytes;
    if (!Read(spot.picture, bytes)) return;
    const std::string id = "picture:" + spot.key;
    const std::string pack = Out(kAssets + std::string("image/") + spot.key + "_image.kq");
    const std::string thumb = Out("report/" + spot.key + "-picture.jpg");
    pictureHash = Hasher().Add(bytes).Add(double(o.pictureSide)).Hex();
    const Value* info = state.Fresh(id, pictureHash, {pack, thumb});
    // Declared outside the block because `info` points to it after a fresh build and is read below
    // the block.
    Value made;
    if (!info) {
      const cv::Mat picture = Decode(bytes, cv::IMREAD_COLOR);
      if (picture.empty()) {
        problems.Add(spot.picture, "cannot be read as a picture", "save the spot's picture as PNG or JPEG");
        return;
      }
      std::vector<std::string> warnings;
      Bytes png = bytes;
      const cv::Mat fitted = Fit(picture, o.pictureSide);
      if (fitted.cols != picture.cols) {
        warnings.push_back("picture scaled from " + std::to_string(picture.cols) + "x" + std::to_string(picture.rows) +
                           " to " + std::to_string(fitted.cols) + "x" + std::to_string(fitted.rows));
      }
      // A PNG of a size a phone shows goes into the pack as it is; anything else is made one.
      if (!IsPng(bytes) || fitted.cols != picture.cols || !engine::DecodePng(png.data(), png.size(), "check")) {
        // The colour decode above drops transparency, so the file is decoded once more unchanged.
        // With four channels that version is fitted and stored; otherwise the three-channel
        // picture already at hand is used.
        png = Encode(Decode(bytes, cv::IMREAD_UNCHANGED).channels() == 4
                         ? Fit(Decode(bytes, cv::IMREAD_UNCHANGED), o.pictureSide)
                         : fitted,
                     ".png");
      }
      if (auto st = Write(pack, Pack(AssetKind::Sprite, spot.key + "_image", std::move(png))); !st) {
        problems.Add(pack, st.error(), "check that the output folder can be written");
        return;
      }
      Thumbnail(picture, thumb);
      made = Obj({{"width", Value(fitted.cols)},
                  {"height", Value(fitted.rows)},
                  {"bytes", Value(double(fs::file_size(pack)))},
                  {"warnings", Strings(warnings)}});
      // Reached after the pack was written, so a failed write leaves no record and the step is
      // tried again.
      state.Record(id, pictureHash, made);
      info = &made;
    }
    report.pictureWidth = int(NumberOf(*info, "width"));
    report.pictureHeight = int(NumberOf(*info, "height"));
    report.bytes["image"] = size_t(NumberOf(*info, "bytes"));
    Warnings(*info);
  }

  // The text goes into its pack byte for byte. The hash covers the text alone, as the spot's key
  // is already in the step's id.
  void Text() {
    const std::string id = "text:" + spot.key;
    const std::string pack = Out(kAssets + std::string("text/") + spot.key + ".kq");
    const std::string hash = Hasher().Add(spot.text).Hex();
    if (const Value* info = state.Fresh(id, hash, {pack})) {
      report.bytes["text"] = size_t(NumberOf(*info, "bytes"));
      return;
    }
    const Bytes bytes = Pack(AssetKind::Text, spot.key, Bytes(spot.text.begin(), spot.text.end()));
    if (auto st = Write(pack, bytes); !st)
      return problems.Add(pack, st.error(), "check that the output folder can be written");
    report.bytes["text"] = bytes.size();
    state.Record(id, hash, Obj({{"bytes", Value(double(bytes.size()))}}));
  }

  // Packs either a recording or speech made by espeak-ng. Both ways lead through the same decoding
  // check, so what is packed has been decoded by DecodeSound.
  void Narration() {
    const std::string id = "narration:" + spot.key;
    const std::string pack = Out(kAssets + std::string("audio/") + spot.key + ".kq");
    Bytes bytes;
    // Without a speech text of its own the spot's name is spoken first, then the text; the full
    // stop between them makes the name a sentence of its own.
    const std::string said = spot.speech.empty() ? spot.name + "。" + spot.text : spot.speech;
    Hasher h;
    if (!spot.narration.empty()) {
      if (!Read(spot.narration, bytes)) return;
      // The leading "file" or "speech" keeps the two kinds of input apart. The extension is hashed
      // as well because it decides below whether the bytes are taken over or converted.
      h.Add("file").Add(Lower(fs::path(spot.narration).extension().string())).Add(bytes);
    } else {
      // Checked before the record is asked, so a spot without a recording needs espeak-ng even
      // when its pack from an earlier build is still there.
      if (o.espeak.empty()) {
        problems.Add(kCityFile,
                     "the spot \"" + spot.key + "\" has no narration and no espeak-ng is there to speak its text",
                     "give the spot a recording (\"narration\"), or install espeak-ng");
        return;
      }
      // All that shapes the speech: the words, the voice and the program. The speed is fixed in
      // the call below, so a change there needs a new kStepsVersion to take effect on texts
      // already spoken.
      h.Add("speech").Add(said).Add(city.voice).Add(espeakTag);
    }
    const std::string hash = h.Hex();
    const Value* info = state.Fresh(id, hash, {pack});
    Value made;
    if (!info) {
      Bytes payload;
      std::vector<std::string> warnings;
      const std::string file = spot.narration.empty() ? std::string(kCityFile) : spot.narration;
      const std::string fix =
          "give a WAV, Ogg Vorbis, MP3 or FLAC recording, or leave \"narration\" out to have the text spoken";
      if (spot.narration.empty()) {
        const std::string wav = Out(".kqcity/speech/" + spot.key + ".wav");
        engine::files::CreateDirectories(fs::path(wav).parent_path().string());
        // The text is one argument and no shell is involved, so quotes or blanks in it need no
        // escaping. espeak-ng writes the WAV file named after -w, which is then read back as the
        // payload.
        if (!Run({o.espeak, "-v", city.voice, "-s", "165", "-w", wav, said})) {
          problems.Add(kCityFile, "espeak-ng could not speak the text of \"" + spot.key + "\"",
                       "give the spot a recording");
          return;
        }
        auto spoken = engine::files::ReadAll(wav);
        if (!spoken) return problems.Add(wav, spoken.error(), "check the output folder");
        payload = std::move(*spoken);
      } else {
        const std::string ext = Lower(fs::path(spot.narration).extension().string());
        // These two kinds go into the pack as they are; MP3 and FLAC are turned into Ogg Vorbis
        // first.
        if (ext == ".wav" || ext == ".ogg") {
          payload = bytes;
        } else if (ext == ".mp3" || ext == ".flac") {
          auto ogg = ToOggVorbis(bytes);
          if (!ogg) return problems.Add(file, "the narration does not decode (" + ogg.error() + ")", fix);
          payload = std::move(*ogg);
        } else {
          return problems.Add(file, "a narration of an unknown kind (" + ext + ")", fix);
        }
      }
      // Decodes the payload whatever its source, to refuse a broken one and to learn its length.
      // It has to come before the payload is moved into the pack.
      auto clip = engine::DecodeSound(payload.data(), payload.size(), spot.key);
      if (!clip) return problems.Add(file, "the narration does not decode (" + clip.error() + ")", fix);
      if ((*clip)->Length() < 0.2f) warnings.push_back("the narration is shorter than 0.2 s");
      const Bytes packed = Pack(AssetKind::AudioClip, spot.key, std::move(payload));
      if (auto st = Write(pack, packed); !st)
        return problems.Add(pack, st.error(), "check that the output folder can be written");
      made = Obj({{"seconds", Value(double((*clip)->Length()))},
                  {"bytes", Value(double(packed.size()))},
                  {"spoken", Value(spot.narration.empty())},
                  {"warnings", Strings(warnings)}});
      state.Record(id, hash, made);
      info = &made;
    }
    report.narrationSeconds = NumberOf(*info, "seconds");
    report.bytes["audio"] = size_t(NumberOf(*info, "bytes"));
    // NumberOf reads numbers only, so the flag is looked up by hand. A missing one counts as not
    // spoken.
    const Value* spoken = info->Find("spoken");
    report.spoken = spoken && spoken->IsBool() && spoken->AsBool();
    Warnings(*info);
  }

  // Turns a glTF model into a pack, or wraps a finished JSON template, then checks the written
  // pack and deletes it if the check fails.
  void Model() {
    Bytes bytes;
    if (!Read(spot.model, bytes)) return;
    const std::string id = "model:" + spot.key;
    const std::string pack = Out(kAssets + std::string("mould/") + spot.key + ".kq");
    const std::string ext = Lower(fs::path(spot.model).extension().string());
    Hasher h;
    // The model pack's form is part of what the pack depends on: a builder that writes another
    // form (version 2: binary meshes and pictures) makes the pack again.
    h.Add(ext).Add(bytes).Add(spot.modelSize).Add(std::string("model pack 2"));
    // A glTF file can refer to buffers and pictures beside it. Their bytes are hashed too, so a
    // change in one of them alone makes the pack again. One that cannot be read counts as empty.
    for (const auto& extra : GltfExternalFiles(city.Path(spot.model))) {
      auto b = engine::files::ReadAll(extra);
      h.Add(extra).Add(b ? *b : Bytes());
    }
    const std::string hash = h.Hex();
    const Value* info = state.Fresh(id, hash, {pack});
    Value made;
    if (!info) {
      std::string json;
      Bytes packed;
      std::vector<std::string> warnings;
      // Stays 0 for a JSON template, whose triangles are not counted.
      size_t triangles = 0;
      if (ext == ".gltf" || ext == ".glb") {
        auto model = ConvertGltf(city.Path(spot.model), spot.key, spot.modelSize);
        if (!model) {
          return problems.Add(spot.model, model.error(),
                              "export the model as glTF 2.0 (.gltf or .glb) with a scene that holds its meshes");
        }
        packed = ModelPack(*model, spot.key);
        triangles = model->triangles;
        warnings = model->warnings;
      } else if (ext == ".json") {
        // Parsed just to see that it is a JSON object. The pack gets the original bytes, not a new
        // dump of the parsed value.
        auto doc = Value::ParseJson(std::string(bytes.begin(), bytes.end()), spot.model);
        if (!doc || !doc->IsObject()) {
          return problems.Add(spot.model,
                              "not a model template (" + (doc ? std::string("not an object") : doc.error()) + ")",
                              "give a glTF 2.0 model (.gltf or .glb), or a model template of the packs");
        }
        json.assign(bytes.begin(), bytes.end());
      } else {
        return problems.Add(spot.model, "a model of an unknown kind (" + ext + ")",
                            "give a glTF 2.0 model (.gltf or .glb)");
      }
      // The glTF branch has already filled `packed`. It is still empty for a template, which is
      // packed from its text here.
      if (packed.empty()) packed = Pack(AssetKind::ModelTemplate, spot.key, Bytes(json.begin(), json.end()));
      if (auto st = Write(pack, packed); !st)
        return problems.Add(pack, st.error(), "check that the output folder can be written");
      // The check reads the pack from disk, so it comes after the write. A refused pack is removed
      // again, so it is not left in the server layout, and the step stays unrecorded.
      if (auto verified = kqpack::VerifyPack(pack); !verified) {
        engine::files::Remove(pack);
        return problems.Add(spot.model, "the model does not serve as the app takes it (" + verified.error() + ")",
                            "give a glTF 2.0 model, or a template of only the model's component types");
      }
      made = Obj({{"triangles", Value(double(triangles))},
                  {"bytes", Value(double(packed.size()))},
                  {"warnings", Strings(warnings)}});
      state.Record(id, hash, made);
      info = &made;
    }
    report.triangles = size_t(NumberOf(*info, "triangles"));
    report.bytes["mould"] = size_t(NumberOf(*info, "bytes"));
    Warnings(*info);
  }

  // The spot's target photos: rated, each a database entry of its own (the first named by the
  // key, further ones key@2, key@3 ...), kept apart until the city's database is put together.
  void Targets() {
    const std::string id = "targets:" + spot.key;
    const std::string db = Out(".kqcity/targets/" + spot.key + ".kqtdb");
    Hasher h;
    // The threshold is part of the hash, so raising it rates photos again that passed before.
    h.Add(double(o.minScore));
    // A spot's entries are made again when the builder makes other features or the database
    // another layout.
    h.Add(double(engine::kTargetBuilderRevision)).Add(double(engine::TargetDatabase::kVersion));
    std::vector<Bytes> photos;
    std::vector<std::string> outputs = {db, Out("report/" + spot.key + "-target.jpg")};
    // Reads all photos up front, because the hash needs them before the record can be asked. Their
    // order counts too, as EntryName takes each entry's name from its index.
    for (size_t i = 0; i < spot.targets.size(); ++i) {
      Bytes b;
      if (!Read(spot.targets[i].file, b)) return;
      h.Add(b).Add(spot.targets[i].width);
      photos.push_back(std::move(b));
      outputs.push_back(Out("targets/" + EntryName(i) + ".png"));
    }
    targetHash = h.Hex();
    const Value* info = state.Fresh(id, targetHash, outputs);
    Value made;
    if (!info) {
      engine::TargetDatabase entries;
      // One above the scale of 100, so the first photo that passes always sets it.
      int lowest = 101;
      std::vector<std::string> reasons;
      // A bad photo sets this and the loop goes on, so one build names every bad photo of the
      // spot. After the loop it stops the step before anything is saved or recorded.
      bool failed = false;
      for (size_t i = 0; i < photos.size(); ++i) {
        const std::string& file = spot.targets[i].file;
        // Grey as the picture file's decoder makes it (kqtarget reads it so too).
        const cv::Mat grey = Decode(photos[i], cv::IMREAD_GRAYSCALE);
        if (grey.empty()) {
          problems.Add(file, "cannot be read as a picture", "save the target photo as PNG or JPEG");
          failed = true;
          continue;
        }
        const engine::TrackabilityReport rating = engine::RateTrackability(grey);
        if (rating.score < o.minScore) {
          std::string why;
          // Joins the reasons with "; " between them, none before the first.
          for (const auto& r : rating.reasons) why += (why.empty() ? "" : "; ") + r;
          problems.Add(file,
                       "the target photo scores " + std::to_string(rating.score) + "/100, below the threshold of " +
                           std::to_string(o.minScore) + " (" + why + ")",
                       "print a board with fine detail and strong contrast all over it (no large plain areas, no "
                       "repeated pattern), and photograph it straight on");
          failed = true;
          continue;
        }
        // The spot reports its weakest photo with that photo's reasons: of the scores 88, 79 and
        // 93 the report shows 79.
        if (rating.score < lowest) {
          lowest = rating.score;
          reasons = rating.reasons;
        }
        auto entry = engine::BuildTarget(EntryName(i), grey, spot.targets[i].width);
        if (!entry) {
          problems.Add(file, entry.error(), "give a larger photo of the board");
          failed = true;
          continue;
        }
        if (auto st = entries.Add(std::move(*entry)); !st) {
          problems.Add(file, st.error(), "give every target photo of a spot once");
          failed = true;
          continue;
        }
        // The picture as the footage and the checks of the city see it.
        const std::string copy = Out("targets/" + EntryName(i) + ".png");
        // The colour version is needed to write a photo that is not PNG, and for the thumbnail of
        // the first photo. A later PNG needs neither, so its decoding is skipped.
        const cv::Mat colour = IsPng(photos[i]) && i != 0 ? cv::Mat() : Decode(photos[i], cv::IMREAD_COLOR);
        // A PNG is copied byte for byte; other kinds are encoded as PNG, since the copy's name
        // ends in .png.
        Write(copy, IsPng(photos[i]) ? photos[i] : Encode(colour, ".png"));
        if (i == 0) Thumbnail(colour, Out("report/" + spot.key + "-target.jpg"));
      }
      if (failed) return;
      engine::files::CreateDirectories(fs::path(db).parent_path().string());
      if (auto st = entries.Save(db); !st)
        return problems.Add(db, st.error(), "check that the output folder can be written");
      made = Obj({{"score", Value(lowest)}, {"reasons", Strings(reasons)}});
      state.Record(id, targetHash, made);
      info = &made;
    }
    report.score = int(NumberOf(*info, "score"));
    report.reasons = StringsOf(info->Find("reasons"));
  }

  // Index 0 gives "gate", index 1 "gate@2", index 2 "gate@3". RemoveStale cuts names at the "@" to
  // find the key again, so both must change together.
  std::string EntryName(size_t i) const { return i == 0 ? spot.key : spot.key + "@" + std::to_string(i + 1); }
};

// A tour folder: the panorama, scaled to what a phone's viewer takes (2:1, at most the
// panorama width), and its page.
struct TourResult {
  int width = 0, height = 0;
  size_t bytes = 0;
  std::vector<std::string> warnings;
};

// Serves a spot's own panorama, with the key as folder, as well as the city's further tours.
// Folder names must differ among all of them, since the folder names both the step and the output
// directory. False means that a problem was added and `result` was not filled.
bool BuildTour(const BuildOptions& o, const City& city, StepState& state, const std::string& folder,
               const std::string& title, const std::string& panorama, Problems& problems, TourResult& result) {
  auto bytes = engine::files::ReadAll(city.Path(panorama));
  if (!bytes) {
    problems.Add(panorama, "cannot be read (" + bytes.error() + ")", "check that the file is there and readable");
    return false;
  }
  const std::string id = "tour:" + folder;
  const std::string dir = (fs::path(o.out) / "server/pano" / folder).string();
  const std::string jpg = dir + "/panorama.jpg", page = dir + "/tour.html";
  // The page's template is not part of this hash. When PanoramaPage makes another page from the
  // same title and folder, kStepsVersion has to be raised for existing tours to get it.
  const std::string hash = Hasher().Add(*bytes).Add(title).Add(double(o.panoramaWidth)).Hex();
  const Value* info = state.Fresh(id, hash, {jpg, page});
  Value made;
  if (!info) {
    const cv::Mat picture = Decode(*bytes, cv::IMREAD_COLOR);
    if (picture.empty()) {
      problems.Add(panorama, "cannot be read as a picture", "save the panorama as an equirectangular JPEG or PNG");
      return false;
    }
    std::vector<std::string> warnings;
    // Allows two pixels of rounding: 4001x2000 differs by 1 and passes, 4000x1990 differs by 20
    // and gets the warning.
    const bool twoToOne = std::abs(picture.cols - 2 * picture.rows) <= 2;
    if (!twoToOne) {
      warnings.push_back("the panorama is " + std::to_string(picture.cols) + "x" + std::to_string(picture.rows) +
                         ", not 2:1 as an equirectangular picture is: stretched");
    }
    // Clearing the lowest bit makes the width even, so that half of it is an exact height: 3001
    // becomes 3000, for a picture of 3000x1500. Widths under 64 are raised to 64.
    int width = std::min(picture.cols, o.panoramaWidth) & ~1;
    width = std::max(width, 64);
    Bytes out;
    // A JPEG that is exactly 2:1 and not too wide is taken over unchanged, which spares it a
    // second lossy compression.
    if (IsJpeg(*bytes) && twoToOne && picture.cols <= o.panoramaWidth && picture.cols == 2 * picture.rows) {
      out = *bytes;  // already what the viewer takes
      // Undoes the minimum of 64 above, as the picture keeps its own width here.
      width = picture.cols;
    } else {
      // Sizes to exactly 2:1, so a picture of other proportions is stretched. Area averaging suits
      // shrinking; linear is used when the width stays or grows.
      cv::Mat scaled;
      cv::resize(picture, scaled, cv::Size(width, width / 2), 0, 0,
                 width < picture.cols ? cv::INTER_AREA : cv::INTER_LINEAR);
      out = Encode(scaled, ".jpg", {cv::IMWRITE_JPEG_QUALITY, 88});
      if (picture.cols > o.panoramaWidth) {
        warnings.push_back("the panorama was scaled from " + std::to_string(picture.cols) + " to " +
                           std::to_string(width) + " pixels wide");
      }
    }
    if (auto st = Write(jpg, out); !st) {
      problems.Add(jpg, st.error(), "check that the output folder can be written");
      return false;
    }
    Write(page, democity::PanoramaPage(title, folder));
    Thumbnail(picture, (fs::path(o.out) / "report" / (folder + "-panorama.jpg")).string());
    made = Obj({{"width", Value(width)},
                {"height", Value(width / 2)},
                {"bytes", Value(double(out.size()))},
                {"warnings", Strings(warnings)}});
    state.Record(id, hash, made);
    info = &made;
  }
  result.width = int(NumberOf(*info, "width"));
  result.height = int(NumberOf(*info, "height"));
  result.bytes = size_t(NumberOf(*info, "bytes"));
  result.warnings = StringsOf(info->Find("warnings"));
  return true;
}

// Copies `files` (source, name) into `dir` when their bytes changed; removes what else is there.
bool Mirror(const std::vector<std::pair<std::string, std::string>>& files, const std::string& dir, StepState& state,
            const std::string& id, Problems& problems) {
  Hasher h;
  std::vector<Bytes> contents;
  std::vector<std::string> outputs;
  // All sources are read before anything is written, so a missing one leaves the folder as it was.
  for (const auto& [from, name] : files) {
    auto b = engine::files::ReadAll(from);
    if (!b) {
      problems.Add(from, "cannot be read (" + b.error() + ")", "check that the file is there");
      return false;
    }
    h.Add(name).Add(*b);
    contents.push_back(std::move(*b));
    outputs.push_back(dir + "/" + name);
  }
  const std::string hash = h.Hex();
  if (state.Fresh(id, hash, outputs)) return true;
  std::error_code ec;
  std::set<std::string> keep;
  for (size_t i = 0; i < files.size(); ++i) {
    keep.insert(files[i].second);
    if (auto st = Write(dir + "/" + files[i].second, contents[i]); !st) {
      problems.Add(dir, st.error(), "check that the output folder can be written");
      return false;
    }
  }
  // Regular files that are not in the list are deleted, subfolders stay. It runs when the step is
  // done again, not when it is kept, so nothing else may store files in such a folder.
  for (const auto& e : fs::directory_iterator(dir, ec)) {
    if (e.is_regular_file() && !keep.count(e.path().filename().string())) fs::remove(e.path(), ec);
  }
  state.Record(id, hash, Value(Value::Object{}));
  return true;
}

// Files of a folder (not its subfolders) with one of `extensions`, sorted.
std::vector<std::pair<std::string, std::string>> FilesOf(const std::string& dir,
                                                         const std::set<std::string>& extensions) {
  std::vector<std::pair<std::string, std::string>> out;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(dir, ec)) {
    if (e.is_regular_file() && extensions.count(Lower(e.path().extension().string()))) {
      out.emplace_back(e.path().string(), e.path().filename().string());
    }
  }
  // A directory is listed in no fixed order, while Mirror's hash depends on the order. Without the
  // sort the step could run again for no reason. A folder that cannot be opened gives an empty
  // list.
  std::sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a.second < b.second; });
  return out;
}

// Removes what an earlier build made for spots or tours the city no longer has.
void RemoveStale(const std::string& out, const City& city) {
  std::set<std::string> keys, folders;
  for (const Spot& s : city.spots) keys.insert(s.key), folders.insert(s.key);
  for (const Tour& t : city.tours) folders.insert(t.folder);
  // The viewer's shared files live beside the tour folders and belong to no spot or tour.
  folders.insert("lib");
  std::error_code ec;
  for (const char* kind : {"image", "text", "audio", "mould"}) {
    for (const auto& e : fs::directory_iterator(fs::path(out) / kAssets / kind, ec)) {
      std::string stem = e.path().stem().string();
      // Picture packs carry a suffix that the keys lack: "gate_image" is 10 characters long and is
      // cut to "gate". A stem must be longer than the suffix itself, so that a key remains.
      if (std::string(kind) == "image" && stem.size() > 6 && stem.ends_with("_image")) stem.resize(stem.size() - 6);
      if (!keys.count(stem)) fs::remove(e.path(), ec);
    }
  }
  for (const auto& e : fs::directory_iterator(fs::path(out) / "server/pano", ec)) {
    if (e.is_directory() && !folders.count(e.path().filename().string())) fs::remove_all(e.path(), ec);
  }
  for (const auto& e : fs::directory_iterator(fs::path(out) / "targets", ec)) {
    std::string stem = e.path().stem().string();
    // "gate@2" becomes "gate", so all photos of a spot stand or fall with its key. Without an "@"
    // find gives npos and the whole stem is kept.
    stem = stem.substr(0, stem.find('@'));
    if (!keys.count(stem)) fs::remove(e.path(), ec);
  }
}

// Size and modification time stand in for the program's version, so it need not be run to ask. A
// name that stat does not find as a path, such as a bare command, is tagged by the name alone.
std::string EspeakTag(const std::string& espeak) {
  if (espeak.empty()) return "none";
  struct stat st {};
  std::string path = espeak;
  if (::stat(path.c_str(), &st) != 0) return espeak;
  return espeak + ":" + std::to_string(st.st_size) + ":" + std::to_string(st.st_mtime);
}

// OUT/server/manifest.json: every file of the server layout with its size and content hash (the
// asset server's ETag of it), and a version that changes when any of them does.
void WriteManifest(const std::string& out, Problems& problems) {
  const fs::path server = fs::path(out) / "server";
  std::vector<std::pair<std::string, fs::path>> found;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(server, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec)) {
    if (!it->is_regular_file(ec)) continue;
    const std::string rel = it->path().lexically_relative(server).generic_string();
    // The manifest itself, and a writer's temporary files, are no part of the layout.
    if (rel == kManifest || it->path().filename().string().find(".tmp-") != std::string::npos) continue;
    found.emplace_back(rel, it->path());
  }
  // Sorted by relative path, so the same files give the same version in whatever order the
  // directory is walked.
  std::sort(found.begin(), found.end());
  Value::Object files;
  std::string all;
  for (const auto& [rel, path] : found) {
    auto bytes = engine::files::ReadAll(path.string());
    if (!bytes) {
      problems.Add(path.string(), bytes.error(), "check that the output folder can be read");
      return;
    }
    const std::string hash = engine::ContentHash(bytes->data(), bytes->size());
    // One line of path and hash per file. The version is the hash of all these lines, so adding,
    // removing, renaming or changing a file gives another version.
    all += rel + " " + hash + "\n";
    files.emplace_back(
        rel, Value(Value::Object{{"bytes", Value(static_cast<double>(bytes->size()))}, {"hash", Value(hash)}}));
  }
  Value manifest(Value::Object{{"format", Value(1)},
                               {"hash", Value("fnv1a64")},
                               {"version", Value(engine::ContentHash(all))},
                               {"files", Value(std::move(files))}});
  const std::string path = (server / kManifest).string();
  // Write leaves the file alone when it holds the same bytes, so an unchanged layout keeps its
  // manifest's modification time.
  if (auto st = Write(path, manifest.Dump() + "\n"); !st)
    problems.Add(path, st.error(), "check that the output folder can be written");
}

}  // namespace

// Problems are collected in the report instead of ending the build at the first one, so the caller
// must look at report.problems to know whether the output is complete.
BuildReport BuildCity(const BuildOptions& o) {
  const auto start = std::chrono::steady_clock::now();
  BuildReport report;
  auto city = ReadCity(o.cityDir, report.problems);
  // Returns before the step record is opened or saved, so a mistake in the city's description does
  // not cost the memory of earlier builds.
  if (!city || !report.problems.Empty()) return report;
  report.city = city->name;
  engine::files::CreateDirectories(o.out);
  StepState state((fs::path(o.out) / ".kqcity/state.json").string());
  const std::string espeakTag = EspeakTag(o.espeak);

  // The spots, side by side.
  std::vector<std::unique_ptr<SpotBuild>> spots;
  for (const Spot& s : city->spots) {
    // Each SpotBuild holds references to the options, the city, its spot and the state, so none of
    // these may move or go away before the spots are done with.
    spots.push_back(std::make_unique<SpotBuild>(SpotBuild{o, *city, s, state, {}, {}, {}, {}, espeakTag}));
    spots.back()->report.key = s.key;
    spots.back()->report.name = s.name;
  }
  std::vector<TourResult> tours(city->tours.size());
  // One slot per tour, so workers write to separate elements and need no lock.
  std::vector<Problems> tourProblems(city->tours.size());
  std::atomic<size_t> next{0};
  const size_t work = spots.size() + tours.size();
  // Takes indices from the shared counter until they run out; the atomic increment gives each
  // index to one worker. Spots come first, then tours: with 3 spots and 2 tours, index 4 is tour
  // 1.
  auto worker = [&] {
    for (size_t i = next++; i < work; i = next++) {
      if (i < spots.size()) {
        SpotBuild& b = *spots[i];
        // Each step returns on its own trouble and the next one still runs, so one build shows all
        // problems of a spot.
        b.Targets();
        b.Picture();
        b.Text();
        b.Narration();
        b.Model();
        TourResult t;
        if (BuildTour(o, *city, state, b.spot.key, b.spot.name, b.spot.panorama, b.problems, t)) {
          b.report.panoramaWidth = t.width;
          b.report.panoramaHeight = t.height;
          b.report.bytes["panorama"] = t.bytes;
          for (auto& w : t.warnings) b.report.warnings.push_back(w);
        }
      } else {
        const size_t k = i - spots.size();
        const Tour& t = city->tours[k];
        BuildTour(o, *city, state, t.folder, t.title, t.panorama, tourProblems[k], tours[k]);
      }
    }
  };
  std::vector<std::thread> threads;
  // The calling thread works as well, so 4 jobs start 3 threads, and 1 or fewer start none.
  for (int t = 1; t < std::max(1, o.jobs); ++t) threads.emplace_back(worker);
  worker();
  // After the joins the results can be read without locks, and everything below runs on this
  // thread alone.
  for (auto& t : threads) t.join();
  // Appended in the order of the city's spots and tours, so the list reads the same however the
  // threads ran.
  for (auto& s : spots) report.problems.Append(s->problems);
  for (auto& p : tourProblems) report.problems.Append(p);

  // What the city shares: the viewer, the AR scene and its catalogue, the app's look.
  Mirror({{o.three, "three.min.js"},
          {(fs::path(o.viewer) / "pano.js").string(), "pano.js"},
          {(fs::path(o.viewer) / "pano.css").string(), "pano.css"},
          {(fs::path(o.viewer) / "warm.html").string(), "warm.html"},
          {(fs::path(o.viewer) / "warm.js").string(), "warm.js"},
          {(fs::path(o.viewer) / "icon.svg").string(), "icon.svg"}},
         (fs::path(o.out) / "server/pano/lib").string(), state, "viewer", report.problems);
  // A look given by the city replaces the one from the options. With neither, the step is left
  // out.
  const std::string ui = city->ui.empty() ? o.ui : city->Path(city->ui);
  if (!ui.empty())
    Mirror(FilesOf(ui, {".png", ".wav", ".ogg"}), (fs::path(o.out) / "ui").string(), state, "ui", report.problems);
  {
    const std::string scenes = (fs::path(o.out) / "scenes").string();
    Hasher h;
    // The scene depends here on the city's name, the spots' keys and names in order, and the
    // script itself, so editing a spot's text does not run the script again.
    h.Add(city->name);
    for (const Spot& s : city->spots) h.Add(s.key).Add(s.name);
    auto script = engine::files::ReadAll(o.sceneScript);
    h.Add(script ? *script : Bytes());
    const std::string hash = h.Hex();
    const std::string scene = scenes + "/Scene/main_2018.json", catalogue = scenes + "/catalogue.json";
    if (!state.Fresh("scene", hash, {scene, catalogue})) {
      const std::string log = (fs::path(o.out) / ".kqcity/scene.log").string();
      // The child's output is opened by the spawn itself, which does not create folders.
      engine::files::CreateDirectories(fs::path(log).parent_path().string());
      if (!Run({o.python, o.sceneScript, "--spots", (fs::path(o.cityDir) / kCityFile).string(), "--out", scenes},
               log)) {
        // The script's own output becomes part of the problem's text, so its error message reaches
        // the report.
        auto said = engine::files::ReadAll(log);
        report.problems.Add(o.sceneScript,
                            "the AR scene was not written (" +
                                (said ? std::string(said->begin(), said->end()) : std::string("?")) + ")",
                            "check that python3 runs the script");
      } else {
        state.Record("scene", hash, Value(Value::Object{}));
      }
    }
    if (!o.appScenes.empty()) {
      auto own = FilesOf(o.appScenes, {".json"});
      // The city's script writes its own catalogue.json into the same folder, and a copy from here
      // would overwrite it.
      own.erase(std::remove_if(own.begin(), own.end(), [](const auto& f) { return f.second == "catalogue.json"; }),
                own.end());
      // The app's own scenes beside the city's: the folder keeps catalogue.json and Scene/.
      Hasher sh;
      std::vector<std::string> outputs;
      // Written file by file and not through Mirror, which would delete the city's catalogue.json
      // as a file not in its list.
      for (const auto& [from, name] : own) {
        auto b = engine::files::ReadAll(from);
        sh.Add(name).Add(b ? *b : Bytes());
        outputs.push_back(scenes + "/" + name);
      }
      if (!state.Fresh("app-scenes", sh.Hex(), outputs)) {
        for (const auto& [from, name] : own) {
          if (auto b = engine::files::ReadAll(from)) Write(scenes + "/" + name, *b);
        }
        state.Record("app-scenes", sh.Hex(), Value(Value::Object{}));
      }
    }
  }

  // The parts below are put together from all spots, so they need every spot's hash and stored
  // entries. After any problem they are left as the last good build made them.
  if (report.problems.Empty()) {
    // The target database, in the spots' order, and the application package of the pictures.
    Hasher th, ph;
    // The hashes already computed by the spots' steps stand for their contents, so no photo or
    // picture has to be read again to see whether these two are up to date.
    for (const auto& s : spots) th.Add(s->targetHash), ph.Add(s->pictureHash);
    const std::string db = (fs::path(o.out) / "targets.kqtdb").string();
    if (!state.Fresh("database", th.Hex(), {db})) {
      engine::TargetDatabase all;
      for (const auto& s : spots) {
        // Reads the entries that the Targets step stored, made in this build or an earlier one, so
        // unchanged spots need no new features.
        auto one =
            engine::TargetDatabase::Load((fs::path(o.out) / ".kqcity/targets" / (s->spot.key + ".kqtdb")).string());
        if (!one) {
          report.problems.Add(db, one.error(), "build again");
          break;
        }
        if (auto st = all.Add(*one); !st) report.problems.Add(db, st.error(), "give every target a name of its own");
      }
      // Checked again, because a spot that failed to load or to add must not lead to a saved
      // database that lacks it.
      if (report.problems.Empty()) {
        if (auto st = all.Save(db); !st) {
          report.problems.Add(db, st.error(), "check that the output folder can be written");
        } else {
          state.Record("database", th.Hex(), Value(Value::Object{}));
        }
      }
    }
    const std::string package = (fs::path(o.out) / "guide-package.zip").string();
    if (!state.Fresh("package", ph.Hex(), {package})) {
      std::vector<kqpack::PackageEntry> entries;
      for (const auto& s : spots) {
        const std::string file = s->spot.key + "_image.kq";
        auto b = engine::files::ReadAll((fs::path(o.out) / kAssets / "image" / file).string());
        if (b) entries.push_back({"assets/kq/" + file, std::move(*b)});
      }
      if (auto st = kqpack::WritePackage(package, entries); !st) {
        report.problems.Add(package, st.error(), "check that the output folder can be written");
      } else {
        state.Record("package", ph.Hex(), Value(Value::Object{}));
      }
    }
    // Comes before the manifest, which would otherwise list files that are about to go.
    RemoveStale(o.out, *city);
  }
  // Asked once more because the database and the package may have added problems since the last
  // check.
  if (report.problems.Empty()) WriteManifest(o.out, report.problems);
  // Moves the reports out, so the SpotBuild objects must not be asked for them after this.
  for (auto& s : spots) report.spots.push_back(std::move(s->report));
  // Saved even when there were problems, so the steps that went well are kept next time. Steps
  // that failed or were not reached are missing from the record and run again.
  if (auto st = state.Save(); !st)
    report.problems.Add(o.out, st.error(), "check that the output folder can be written");
  report.stepsDone = state.Done();
  report.stepsKept = state.Kept();
  report.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  return report;
}

namespace {

// One decimal below 10 KB and from 1 MB on, whole kilobytes between: 1536 gives "1.5 KB", 20480
// gives "20 KB" and 3145728 gives "3.0 MB".
std::string Kb(size_t bytes) {
  char buf[32];
  if (bytes < 1024) {
    std::snprintf(buf, sizeof buf, "%zu B", bytes);
  } else if (bytes < size_t{1024} * 1024) {
    std::snprintf(buf, sizeof buf, bytes < size_t{10} * 1024 ? "%.1f KB" : "%.0f KB", bytes / 1024.0);
  } else {
    std::snprintf(buf, sizeof buf, "%.1f MB", bytes / 1048576.0);
  }
  return buf;
}

}  // namespace

// A plain-text table for a terminal, with each spot's warnings under its row and all problems at
// the end.
std::string ReportText(const BuildReport& r) {
  std::string out;
  char line[512];
  std::snprintf(line, sizeof line, "city %s: %zu spots; %zu steps done, %zu up to date; %.1f s\n", r.city.c_str(),
                r.spots.size(), r.stepsDone, r.stepsKept, r.seconds);
  out += line;
  if (!r.spots.empty()) {
    // The column widths here and in the row format below must stay the same, or the headings no
    // longer stand over their columns.
    std::snprintf(line, sizeof line, "%-24s %5s  %-16s %-9s %-18s %-18s %s\n", "spot", "score", "picture", "text",
                  "narration", "model", "panorama");
    out += line;
  }
  for (const SpotReport& s : r.spots) {
    char narration[64], picture[64], model[64], pano[64];
    // A step that failed has no entry in `bytes`, and at() would throw for it, so count is asked
    // first and 0 is shown.
    std::snprintf(picture, sizeof picture, "%dx%d %s", s.pictureWidth, s.pictureHeight,
                  Kb(s.bytes.count("image") ? s.bytes.at("image") : 0).c_str());
    std::snprintf(narration, sizeof narration, "%.1f s %s%s", s.narrationSeconds,
                  Kb(s.bytes.count("audio") ? s.bytes.at("audio") : 0).c_str(), s.spoken ? " (tts)" : "");
    std::snprintf(model, sizeof model, "%zu tri %s", s.triangles,
                  Kb(s.bytes.count("mould") ? s.bytes.at("mould") : 0).c_str());
    std::snprintf(pano, sizeof pano, "%dx%d %s", s.panoramaWidth, s.panoramaHeight,
                  Kb(s.bytes.count("panorama") ? s.bytes.at("panorama") : 0).c_str());
    std::snprintf(line, sizeof line, "%-24s %5d  %-16s %-9s %-18s %-18s %s\n", s.key.c_str(), s.score, picture,
                  Kb(s.bytes.count("text") ? s.bytes.at("text") : 0).c_str(), narration, model, pano);
    out += line;
    // Warnings and errors are appended as strings, not through the fixed line buffer, so their
    // length is not limited.
    for (const auto& w : s.warnings) out += "    warning: " + w + "\n";
  }
  for (const Problem& p : r.problems.List()) out += "error: " + p.Text() + "\n";
  return out;
}

// The same report as a web page. The thumbnails are linked by relative paths, so the page has to
// lie in the output folder, beside report/.
std::string ReportHtml(const BuildReport& r) {
  using democity::HtmlEscape;
  std::string out =
      "<!DOCTYPE html>\n<html lang=\"zh-CN\">\n<head>\n<meta charset=\"utf-8\">\n<title>" + HtmlEscape(r.city) +
      " · city build</title>\n<style>body{font-family:sans-serif;margin:1em}table{border-collapse:collapse}"
      "td,th{border:1px solid #ccc;padding:4px 8px;vertical-align:top;text-align:left}img{display:block}"
      ".score{min-width:18em}.low{color:#b00}.warn{color:#a60}.err{color:#b00}</style>\n</head>\n<body>\n<h1>" +
      HtmlEscape(r.city) + "</h1>\n<p>";
  char buf[256];
  std::snprintf(buf, sizeof buf, "%zu spots; %zu steps done, %zu up to date; %.1f s", r.spots.size(), r.stepsDone,
                r.stepsKept, r.seconds);
  out += std::string(buf) + "</p>\n";
  if (!r.problems.Empty()) {
    out += "<h2>Errors</h2>\n<ul>\n";
    // Texts from the city's files and from error messages are escaped, so a "<" in a name shows as
    // text and does not break the page.
    for (const Problem& p : r.problems.List()) out += "<li class=\"err\">" + HtmlEscape(p.Text()) + "</li>\n";
    out += "</ul>\n";
  }
  out +=
      "<table>\n<tr><th>spot</th><th>target</th><th>score</th><th>picture</th><th>panorama</th><th>narration</th>"
      "<th>model</th><th>warnings</th></tr>\n";
  for (const SpotReport& s : r.spots) {
    // As in ReportText, a missing entry counts as 0 bytes.
    auto bytes = [&](const char* k) { return Kb(s.bytes.count(k) ? s.bytes.at(k) : 0); };
    out += "<tr><td><b>" + HtmlEscape(s.key) + "</b><br>" + HtmlEscape(s.name) + "</td>";
    // The image names repeat those written by Targets, Picture and BuildTour, whose folder is the
    // key for a spot. Renaming them there leaves empty pictures here.
    out += "<td><img src=\"report/" + HtmlEscape(s.key) + "-target.jpg\" alt=\"\"></td>";
    std::string reasons;
    for (const auto& why : s.reasons) reasons += "<br><small>" + HtmlEscape(why) + "</small>";
    // The 75 only picks the colour. Whether a photo is accepted is decided in Targets by the
    // minimum score of the options, so a score can pass and still show in red. A spot whose
    // Targets step failed shows 0.
    out += "<td class=\"score" + std::string(s.score < 75 ? " low" : "") + "\">" + std::to_string(s.score) + "/100" +
           reasons + "</td>";
    out += "<td><img src=\"report/" + HtmlEscape(s.key) + "-picture.jpg\" alt=\"\">" + std::to_string(s.pictureWidth) +
           "x" + std::to_string(s.pictureHeight) + ", " + bytes("image") + "</td>";
    out += "<td><img src=\"report/" + HtmlEscape(s.key) + "-panorama.jpg\" alt=\"\">" +
           std::to_string(s.panoramaWidth) + "x" + std::to_string(s.panoramaHeight) + ", " + bytes("panorama") +
           "</td>";
    std::snprintf(buf, sizeof buf, "%.1f s, %s%s", s.narrationSeconds, bytes("audio").c_str(),
                  s.spoken ? ", spoken by espeak-ng" : "");
    out += "<td>" + std::string(buf) + "</td>";
    out += "<td>" + std::to_string(s.triangles) + " triangles, " + bytes("mould") + "</td><td>";
    for (const auto& w : s.warnings) out += "<div class=\"warn\">" + HtmlEscape(w) + "</div>";
    out += "</td></tr>\n";
  }
  out += "</table>\n</body>\n</html>\n";
  return out;
}

}  // namespace kqcity
