/*
 * Turns a sequence name into a recipe for its frames. Most names fill in a Plan and hand it to
 * Stretches, "empty" builds its own frames, and a pair only points at the library's photograph. A
 * generated sequence maps a frame number to camera settings, a video frame and a scene function,
 * which gives the prints, covers and background at a time t. Every draw is seeded from the name
 * and the stretch or segment, so a frame comes out the same whichever frames were made before it.
 * The recipes keep pointers into the RealLibrary, which must be loaded first, outlive them and not
 * be loaded again.
 */
#include "RealSequences.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <random>

#include "platform/base/Quaternion.h"

namespace realset {

namespace {

using engine::Quaternion;
using engine::Vector3;

constexpr double kPi = 3.14159265358979323846;
// The size of the generated frames; a print's share is measured against this width. Pairs keep
// their photograph's own size.
constexpr int kWidth = 640, kHeight = 480;
// The world behind: a real video on a plane this far, this wide (it fills the view with room
// for the camera's turns).
constexpr double kBackgroundDistance = 4000, kBackgroundWidth = 8000;

// Place and orientation in a world where the camera rests near the origin and looks along +z, with
// y up.
struct Pose {
  Vector3 p;
  Quaternion q;
};

// Hashes a name into a seed that is the same on every run and platform, which std::hash does not
// promise. Renaming a sequence therefore changes all its random draws.
uint64_t Fnv(const std::string& s) {
  uint64_t h = 1469598103934665603ull;
  for (unsigned char c : s) h = (h ^ c) * 1099511628211ull;
  return h;
}

// 270 degrees about x stands a print up to face the camera; in its own axes a print lies flat,
// with Up as its normal.
Quaternion Upright() { return Quaternion::Euler(270, 0, 0); }

// The object as the camera sees it: the step between them turned into the camera's axes, and the
// object's rotation with the camera's taken off. Both poses must be in the same world.
engine::TargetPose Relative(const Pose& camera, const Pose& object) {
  const Quaternion inv = camera.q.Inverse();
  return {inv * (object.p - camera.p), (inv * object.q).EulerAngles()};
}

// Smooth hand tremble: sines of a few rates with phases drawn from the seed, about -1..1.
double Tremble(double t, uint64_t seed, int axis) {
  const double rates[] = {0.9, 2.3, 4.1, 6.7};
  // The weights add up to 1.03, which bounds the result.
  const double weights[] = {0.5, 0.3, 0.15, 0.08};
  double v = 0;
  for (int i = 0; i < 4; ++i) {
    // Seed, axis and sine number are mixed into a fraction of a cycle from 0 to below 1. Without
    // the axis in it, pitch, yaw and sway would all move in step.
    const double phase = static_cast<double>((seed * 2654435761ull + axis * 40503ull + i * 9176ull) % 10007) / 10007.0;
    v += weights[i] * std::sin(2 * kPi * (rates[i] * t + phase));
  }
  return v;
}

// One photograph held in front of the camera for a stretch of frames.
struct Held {
  const Photo* photo = nullptr;
  double share = 0.3;                   // of the frame's width the print takes, seen head-on, at the start
  double shareAtEnd = 0;                // > 0: the camera comes closer until the print takes this much
  double pitch = 0, yaw = 0, roll = 0;  // the print's tilt and turn (degrees)
  // Image directions, so y grows downwards; PrintPose turns it round for the world.
  cv::Point2d offset;                   // of its centre from the frame's centre (pixels, at the start)
  double tremble = 0.25;                // degrees of a hand's tremble
  double sway = 1;                      // world units of the hand's drift
  double shake = 0, shakeHz = 0;        // degrees and rate of a fast shake
  // CameraAt spreads an approach over this time, so it must be above 0 when shareAtEnd is set.
  double duration = 1;                  // seconds
  uint64_t seed = 0;
};

// Pinhole relation solved for depth: the print is fx * kPrintedWidth / z pixels wide, which has to
// equal share * kWidth. A tenth of the share means ten times the distance; a share of 0 has no
// distance.
double Distance(double share, double fx) { return fx * kPrintedWidth / (share * kWidth); }

// The camera tau seconds into the stretch: the approach along z, plus tremble, shake and sway.
// Tremble is not 0 at tau 0, so the share and offset asked for are met only to within the hand's
// movement.
Pose CameraAt(const Held& h, double tau, double fx) {
  double forward = 0;
  if (h.shareAtEnd > 0) {
    const double d0 = Distance(h.share, fx), d1 = Distance(h.shareAtEnd, fx);
    const double u = std::clamp(tau / h.duration, 0.0, 1.0);
    // The distance shrinks by equal factors in equal times, so the print grows evenly in
    // proportion. From share 0.05 to 0.5 the ratio d1 / d0 is 0.1; at half time 0.316 of d0 is
    // left and the share is 0.158. The clamp on u holds the distance for times outside the
    // stretch.
    forward = d0 - d0 * std::pow(d1 / d0, u);
  }
  double pitch = h.tremble * Tremble(tau, h.seed, 0), yaw = h.tremble * Tremble(tau, h.seed, 1),
         roll = 0.5 * h.tremble * Tremble(tau, h.seed, 2);
  if (h.shake > 0) {
    // The three axes swing at different rates (1, 1.37 and 0.71 times shakeHz), so the motion blur
    // keeps changing direction instead of following one line.
    const double phase = static_cast<double>(h.seed % 1000) / 1000.0;
    yaw += h.shake * std::sin(2 * kPi * (h.shakeHz * tau + phase));
    pitch += 0.6 * h.shake * std::sin(2 * kPi * (1.37 * h.shakeHz * tau + 2 * phase));
    roll += 0.3 * h.shake * std::sin(2 * kPi * (0.71 * h.shakeHz * tau + 3 * phase));
  }
  // Axes 3 to 5 give the drift phases other than those of the rotations, which use 0 to 2.
  const Vector3 sway(static_cast<float>(h.sway * Tremble(tau, h.seed, 3)),
                     static_cast<float>(h.sway * Tremble(tau, h.seed, 4)),
                     static_cast<float>(forward + h.sway * Tremble(tau, h.seed, 5)));
  return {sway, Quaternion::Euler(static_cast<float>(pitch), static_cast<float>(yaw), static_cast<float>(roll))};
}

// The print stays put for the whole stretch, placed from the share at the start; only the camera
// moves.
Pose PrintPose(const Held& h, double fx) {
  const double z = Distance(h.share, fx);
  // A pixel offset at depth z spans offset * z / fx units. An approach magnifies it with the
  // print: 9 px at share 0.05 becomes 90 px at 0.5.
  const Vector3 p(static_cast<float>(h.offset.x * z / fx), static_cast<float>(-h.offset.y * z / fx),
                  static_cast<float>(z));
  // Read from the right: roll turns the print in its own plane, Upright stands it up, then pitch
  // and yaw tilt it. Another order would make roll swing the print out of its plane.
  return {p, Quaternion::Euler(static_cast<float>(h.pitch), static_cast<float>(h.yaw), 0) * Upright() *
                 Quaternion::AngleAxis(static_cast<float>(h.roll), Vector3::Up())};
}

// The world behind is far: it turns with the camera, and the camera's steps (an approach
// included) do not move it.
void AddBackground(Moment& m, const Pose& camera, const LinearPicture* background, const engine::CameraIntrinsics& k) {
  if (!background) return;
  // Borrowed from the library's cache, so the Moment is of no use after ForgetBackgrounds.
  m.background = background;
  const Pose wall{Vector3(0, 0, static_cast<float>(kBackgroundDistance)), Upright()};
  m.backgroundToFrame = engine::HomographyOfPose(Relative({Vector3(0, 0, 0), camera.q}, wall),
                                                 {background->Width(), background->Height(), kBackgroundWidth}, k);
}

// Borrows the photo's linear picture, so the photo must outlive the print. Decoys are given an
// empty name.
Print MakePrint(const Photo& photo, const std::string& name, const Pose& camera, const Pose& print) {
  Print p;
  p.name = name;
  p.picture = &photo.light;
  p.printedWidth = kPrintedWidth;
  p.pose = Relative(camera, print);
  return p;
}

// A rounded shape (a hand, a head) or a sheet over part of a print, from one side.
Cover MakeCover(const engine::Corners& print, double amount, int kind, const Photo& texture) {
  // The cover is laid out on the upright box around the print's four corners, so on a tilted or
  // rolled print the amount is only approximate.
  double x0 = 1e9, x1 = -1e9, y0 = 1e9, y1 = -1e9;
  for (const auto& c : print) {
    x0 = std::min(x0, c.x);
    x1 = std::max(x1, c.x);
    y0 = std::min(y0, c.y);
    y1 = std::max(y1, c.y);
  }
  const double w = x1 - x0, h = y1 - y0;
  Cover cover;
  cover.texture = &texture.light;
  if (kind % 2 == 0) {
    // A hand from below: a palm and four fingers reaching up over the print.
    const double top = y1 - amount * h * 1.25;
    // Only even kinds come here, so kind % 4 is 0 or 2 and the centre lies at 0.35 or 0.55 of the
    // box's width.
    const double cx = x0 + w * (0.35 + 0.1 * (kind % 4));
    const double r = 0.28 * w;
    for (int i = 0; i <= 12; ++i) {
      // From pi to 2 pi the sine is negative, which is upwards in the image: the arc runs from the
      // left side over its highest point, exactly at top when i is 6, to the right side.
      const double a = kPi + kPi * i / 12;
      cover.polygon.emplace_back(cx + r * std::cos(a), top + 0.6 * r + 0.6 * r * std::sin(a));
    }
    // The sides run two print heights past the lower edge, so the shape's end does not show on the
    // print.
    cover.polygon.emplace_back(cx + r, y1 + 2 * h);
    cover.polygon.emplace_back(cx - r, y1 + 2 * h);
    cover.tint = {0.55f, 0.7f, 0.95f};
  } else {
    // A sheet slid in from the left, a little askew.
    const double edge = x0 + amount * w;
    // Three sides lie well outside the box, so only the slanted one crosses the print. It passes
    // through edge at mid-height, which makes the covered share of the box equal to amount.
    cover.polygon = {{x0 - w, y0 - h}, {edge + 0.1 * h, y0 - h}, {edge - 0.1 * h, y1 + h}, {x0 - w, y1 + h}};
    cover.tint = {1, 1, 1};
  }
  // The texture spread over the shape's box.
  double bx0 = 1e9, by0 = 1e9, bx1 = -1e9, by1 = -1e9;
  for (const auto& p : cover.polygon) {
    bx0 = std::min(bx0, p.x);
    bx1 = std::max(bx1, p.x);
    by0 = std::min(by0, p.y);
    by1 = std::max(by1, p.y);
  }
  // Width and height are scaled separately, so the texture fills the box exactly but does not keep
  // its proportions.
  const double sx = (bx1 - bx0) / texture.light.Width(), sy = (by1 - by0) / texture.light.Height();
  cover.textureToFrame = cv::Matx33d(sx, 0, bx0, 0, sy, by0, 0, 0, 1);
  return cover;
}

// The order of the draws is part of the result: an added or moved one changes every later draw
// from the same generator. Braced lists are evaluated left to right, so the gains are drawn blue
// first, then red.
CameraSettings Everyday(std::mt19937_64& rng) {
  auto uni = [&](double a, double b) { return std::uniform_real_distribution<double>(a, b)(rng); };
  CameraSettings s;
  s.exposure = uni(0.85, 1.15);
  s.whiteBalance = {uni(0.94, 1.06), 1, uni(0.94, 1.06)};
  s.jpegQuality = static_cast<int>(uni(75, 92));
  return s;
}

// What sets one kind of sequence apart. hold is required; camera, light and cover may stay empty,
// meaning everyday settings, even light and no cover.
struct Plan {
  int framesPerPhoto = 10;
  // Called once photo, duration and seed are set, so it may read the photo's shape and override
  // the rest.
  std::function<void(Held&, std::mt19937_64&)> hold;  // sets up each photo's stretch
  // Per frame of a stretch (frame j of n of the stretch-th photo): the camera's settings.
  std::function<void(int stretch, int j, int n, std::mt19937_64&, CameraSettings&, Exposure&)> camera;
  std::function<double(int j, int n)> light;  // the light on the print's left edge (1 on its right)
  std::function<double(int j, int n)> cover;  // share of the print covered
};

// Gives each photograph framesPerPhoto frames in a row. With 10 per photo, frame 37 is frame 7 of
// stretch 3, the fourth photograph.
RealSequence Stretches(const std::string& name, const std::string& condition, const std::string& what, RealLibrary& lib,
                       Plan plan) {
  RealSequence s;
  s.name = name;
  s.condition = condition;
  s.what = what;
  s.intrinsics = engine::CameraIntrinsics::FromFieldOfView(60, kWidth, kHeight);
  s.fps = 30;
  // Every target but the Leuven crop, which only its pair shows.
  std::vector<const Photo*> photos;
  for (const auto& p : lib.Targets()) {
    if (p.name != "leuven") photos.push_back(&p);
  }
  s.frames = static_cast<int>(photos.size()) * plan.framesPerPhoto;
  const uint64_t seed = Fnv(name);
  const engine::CameraIntrinsics k = s.intrinsics;
  const double fps = s.fps;
  const int videos = lib.Videos();
  const Photo* coverTexture = &lib.Decoys()[0];
  // The lambda below copies what it names, and a library cannot be copied because it owns its
  // backgrounds through unique_ptr; hence a pointer.
  RealLibrary* library = &lib;
  s.frame = [=](int f) {
    const int stretch = f / plan.framesPerPhoto, j = f % plan.framesPerPhoto;
    // Seeded afresh in each call from the stretch alone, so all frames of a stretch draw the same
    // hold, video and settings without any state kept between calls.
    std::mt19937_64 rng(seed * 1000003ull + static_cast<uint64_t>(stretch) * 7919ull);
    Held h;
    h.photo = photos[static_cast<size_t>(stretch)];
    h.duration = plan.framesPerPhoto / fps;
    h.seed = rng();
    plan.hold(h, rng);
    const int video = static_cast<int>((static_cast<uint64_t>(stretch) + seed) % static_cast<uint64_t>(videos));
    // May lie far past the video's end; Background wraps it round.
    const int videoStart = static_cast<int>(rng() % 100000);
    CameraSettings base = Everyday(rng);
    // Draws per frame come after the stretch's, from a generator of their own.
    std::mt19937_64 frameRng(rng() + static_cast<uint64_t>(j) * 104729ull);
    RealFrame out;
    out.video = video;
    out.exposure.start = f / fps;
    out.camera = base;
    if (plan.camera) plan.camera(stretch, j, plan.framesPerPhoto, frameRng, out.camera, out.exposure);
    // The video advances at its own rate: at 25 frames a second, frame 10 of a stretch shows step
    // 8 (10 / 30 * 25 = 8.33).
    out.videoFrame = videoStart + static_cast<int>(std::floor(j / fps * library->VideoRate(video)));
    const double stretchStart = (f - j) / fps;
    const double lightLeft = plan.light ? plan.light(j, plan.framesPerPhoto) : 1.0;
    const double covered = plan.cover ? plan.cover(j, plan.framesPerPhoto) : 0.0;
    // Hands and sheets alternate from photo to photo, and the hand changes its place every other
    // time.
    const int coverKind = stretch;
    // t runs on the sequence's clock, so the stretch's start is taken off. Only the poses follow
    // t; light and covered share are fixed for the frame. The cover is built from the print's
    // corners at t and so moves with it.
    out.scene = [=](double t, const LinearPicture* background) {
      const double tau = t - stretchStart;
      const Pose camera = CameraAt(h, tau, k.fx);
      Moment m;
      AddBackground(m, camera, background, k);
      Print p = MakePrint(*h.photo, h.photo->name, camera, PrintPose(h, k.fx));
      p.lightLeft = lightLeft;
      m.prints.push_back(p);
      if (covered > 0) m.covers.push_back(MakeCover(PrintCorners(p, k), covered, coverKind, *coverTexture));
      return m;
    };
    return out;
  };
  return s;
}

// Where a print of this share may lie so that all of it stays in the frame (pixels from the
// centre), with its tilt.
cv::Point2d Room(double share, double aspect) {
  // Uses 0.7 of the free margin and leaves the rest for tilt and tremble. Share 0.5 with aspect
  // 0.75 is 320x240 px, giving 112 and 84. The floor of 0 keeps the caller's range from -room to
  // room valid when the print is larger than the frame.
  const double w = share * kWidth, h = w * aspect;
  return {std::max(0.0, (kWidth - w) / 2 * 0.7), std::max(0.0, (kHeight - h) / 2 * 0.7)};
}

RealSequence Size(const std::string& name, RealLibrary& lib, double share) {
  Plan plan;
  plan.framesPerPhoto = 10;
  plan.hold = [share](Held& h, std::mt19937_64& rng) {
    auto uni = [&](double a, double b) { return std::uniform_real_distribution<double>(a, b)(rng); };
    // A large print has little margin left, so it is tilted less.
    const double tilt = share >= 0.75 ? 8 : 20;
    h.share = share;
    h.pitch = uni(-tilt, tilt);
    h.yaw = uni(-tilt, tilt);
    h.roll = uni(-15, 15);
    const cv::Point2d room = Room(share, static_cast<double>(h.photo->bgr.rows) / h.photo->bgr.cols);
    h.offset = {uni(-room.x, room.x), uni(-room.y, room.y)};
  };
  char what[128];
  std::snprintf(what, sizeof what, "each photograph at %.0f %% of the frame's width, held in a hand", share * 100);
  return Stretches(name, "size", what, lib, plan);
}

}  // namespace

// Each name needs a branch, a row in the size table or a library pair in MakeRealSequence, which
// otherwise returns an error for it.
const std::vector<std::string>& RealSetNames() {
  static const std::vector<std::string> names = {"size05",        "size10",       "size15",     "size20",    "size30",
                                                 "size50",        "size75",       "size100",    "approach",  "blur",
                                                 "exposure",      "whitebalance", "lowlight",   "occlusion", "empty",
                                                 "pair-graffiti", "pair-box",     "pair-leuven"};
  return names;
}

engine::Result<RealSequence> MakeRealSequence(const std::string& name, RealLibrary& lib) {
  static const std::pair<const char*, double> sizes[] = {{"size05", 0.05}, {"size10", 0.10}, {"size15", 0.15},
                                                         {"size20", 0.20}, {"size30", 0.30}, {"size50", 0.50},
                                                         {"size75", 0.75}, {"size100", 1.00}};
  for (const auto& [n, share] : sizes) {
    if (name == n) return Size(name, lib, share);
  }
  auto uni = [](std::mt19937_64& rng, double a, double b) { return std::uniform_real_distribution<double>(a, b)(rng); };
  if (name == "approach") {
    Plan plan;
    plan.framesPerPhoto = 45;
    plan.hold = [uni](Held& h, std::mt19937_64& rng) {
      h.share = 0.05;
      h.shareAtEnd = 0.5;
      h.pitch = uni(rng, -15, 15);
      h.yaw = uni(rng, -15, 15);
      h.roll = uni(rng, -10, 10);
      // Kept small because the approach magnifies it tenfold: 90 px plus half a print of 160 px is
      // still within the half frame of 320.
      h.offset = {uni(rng, -9, 9), uni(rng, -7, 7)};
      h.tremble = 0.3;
    };
    return Stretches(name, "approach", "each photograph from 5 % to 50 % of the frame's width, coming closer", lib,
                     plan);
  }
  if (name == "blur") {
    Plan plan;
    plan.framesPerPhoto = 15;
    plan.hold = [uni](Held& h, std::mt19937_64& rng) {
      h.share = 0.3;
      h.pitch = uni(rng, -15, 15);
      h.yaw = uni(rng, -15, 15);
      h.roll = uni(rng, -10, 10);
      h.offset = {uni(rng, -60, 60), uni(rng, -40, 40)};
      // At the swing's fastest the yaw turns 2 pi * shake * shakeHz degrees a second: 31 to 110,
      // or about 0.4 to 3.3 degrees during the shutter times below.
      h.shake = uni(rng, 2.5, 5);
      h.shakeHz = uni(rng, 2, 3.5);
    };
    plan.camera = [uni](int, int, int, std::mt19937_64& rng, CameraSettings&, Exposure& e) {
      e.shutter = uni(rng, 0.012, 0.03);
      e.readout = 0.03;
    };
    return Stretches(name, "blur",
                     "a shaking hand: each photograph at 30 % of the width, motion blur of 3 to 30 px along the "
                     "motion, rolling shutter",
                     lib, plan);
  }
  if (name == "exposure") {
    Plan plan;
    plan.framesPerPhoto = 12;
    plan.hold = [uni](Held& h, std::mt19937_64& rng) {
      h.share = 0.3;
      h.pitch = uni(rng, -15, 15);
      h.yaw = uni(rng, -15, 15);
      h.roll = uni(rng, -10, 10);
      h.offset = {uni(rng, -80, 80), uni(rng, -60, 60)};
    };
    plan.camera = [](int, int j, int n, std::mt19937_64&, CameraSettings& c, Exposure&) {
      // Equal factors per frame, about 1.25 each: 0.25 at j 0, 0.97 at j 6, 3 at j 11. Needs n
      // above 1, as do the other ramps over n - 1.
      c.exposure = 0.25 * std::pow(12.0, static_cast<double>(j) / (n - 1));
    };
    plan.light = [](int j, int) { return j % 2 == 0 ? 0.45 : 1.0; };
    return Stretches(name, "exposure",
                     "each photograph at 30 % of the width, exposed 0.25 to 3 times right, light falling unevenly", lib,
                     plan);
  }
  if (name == "whitebalance") {
    Plan plan;
    plan.framesPerPhoto = 12;
    plan.hold = [uni](Held& h, std::mt19937_64& rng) {
      h.share = 0.3;
      h.pitch = uni(rng, -15, 15);
      h.yaw = uni(rng, -15, 15);
      h.roll = uni(rng, -10, 10);
      h.offset = {uni(rng, -80, 80), uni(rng, -60, 60)};
    };
    plan.camera = [](int stretch, int j, int n, std::mt19937_64&, CameraSettings& c, Exposure&) {
      // Blue, green, red gains of light the camera was not balanced for: tungsten, shade,
      // fluorescent, sodium, one after the other, growing over the stretch.
      static const cv::Vec3d presets[] = {{0.55, 1, 1.4}, {1.35, 1, 0.8}, {0.95, 1.15, 0.7}, {0.35, 0.85, 1.55}};
      const cv::Vec3d& g = presets[stretch % 4];
      // An exponent from 0.5 to 1 brings the tint in gradually and leaves a gain of 1 alone:
      // tungsten's red goes from 1.18 to 1.4. The result replaces the everyday white balance.
      const double strength = 0.5 + 0.5 * j / (n - 1.0);
      for (int ch = 0; ch < 3; ++ch) c.whiteBalance[ch] = std::pow(g[ch], strength);
    };
    return Stretches(name, "whitebalance",
                     "each photograph at 30 % of the width under tungsten, shade, fluorescent or sodium light", lib,
                     plan);
  }
  if (name == "lowlight") {
    Plan plan;
    plan.framesPerPhoto = 12;
    plan.hold = [uni](Held& h, std::mt19937_64& rng) {
      h.share = 0.3;
      h.pitch = uni(rng, -15, 15);
      h.yaw = uni(rng, -15, 15);
      h.roll = uni(rng, -10, 10);
      h.offset = {uni(rng, -80, 80), uni(rng, -60, 60)};
      h.tremble = 0.35;
    };
    plan.camera = [](int, int, int, std::mt19937_64&, CameraSettings& c, Exposure& e) {
      e.shutter = 0.033;
      e.readout = 0.03;
      // By the sensor's formula the noise at white is sqrt(1/100 + 0.015^2), about 0.10, against
      // 0.023 with the default settings.
      c.fullWell = 100;
      c.readNoise = 0.015;
      c.lensBlur = 0.9;
      c.jpegQuality = 65;
    };
    return Stretches(name, "lowlight",
                     "each photograph at 30 % of the width in dim light: strong noise, a slow shutter, heavy JPEG", lib,
                     plan);
  }
  if (name == "occlusion") {
    Plan plan;
    plan.framesPerPhoto = 12;
    plan.hold = [uni](Held& h, std::mt19937_64& rng) {
      h.share = 0.35;
      h.pitch = uni(rng, -15, 15);
      h.yaw = uni(rng, -15, 15);
      h.roll = uni(rng, -10, 10);
      h.offset = {uni(rng, -60, 60), uni(rng, -40, 40)};
    };
    plan.cover = [](int j, int n) { return 0.15 + 0.4 * j / (n - 1.0); };
    return Stretches(name, "occlusion", "each photograph at 35 % of the width, a hand or a sheet covering 15-55 %", lib,
                     plan);
  }
  if (name == "empty") {
    RealSequence s;
    s.name = name;
    s.condition = "empty";
    s.what = "no target: decoy photographs printed in four real worlds, the camera turning and shaking";
    s.intrinsics = engine::CameraIntrinsics::FromFieldOfView(60, kWidth, kHeight);
    constexpr int kSegment = 90;
    s.frames = 4 * kSegment;
    const engine::CameraIntrinsics k = s.intrinsics;
    const std::vector<Photo>* decoys = &lib.Decoys();
    RealLibrary* library = &lib;
    const uint64_t seed = Fnv(name);
    s.frame = [=](int f) {
      const int segment = f / kSegment, j = f % kSegment;
      std::mt19937_64 rng(seed + static_cast<uint64_t>(segment) * 7919ull);
      // Moves the camera only: it has no photo, and with shareAtEnd at 0 CameraAt never divides by
      // the duration.
      Held h;
      h.seed = rng();
      h.tremble = 0.6;
      h.sway = 3;
      const double panHz = uni(rng, 0.15, 0.3), pan = uni(rng, 4, 8);
      // Two decoys on the wall, at different sizes.
      std::vector<std::pair<const Photo*, Pose>> walls;
      for (int i = 0; i < 2; ++i) {
        Held d;
        // Steps through the decoys in twos: with four of them, segment 0 shows the first two,
        // segment 1 the others, segment 2 the first two again.
        d.photo = &(*decoys)[(static_cast<size_t>(segment) * 2 + static_cast<size_t>(i)) % decoys->size()];
        d.share = uni(rng, 0.15, 0.4);
        d.offset = {(i == 0 ? -1 : 1) * uni(rng, 80, 180), uni(rng, -100, 100)};
        d.pitch = uni(rng, -20, 20);
        d.yaw = uni(rng, -20, 20);
        walls.emplace_back(d.photo, PrintPose(d, k.fx));
      }
      CameraSettings base = Everyday(rng);
      RealFrame out;
      out.video = segment % library->Videos();
      out.videoFrame = static_cast<int>(rng() % 100000) + static_cast<int>(j / 30.0 * library->VideoRate(out.video));
      out.exposure.start = f / 30.0;
      out.camera = base;
      const double segmentStart = (f - j) / 30.0;
      out.scene = [=](double t, const LinearPicture* background) {
        const double tau = t - segmentStart;
        Pose camera = CameraAt(h, tau, k.fx);
        // Multiplied from the left, the slow pan turns about the world's vertical axis, on top of
        // the tremble. It starts from 0 in each segment.
        camera.q = Quaternion::Euler(0, static_cast<float>(pan * std::sin(2 * kPi * panHz * tau)), 0) * camera.q;
        Moment m;
        AddBackground(m, camera, background, k);
        for (const auto& [photo, pose] : walls) m.prints.push_back(MakePrint(*photo, "", camera, pose));
        return m;
      };
      return out;
    };
    return s;
  }
  for (const PhotoPair& p : lib.Pairs()) {
    if (p.name != name) continue;
    RealSequence s;
    s.name = name;
    s.condition = "pair";
    s.what = p.what;
    s.truth = p.truthKind;
    s.foundWithin = p.foundWithin;
    s.intrinsics = engine::CameraIntrinsics::FromFieldOfView(60, p.frame.cols, p.frame.rows);
    s.frames = 1;
    // A pair has one ready photograph and no scene to render: frame is not set here, so users must
    // look at pair first. It points into the library's list.
    s.pair = &p;
    return s;
  }
  return engine::Error{"no real-picture sequence named \"" + name + "\""};
}

}  // namespace realset
