/*
 * Looks for the targets of a database in still pictures and reports them as text or JSON, with
 * optional drawings. Detect reads the arguments, loads the database and the camera, and then
 * gathers one Picture record per image, which goes to Draw when a folder is given and then to Json
 * or PrintText. A picture that fails keeps its error in its record and the run goes on. Pictures
 * of the same size share a tracker, which is reset before each use. The result is the exit status:
 * 0, 1 for a failure, 2 for wrong arguments.
 */
#include "Detect.h"

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <system_error>

#include "platform/base/CameraIntrinsics.h"
#include "platform/base/Trace.h"
#include "platform/vision/detail/PlanarTracker.h"
#include "platform/vision/detail/TargetDatabase.h"

namespace kqtarget {

namespace {

namespace fs = std::filesystem;

int Usage() {
  std::fputs("usage: kqtarget detect --db FILE [--json] [--draw OUT_DIR] [--camera camera.json] IMAGE...\n", stderr);
  return 2;
}

// The corners are in pixels of the picture at its full size; Draw puts them on the image without
// scaling.
struct Found {
  std::string name;
  engine::TrackingStatus status;
  int inliers;
  engine::Corners corners;
};

// When `error` is set, the printers show it in place of the other results. Width and height stay 0
// if the file could not be read.
struct Picture {
  std::string path;
  std::string error;
  int width = 0, height = 0;
  double ms = 0;
  std::vector<Found> found;
};

// Two fixed decimals, so 3.14159 gives "3.14".
std::string Num(double v) {
  char b[32];
  std::snprintf(b, sizeof b, "%.2f", v);
  return b;
}

void PrintText(const Picture& p) {
  if (!p.error.empty()) {
    std::printf("%s: %s\n", p.path.c_str(), p.error.c_str());
    return;
  }
  std::printf("%s: %dx%d, %zu target%s found, %.1f ms\n", p.path.c_str(), p.width, p.height, p.found.size(),
              p.found.size() == 1 ? "" : "s", p.ms);
  for (const Found& f : p.found) {
    std::printf("  %-24s %-8s inliers %3d  corners", f.name.c_str(), engine::ToString(f.status), f.inliers);
    for (const auto& c : f.corners) std::printf(" (%s, %s)", Num(c.x).c_str(), Num(c.y).c_str());
    std::printf("\n");
  }
}

// Gives one object without a line end or a trailing comma; Detect puts the commas between
// pictures. A failed picture has just its file and error, so a reader must not count on "targets"
// being there.
std::string Json(const Picture& p) {
  std::string o = "{\"file\": " + engine::JsonQuote(p.path);
  if (!p.error.empty()) return o + ", \"error\": " + engine::JsonQuote(p.error) + "}";
  o += ", \"width\": " + std::to_string(p.width) + ", \"height\": " + std::to_string(p.height) +
       ", \"ms\": " + Num(p.ms) + ", \"targets\": [";
  for (size_t i = 0; i < p.found.size(); ++i) {
    const Found& f = p.found[i];
    o += i ? ", " : "";
    o += "{\"name\": " + engine::JsonQuote(f.name) + ", \"status\": " + engine::JsonQuote(engine::ToString(f.status)) +
         ", \"inliers\": " + std::to_string(f.inliers) + ", \"corners\": [";
    for (size_t c = 0; c < 4; ++c) {
      o += (c ? ", [" : "[") + Num(f.corners[c].x) + ", " + Num(f.corners[c].y) + "]";
    }
    o += "]}";
  }
  return o + "]}";
}

// The picture with each target's outline (green when found, yellow when Limited) and name.
bool Draw(const cv::Mat& bgr, const Picture& p, const fs::path& dir) {
  // Copying a cv::Mat shares its pixels; the clone keeps the drawing out of the caller's image.
  cv::Mat out = bgr.clone();
  // Scales the lines with the picture: 2 pixels up to 640 wide, 6 at 1920.
  const int thick = std::max(2, out.cols / 320);
  for (const Found& f : p.found) {
    // OpenCV orders the channels blue, green, red, so (0, 220, 255) is yellow.
    const cv::Scalar colour =
        f.status == engine::TrackingStatus::Limited ? cv::Scalar(0, 220, 255) : cv::Scalar(60, 220, 60);
    std::vector<cv::Point> quad;
    // Fixed point with four fractional bits, matching the 4 passed as shift below: 10.3 becomes
    // 165, which is drawn at 10.3125. Factor and shift must change together.
    for (const auto& c : f.corners) quad.emplace_back(cvRound(c.x * 16), cvRound(c.y * 16));
    cv::polylines(out, std::vector<std::vector<cv::Point>>{quad}, true, colour, thick, cv::LINE_AA, 4);
    // The shift applies to the radius too, hence its factor of 16.
    cv::circle(out, quad[0], thick * 3 * 16, colour, cv::FILLED, cv::LINE_AA, 4);  // the picture's top left
    // putText takes whole pixels and has no shift, so the label's place is worked out afresh, a
    // little above the first corner.
    const cv::Point at(cvRound(f.corners[0].x), cvRound(f.corners[0].y) - 3 * thick);
    const std::string label = f.name + " " + engine::ToString(f.status);
    // The black text is two pixels thicker and goes down first, leaving a dark rim around the
    // coloured one. The font grows with the lines: scale 0.5 at thickness 2, 1.5 at 6.
    cv::putText(out, label, at, cv::FONT_HERSHEY_SIMPLEX, 0.5 * thick / 2.0, cv::Scalar(0, 0, 0), thick + 2,
                cv::LINE_AA);
    cv::putText(out, label, at, cv::FONT_HERSHEY_SIMPLEX, 0.5 * thick / 2.0, colour, thick, cv::LINE_AA);
  }
  try {
    // Named after the picture without its folder and extension, so "a.jpg" and "a.png" are drawn
    // to the same file.
    return cv::imwrite((dir / (fs::path(p.path).stem().string() + ".png")).string(), out);
  } catch (const cv::Exception&) {
    return false;
  }
}

}  // namespace

int Detect(const std::vector<std::string>& args) {
  std::string dbPath, drawDir, cameraPath;
  bool json = false;
  std::vector<std::string> images;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    // An option that needs a value but stands last matches none of the value branches and ends in
    // the usage message through the dash test.
    const bool more = i + 1 < args.size();
    if (a == "--db" && more) {
      dbPath = args[++i];
    } else if (a == "--draw" && more) {
      drawDir = args[++i];
    } else if (a == "--camera" && more) {
      cameraPath = args[++i];
    } else if (a == "--json") {
      json = true;
    } else if (!a.empty() && a[0] == '-') {
      return Usage();
    } else {
      images.push_back(a);
    }
  }
  if (dbPath.empty() || images.empty()) return Usage();
  // Keeps OpenCV's own loops to one thread, so their part of the measured time does not depend on
  // the number of cores.
  cv::setNumThreads(1);
  auto db = engine::TargetDatabase::Load(dbPath);
  if (!db) {
    std::fprintf(stderr, "kqtarget: %s\n", db.error().c_str());
    return 1;
  }
  std::optional<engine::CameraIntrinsics> camera;
  if (!cameraPath.empty()) {
    auto k = engine::CameraIntrinsics::Read(cameraPath);
    if (!k) {
      std::fprintf(stderr, "kqtarget: %s\n", k.error().c_str());
      return 1;
    }
    camera = *k;
  }
  if (!drawDir.empty()) {
    std::error_code ec;
    fs::create_directories(drawDir, ec);
    // The result of creating the folder is not consulted; what counts is that a folder is there,
    // so an existing one passes and a plain file is refused. A lack of write permission shows
    // later, when Draw fails.
    if (!fs::is_directory(drawDir)) {
      std::fprintf(stderr, "kqtarget: %s: not a folder that can be written\n", drawDir.c_str());
      return 1;
    }
  }
  // One tracker per picture size (making one builds the index over the database).
  std::map<std::pair<int, int>, std::unique_ptr<engine::PlanarTracker>> trackers;
  // Once set to 1 by a picture it stays so, while the remaining pictures are still processed.
  int rc = 0;
  // Printed after the last early return, so a bad database, camera or folder leaves stdout empty
  // rather than holding half a document.
  if (json) std::printf("{\"database\": %s, \"pictures\": [\n", engine::JsonQuote(dbPath).c_str());
  for (size_t n = 0; n < images.size(); ++n) {
    Picture p;
    p.path = images[n];
    cv::Mat bgr;
    std::error_code ec;
    try {
      // The error code keeps a missing path from throwing. A missing, undecodable or throwing file
      // leaves `bgr` empty, and the test below handles them alike.
      if (fs::is_regular_file(p.path, ec)) bgr = cv::imread(p.path, cv::IMREAD_COLOR);
    } catch (const cv::Exception&) {
    }
    if (bgr.empty()) {
      p.error = "cannot be read as a picture";
      rc = 1;
    } else {
      p.width = bgr.cols;
      p.height = bgr.rows;
      // Without a camera file a 60 degree field of view is assumed; a given camera is fitted to
      // the picture's size. Either way k depends on the size alone, which is why trackers can be
      // kept by size.
      engine::CameraIntrinsics k = engine::CameraIntrinsics::FromFieldOfView(60, p.width, p.height);
      if (camera) k = camera->Resized(p.width, p.height);
      // The lookup inserts an empty pointer for a new size, and the next line fills it.
      auto& tracker = trackers[{p.width, p.height}];
      if (!tracker) tracker = std::make_unique<engine::PlanarTracker>(*db, k);
      tracker->Reset();
      cv::Mat grey;
      // The clock starts after reading the file and building the tracker, so `ms` covers the grey
      // conversion and the tracking.
      const auto t0 = std::chrono::steady_clock::now();
      cv::cvtColor(bgr, grey, cv::COLOR_BGR2GRAY);
      const engine::Status st = tracker->Process(grey, 0);
      p.ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
      if (!st) {
        p.error = st.error();
        rc = 1;
      }
      // `st` in the condition skips the loop when processing failed. The same id indexes the
      // tracker's states and the database's targets.
      for (size_t id = 0; st && id < db->Size(); ++id) {
        const engine::TargetState& s = tracker->State(static_cast<int>(id));
        // Limited targets pass this test and are reported with their status.
        if (s.status == engine::TrackingStatus::NoPose || s.status == engine::TrackingStatus::ExtendedTracked) continue;
        p.found.push_back({db->Targets()[id].name, s.status, s.inliers, s.corners});
      }
      // A failed drawing sets the exit status but not p.error, so the detections are still
      // printed. A picture without targets is written too, unmarked.
      if (!drawDir.empty() && p.error.empty() && !Draw(bgr, p, drawDir)) {
        std::fprintf(stderr, "kqtarget: %s: the drawing cannot be written into %s\n", p.path.c_str(), drawDir.c_str());
        rc = 1;
      }
    }
    if (json) {
      std::printf("  %s%s\n", Json(p).c_str(), n + 1 < images.size() ? "," : "");
    } else {
      PrintText(p);
    }
    // Brings each result out as soon as it is ready, even when stdout is a pipe or a file.
    std::fflush(stdout);
  }
  if (json) std::printf("]}\n");
  return rc;
}

}  // namespace kqtarget
