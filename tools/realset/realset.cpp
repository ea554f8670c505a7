// realset: the real-picture evaluation set (RealSequences.h says what it holds).
//
//   realset render --out DIR [--opencv-data DIR] [--visp-data DIR] [--with-db FILE] [--threads N] [NAME...]
//       the target pictures (DIR/targets/NAME.png), their database (DIR/targets.kqtdb; with
//       --with-db also DIR/targets+more.kqtdb, those targets added), every sequence (or the named
//       ones) into DIR/NAME/ (the frames as the camera's JPEG files, truth.json, camera.json) in
//       the footage tool's format, and DIR/realset.json, which trackeval reads.
//   realset list
//       the sequences and what each shows.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <opencv2/core/utility.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <string>
#include <thread>
#include <vector>

#include "CameraModel.h"
#include "GroundTruth.h"
#include "RealLibrary.h"
#include "RealSequences.h"
#include "ShutterRenderer.h"
#include "platform/base/Files.h"
#include "platform/base/Trace.h"
#include "platform/vision/detail/TargetBuilder.h"
#include "platform/vision/detail/TargetDatabase.h"
#include "platform/vision/detail/Trackability.h"

namespace fs = std::filesystem;

namespace {

// Render takes these folders unless its options name others; List has no options and reads from
// these alone.
constexpr const char* kOpencvData = "/usr/share/doc/opencv-doc/examples/data";
constexpr const char* kVispData = "/usr/share/visp-images-data/ViSP-images";

// Returns 2 for a command line that cannot be understood, while Fail returns 1 for work that went
// wrong, so a calling script can tell the two apart.
int Usage() {
  std::fputs(
      "usage: realset render --out DIR [--opencv-data DIR] [--visp-data DIR] [--with-db FILE] [--threads N] "
      "[NAME...]\n"
      "       realset list\n",
      stderr);
  return 2;
}

int Fail(const std::string& why) {
  std::fprintf(stderr, "realset: %s\n", why.c_str());
  return 1;
}

// Hashes a sequence name into the base of its frames' random seeds. The unsigned product wraps
// modulo 2^64, which is well defined, and reading the bytes as unsigned char gives the same value
// whether or not plain char is signed. Changing the constants changes the seed of each rendered
// frame.
uint64_t Fnv(const std::string& s) {
  uint64_t h = 1469598103934665603ull;
  for (unsigned char c : s) h = (h ^ c) * 1099511628211ull;
  return h;
}

// Shoelace formula: half the absolute sum of the cross products of neighbouring corners. A 100 by
// 50 rectangle sums to 0 + 5000 + 5000 + 0, so its area is 5000. The absolute value makes the
// turning order irrelevant, but the corners must follow the outline.
double QuadArea(const engine::Corners& c) {
  double a = 0;
  for (size_t i = 0; i < 4; ++i) a += c[i].x * c[(i + 1) % 4].y - c[(i + 1) % 4].x * c[i].y;
  return std::abs(a) * 0.5;
}

// The truth of a real pair: the target's corners through the pair's homography.
footage::TargetTruth PairTruth(const realset::PhotoPair& p, const realset::Photo& target,
                               const engine::CameraIntrinsics& k) {
  const engine::TargetGeometry g{target.bgr.cols, target.bgr.rows, realset::kPrintedWidth};
  footage::TargetTruth t;
  t.name = p.target;
  t.corners = engine::TransformCorners(p.homography, engine::PictureCorners(g));
  // When no pose can be recovered from the corners, the pose keeps its default and the corners
  // still stand as truth.
  if (auto pose = engine::PoseFromCorners(t.corners, g, k)) t.pose = *pose;
  const double area = QuadArea(t.corners);
  // The whole quadrilateral counts here, parts outside the frame included, so a target larger than
  // the picture gets a share above 1.
  t.area = area / (static_cast<double>(k.width) * k.height);
  cv::Mat m(k.height, k.width, CV_8UC1, cv::Scalar(0));
  std::vector<cv::Point> quad;
  // Corners go to fillPoly as fixed point with 4 fractional bits (the shift argument below): x =
  // 10.5 becomes 168, which keeps positions to a sixteenth of a pixel.
  for (const auto& c : t.corners) quad.emplace_back(cvRound(c.x * 16), cvRound(c.y * 16));
  cv::fillPoly(m, std::vector<std::vector<cv::Point>>{quad}, 255, cv::LINE_8, 4);
  // The mask holds just the pixels inside the frame, the area the full shape: a 200 by 100 target
  // half outside gives about 10000 / 20000 = 0.5. Filling also covers boundary pixels, so the
  // ratio can pass 1 and is capped; a collapsed quadrilateral counts as invisible instead of
  // dividing by zero.
  t.visible = area > 0 ? std::min(1.0, cv::countNonZero(m) / area) : 0;
  return t;
}

engine::Status WriteDatabases(realset::RealLibrary& lib, const fs::path& out, const std::string& withDb) {
  // Creates the output folder too, as the parent of this one, so the database can be saved there
  // further down.
  fs::create_directories(out / "targets");
  engine::TargetDatabase db;
  for (const auto& t : lib.Targets()) {
    cv::Mat grey;
    cv::cvtColor(t.bgr, grey, cv::COLOR_BGR2GRAY);
    if (!cv::imwrite((out / "targets" / (t.name + ".png")).string(), t.bgr)) {
      return engine::Error{(out / "targets" / (t.name + ".png")).string() + " cannot be written"};
    }
    // The score is for the printed line; a low one does not keep the target out of the database.
    const engine::TrackabilityReport report = engine::RateTrackability(grey);
    auto entry = engine::BuildTarget(t.name, grey, realset::kPrintedWidth);
    if (!entry) return engine::Error{entry.error()};
    std::printf("realset: target %-12s %4dx%-4d score %3d  %5zu features  (%s)\n", t.name.c_str(), t.bgr.cols,
                t.bgr.rows, report.score, entry->keypoints.size(), t.path.c_str());
    // The entry is moved from here, so its feature count has to be printed before.
    if (auto st = db.Add(std::move(*entry)); !st) return st;
  }
  // Saved before the other database is merged into the same object, so this file holds the set's
  // own targets and nothing else.
  if (auto st = db.Save((out / "targets.kqtdb").string()); !st) return st;
  if (!withDb.empty()) {
    auto more = engine::TargetDatabase::Load(withDb);
    if (!more) return engine::Error{more.error()};
    if (auto st = db.Add(*more); !st) return st;
    if (auto st = db.Save((out / "targets+more.kqtdb").string()); !st) return st;
    std::printf("realset: %zu targets with %s's in targets+more.kqtdb\n", db.Size(), withDb.c_str());
  }
  return engine::Status::Ok();
}

engine::Status RenderPair(const realset::RealSequence& seq, realset::RealLibrary& lib, const fs::path& dir,
                          footage::FootageTruth& truth) {
  const realset::Photo* target = nullptr;
  for (const auto& t : lib.Targets()) {
    if (t.name == seq.pair->target) target = &t;
  }
  if (!target) return engine::Error{seq.name + ": no target " + seq.pair->target};
  // The photograph as it is: no camera model on top of a real camera's picture.
  if (!cv::imwrite((dir / "frame_00000.png").string(), seq.pair->frame)) {
    return engine::Error{(dir / "frame_00000.png").string() + " cannot be written"};
  }
  // A printf pattern that the reader fills with the frame number; it has to match the file name
  // written above, where number 0 gives frame_00000.png.
  truth.frames = "frame_%05d.png";
  truth.truth.resize(1);
  truth.truth[0].targets.push_back(PairTruth(*seq.pair, *target, seq.intrinsics));
  return engine::Status::Ok();
}

engine::Status RenderFrames(const realset::RealSequence& seq, realset::RealLibrary& lib, const fs::path& dir,
                            int threads, footage::FootageTruth& truth) {
  truth.frames = "frame_%05d.jpg";
  truth.truth.resize(static_cast<size_t>(seq.frames));
  const realset::ShutterRenderer renderer(seq.intrinsics);
  const realset::CameraModel camera(seq.intrinsics.width, seq.intrinsics.height);
  // Plans and backgrounds are gathered for at most this many frames at a time, so a long sequence
  // is not held in memory whole. With 4 threads a batch is 16 frames.
  const int batch = threads * 4;
  // One slot per frame of a batch, so workers can note an error without a lock. An empty string
  // means the frame was written.
  std::vector<std::string> failures(static_cast<size_t>(batch));
  for (int first = 0; first < seq.frames; first += batch) {
    const int count = std::min(batch, seq.frames - first);
    // The frames' descriptions and backgrounds here, on one thread; the drawing on several.
    std::vector<realset::RealFrame> plans;
    std::vector<const realset::LinearPicture*> backgrounds;
    // The library and the sequence's frame function are called on this thread alone, so neither
    // has to cope with concurrent calls. A negative video number means the frame has no background
    // picture.
    for (int i = 0; i < count; ++i) {
      plans.push_back(seq.frame(first + i));
      backgrounds.push_back(plans.back().video >= 0 ? lib.Background(plans.back().video, plans.back().videoFrame)
                                                    : nullptr);
    }
    std::vector<std::thread> workers;
    for (int w = 0; w < threads; ++w) {
      workers.emplace_back([&, w] {
        // Workers stride through the batch: with 4 threads, worker 1 takes slots 1, 5, 9 and 13.
        // No two share a slot, so plans, failures and truth need no locking.
        for (int i = w; i < count; i += threads) {
          const realset::RealFrame& planned = plans[static_cast<size_t>(i)];
          const realset::LinearPicture* bg = backgrounds[static_cast<size_t>(i)];
          const realset::Scene scene = [&](double t) { return planned.scene(t, bg); };
          realset::Exposed e = renderer.Expose(scene, planned.exposure);
          // The seed depends on the sequence's name and the frame's number, not on the thread or
          // the batch, so changing the thread count leaves it the same.
          const uint64_t seed = Fnv(seq.name) * 31 + static_cast<uint64_t>(first + i);
          const std::vector<uint8_t> jpeg = camera.Develop(e.light, planned.camera, seed);
          char file[32];
          std::snprintf(file, sizeof file, "frame_%05d.jpg", first + i);
          if (auto st = engine::files::WriteAllAtomic((dir / file).string(), jpeg.data(), jpeg.size()); !st) {
            failures[static_cast<size_t>(i)] = st.error();
          }
          // The vector got its full size before the threads started; growing it here would move
          // elements other workers are writing.
          truth.truth[static_cast<size_t>(first) + static_cast<size_t>(i)].targets = std::move(e.truth);
        }
      });
    }
    for (auto& t : workers) t.join();
    // Only after the join: the workers read the backgrounds through plain pointers into the
    // library.
    lib.ForgetBackgrounds();
    // Errors surface once the whole batch has finished, and the first in frame order is the one
    // returned.
    for (const auto& f : failures) {
      if (!f.empty()) return engine::Error{f};
    }
  }
  return engine::Status::Ok();
}

int Render(const std::vector<std::string>& args) {
  std::string out, opencv = kOpencvData, visp = kVispData, withDb;
  // hardware_concurrency may return 0 when the count is unknown; the outer max turns that into one
  // thread.
  int threads = std::max(1u, std::min(4u, std::thread::hardware_concurrency()));
  std::vector<std::string> names;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    const bool more = i + 1 < args.size();
    // An option that needs a value but comes last fails this test, falls through to the dash check
    // and ends in the usage text.
    if (a == "--out" && more) {
      out = args[++i];
    } else if (a == "--opencv-data" && more) {
      opencv = args[++i];
    } else if (a == "--visp-data" && more) {
      visp = args[++i];
    } else if (a == "--with-db" && more) {
      withDb = args[++i];
    } else if (a == "--threads" && more) {
      // atoi gives 0 for text that is no number, which becomes one thread.
      threads = std::max(1, std::atoi(args[++i].c_str()));
    } else if (!a.empty() && a[0] == '-') {
      return Usage();
    } else {
      names.push_back(a);
    }
  }
  if (out.empty()) return Usage();
  if (names.empty()) names = realset::RealSetNames();
  // Keeps OpenCV from starting its own threads inside each worker, so --threads governs the
  // parallel drawing.
  cv::setNumThreads(1);
  realset::RealLibrary lib(opencv, visp);
  if (auto st = lib.Load(); !st) return Fail(st.error());
  const fs::path root(out);
  if (auto st = WriteDatabases(lib, root, withDb); !st) return Fail(st.error());

