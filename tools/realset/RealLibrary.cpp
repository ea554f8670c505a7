#include "RealLibrary.h"

#include <cstdio>
#include <filesystem>
#include <opencv2/core/persistence.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

namespace realset {

namespace {

namespace fs = std::filesystem;

constexpr int kBackgroundWidth = 800, kBackgroundHeight = 600;

// The targets: twelve photographs of different kinds (aerial, animals, a circuit board, a
// packet, buildings, a butterfly, fruit, graffiti, a house, a footballer, a painting, a group
// photograph of 1927), at the sizes the packages ship them.
struct Source {
  const char* name;
  const char* file;
  bool visp;
};
constexpr Source kTargets[] = {
    {"aero", "aero1.jpg", false},
    {"baboon", "baboon.jpg", false},
    {"board", "board.jpg", false},
    {"box", "box.png", false},
    {"building", "building.jpg", false},
    {"butterfly", "butterfly.jpg", false},
    {"fruits", "fruits.jpg", false},
    {"graffiti", "graf1.png", false},
    {"home", "home.jpg", false},
    {"messi", "messi5.jpg", false},
    {"starrynight", "starry_night.jpg", false},
    {"solvay", "Solvay/Solvay_conference_1927_Version2_1024x705.png", true},
};
// Photographs of the same kinds that are no target: prints a false detection could be made of.
constexpr Source kDecoys[] = {
    {"chicky", "chicky_512.png", false},
    {"squirrel", "squirrel_cls.jpg", false},
    {"aloe", "aloeL.jpg", false},
    {"klimt", "Klimt/Klimt.png", true},
};

// The part of leuvenA.jpg that leuvenB.jpg shows: the timber-framed house and the street beside it.
const cv::Rect kLeuvenCrop(120, 170, 350, 210);

// Homographies of the pairs that ship without one. Each was measured once from the two files:
// SIFT matches (ratio 0.75), MAGSAC, a least-squares fit on the inliers within 1 px, then ECC
// (cv::findTransformECC, a dense alignment of the intensities) started from it; the figures
// are ECC's. Box: 71 SIFT inliers, rms 0.36 px, SIFT and ECC agree within 1.3 px at the
// corners. Leuven: 146 SIFT inliers, rms 0.31 px, SIFT and ECC agree within 4.3 px at the
// corners (the street is not flat: no homography fits it exactly), so a report within 10 px
// of it counts as a find.
const cv::Matx33d kBoxInScene(0.4436163604259491, -0.1519617587327957, 117.7579498291016, 0.0009469278156757355,
                              0.4161063134670258, 160.5613861083984, -0.0002523059665691108, -0.0003088779340032488, 1);
const cv::Matx33d kLeuvenCropToB(0.4961960017681122, 0.04526975005865097, 388.3080749511719, -0.2208445370197296,
                                 0.7643290758132935, 228.4805908203125, -0.0005668493686243892, 2.70054915745277e-05,
                                 1);

cv::Mat ReadPicture(const std::string& path) {
  try {
    return cv::imread(path, cv::IMREAD_COLOR);
  } catch (const cv::Exception&) {
    return {};
  }
}

}  // namespace

RealLibrary::RealLibrary(std::string opencvData, std::string vispData)
    : opencv_(std::move(opencvData)), visp_(std::move(vispData)) {}

engine::Status RealLibrary::Load() {
  auto missing = [&](const std::string& path, bool visp) {
    return engine::Error{path + " cannot be read (install " + (visp ? "visp-images-data" : "opencv-doc") +
                         ": scripts/deps.sh)"};
  };
  auto load = [&](const Source& s, std::vector<Photo>& into) -> engine::Status {
    Photo p;
    p.name = s.name;
    p.path = (fs::path(s.visp ? visp_ : opencv_) / s.file).string();
    p.bgr = ReadPicture(p.path);
    if (p.bgr.empty()) return missing(p.path, s.visp);
    p.light = LinearPicture(p.bgr);
    into.push_back(std::move(p));
    return engine::Status::Ok();
  };
  targets_.clear();
  decoys_.clear();
  pairs_.clear();
  for (const Source& s : kTargets) {
    if (auto st = load(s, targets_); !st) return st;
  }
  for (const Source& s : kDecoys) {
    if (auto st = load(s, decoys_); !st) return st;
  }
  const fs::path data(opencv_);
  // The Leuven crop is a target of its own.
  const std::string leuvenA = (data / "leuvenA.jpg").string();
  const cv::Mat a = ReadPicture(leuvenA);
  if (a.empty()) return missing(leuvenA, false);
  Photo leuven;
  leuven.name = "leuven";
  leuven.path = leuvenA;
  leuven.bgr = a(kLeuvenCrop).clone();
  leuven.light = LinearPicture(leuven.bgr);
  targets_.push_back(std::move(leuven));

  // The pairs.
  auto pair = [&](const char* name, const char* target, const char* frame, const char* what, const char* kind,
                  const cv::Matx33d& h, double foundWithin = 5) -> engine::Status {
    PhotoPair p;
    p.foundWithin = foundWithin;
    p.name = name;
    p.target = target;
    p.what = what;
    p.truthKind = kind;
    const std::string path = (data / frame).string();
    p.frame = ReadPicture(path);
    if (p.frame.empty()) return missing(path, false);
    p.homography = h;
    pairs_.push_back(std::move(p));
    return engine::Status::Ok();
  };
  // Graffiti: the published homography from graf1 to graf3 (a 40 degree change of viewpoint).
  cv::Matx33d graf;
  {
    const std::string path = (data / "H1to3p.xml").string();
    cv::Mat h;
    try {
      cv::FileStorage fsIn(path, cv::FileStorage::READ);
      if (fsIn.isOpened()) fsIn["H13"] >> h;
    } catch (const cv::Exception&) {
    }
    if (h.rows != 3 || h.cols != 3) return missing(path, false);
    h.convertTo(h, CV_64F);
    graf = cv::Matx33d(h.ptr<double>());
  }
  if (auto st = pair("pair-graffiti", "graffiti", "graf3.png",
                     "graffiti (graf1) seen 40 degrees off (graf3), the published homography", "published", graf);
      !st)
    return st;
  if (auto st =
          pair("pair-box", "box", "box_in_scene.png",
               "the packet (box) turned and partly covered in a cluttered basket (box_in_scene)", "ours", kBoxInScene);
      !st)
    return st;
  if (auto st = pair("pair-leuven", "leuven", "leuvenB.jpg",
                     "a street (part of leuvenA) after a hand-held pan and an exposure change (leuvenB)", "ours",
                     kLeuvenCropToB, 10);
      !st)
    return st;

  // The world behind: real videos, and real hand-held camera frames.
  videos_.clear();
  auto video = [&](const char* name, const std::string& path, bool folder, int first, bool visp) -> engine::Status {
    Video v;
    v.name = name;
    v.path = path;
    v.folder = folder;
    v.first = first;
    if (folder) {
      for (int i = 1;; ++i) {
        char file[512];
        std::snprintf(file, sizeof file, path.c_str(), i);
        if (!fs::exists(file)) break;
        v.frames = i;
      }
      v.fps = 30;
    } else {
      cv::VideoCapture c(path, cv::CAP_FFMPEG);
      if (!c.isOpened()) return missing(path, visp);
      v.fps = c.get(cv::CAP_PROP_FPS);
      if (!(v.fps > 0 && v.fps < 200)) v.fps = 25;
      // Every frame counted: a container's own count can be wrong (tree.avi says 444 of its 68),
      // and the frames a sequence takes must not depend on what was read before.
      cv::Mat m;
      while (c.read(m)) ++v.frames;
    }
    v.frames -= first;
    if (v.frames < 30) return missing(path, visp);
    videos_.push_back(std::move(v));
    return engine::Status::Ok();
  };
  if (auto st = video("vtest", (data / "vtest.avi").string(), false, 0, false); !st) return st;
  // Megamind opens on black.
  if (auto st = video("megamind", (data / "Megamind.avi").string(), false, 40, false); !st) return st;
  if (auto st = video("mire", (fs::path(visp_) / "mire-2" / "image.%04d.pgm").string(), true, 0, true); !st) return st;
  if (auto st = video("tree", (data / "tree.avi").string(), false, 0, false); !st) return st;
  return engine::Status::Ok();
}

engine::Result<cv::Mat> RealLibrary::Decode(Video& v, int frame) {
  const int index = v.first + frame;
  if (v.folder) {
    char file[512];
    std::snprintf(file, sizeof file, v.path.c_str(), index + 1);
    cv::Mat m = ReadPicture(file);
    if (m.empty()) return engine::Error{std::string(file) + " cannot be read"};
    return m;
  }
  if (!v.capture.isOpened() || index < v.next) {
    v.capture.release();
    if (!v.capture.open(v.path, cv::CAP_FFMPEG)) return engine::Error{v.path + " cannot be opened"};
    v.next = 0;
  }
  cv::Mat m;
  while (v.next <= index) {
    if (!v.capture.read(m)) return engine::Error{v.path + ": frame " + std::to_string(index) + " cannot be read"};
    ++v.next;
  }
  return m;
}

const LinearPicture* RealLibrary::Background(int video, int frame) {
  Video& v = videos_[static_cast<size_t>(video)];
  frame = ((frame % v.frames) + v.frames) % v.frames;
  auto& slot = backgrounds_[{video, frame}];
  if (!slot) {
    auto m = Decode(v, frame);
    if (!m) std::fprintf(stderr, "realset: %s (a grey background instead)\n", m.error().c_str());
    cv::Mat scaled(kBackgroundHeight, kBackgroundWidth, CV_8UC3, cv::Scalar(60, 60, 60));
    if (m) cv::resize(*m, scaled, scaled.size(), 0, 0, cv::INTER_AREA);
    slot = std::make_unique<LinearPicture>(scaled, false);
  }
  return slot.get();
}

void RealLibrary::ForgetBackgrounds() { backgrounds_.clear(); }

}  // namespace realset