  // trackeval refuses a manifest whose format differs from this string, so the two must change
  // together. The list holds just the sequences of this run: rendering one by name replaces the
  // manifest with one that names it alone.
  std::string manifest = "{\"format\": \"guide-realset\", \"version\": 1, \"database\": \"targets.kqtdb\",\n";
  manifest += " \"sequences\": [\n";
  for (size_t n = 0; n < names.size(); ++n) {
    auto seq = realset::MakeRealSequence(names[n], lib);
    if (!seq) return Fail(seq.error());
    const fs::path dir = root / seq->name;
    fs::create_directories(dir);
    footage::FootageTruth truth;
    truth.name = seq->name;
    truth.what = seq->what;
    truth.intrinsics = seq->intrinsics;
    truth.fps = seq->fps;
    // A sequence with a pair is a single real photograph and is copied; one without is drawn frame
    // by frame. Both fill the truth that is written next.
    const engine::Status st =
        seq->pair ? RenderPair(*seq, lib, dir, truth) : RenderFrames(*seq, lib, dir, threads, truth);
    if (!st) return Fail(st.error());
    if (auto w = truth.Write((dir / "truth.json").string()); !w) return Fail(w.error());
    if (auto w = seq->intrinsics.Write((dir / "camera.json").string()); !w) return Fail(w.error());
    manifest += "  {\"name\": " + engine::JsonQuote(seq->name) +
                ", \"condition\": " + engine::JsonQuote(seq->condition) +
                ", \"truth\": " + engine::JsonQuote(seq->truth) +
                ", \"foundWithin\": " + std::to_string(seq->foundWithin) + "}";
    manifest += n + 1 < names.size() ? ",\n" : "\n";
    std::printf("realset: %-14s %4d frames %dx%d -> %s\n", seq->name.c_str(), seq->frames, seq->intrinsics.width,
                seq->intrinsics.height, dir.c_str());
    std::fflush(stdout);
  }
  manifest += " ]}\n";
  // Written last, so a run that fails on a sequence does not write a manifest for it.
  if (auto w = engine::files::WriteAllAtomic((root / "realset.json").string(), manifest); !w) return Fail(w.error());
  return 0;
}

int List() {
  realset::RealLibrary lib(kOpencvData, kVispData);
  const engine::Status loaded = lib.Load();
  for (const auto& n : realset::RealSetNames()) {
    // Without the data the names are still listed, each with the packages it needs, and the
    // command still returns 0.
    auto s = loaded ? realset::MakeRealSequence(n, lib) : engine::Result<realset::RealSequence>(engine::Error{""});
    std::printf("%-14s %s\n", n.c_str(), s ? s->what.c_str() : "(needs opencv-doc and visp-images-data)");
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return Usage();
  const std::string command = argv[1];
  // With just the command given, both pointers meet and the list is empty; the check on argc above
  // keeps argv + 2 from passing the end.
  const std::vector<std::string> args(argv + 2, argv + argc);
  if (command == "render") return Render(args);
  if (command == "list") return List();
  return Usage();
}
