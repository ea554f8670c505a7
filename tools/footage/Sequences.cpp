/*
 * Describes the scripted test sequences: for each name, a camera path, the prints in the scene and
 * the effects, as a function that gives the shot of any frame. MakeSequence picks the script,
 * takes its pictures from a PictureLibrary and stores a lambda that computes a frame from its
 * number alone, so frames can be asked for in any order. Inside the lambda a Builder turns world
 * poses into poses relative to that frame's camera. The shots hold plain pointers to pictures
 * owned by the library, so the library has to outlive the sequences made from it.
 */
#include "Sequences.h"

#include <cmath>
#include <opencv2/imgcodecs.hpp>

namespace footage {

namespace {

using engine::Quaternion;
using engine::Vector3;

constexpr double kPi = 3.14159265358979323846;

// A pose in the scene's own world, where the camera moves.
struct WorldPose {
  Vector3 p;
  Quaternion q;
};

// Mixes each byte in by exclusive or and a multiplication that wraps at 64 bits, so a name gives
// the same number on every run. Reading the bytes as unsigned char keeps those above 127 from
// being sign-extended.
uint64_t Fnv(const std::string& s) {
  uint64_t h = 1469598103934665603ull;
  for (unsigned char c : s) h = (h ^ c) * 1099511628211ull;
  return h;
}

// A print standing upright, facing a camera that looks along +z.
Quaternion Upright() { return Quaternion::Euler(270, 0, 0); }

// Undoes the camera's position and then its rotation. With an unturned camera at (-900, 0, 0), a
// print at (-675, 0, 295) comes out at (225, 0, 295).
engine::TargetPose Relative(const WorldPose& camera, const WorldPose& object) {
  const Quaternion inv = camera.q.Inverse();
  return {inv * (object.p - camera.p), (inv * object.q).EulerAngles()};
}

// Smooth hand tremble: a few sines of different rates with phases drawn from the seed.
double Tremble(double t, uint64_t seed, int axis) {
  // The weights add up to 1.03, so the result stays within about plus or minus 1, and callers
  // scale it to degrees or world units. The phases depend only on seed, axis and sine number,
  // which makes the tremble repeatable at any time value, including between frames.
  double v = 0;
  const double rates[] = {0.9, 2.3, 4.1, 6.7};
  const double weights[] = {0.5, 0.3, 0.15, 0.08};
  for (int i = 0; i < 4; ++i) {
    const double phase =
        std::fmod(static_cast<double>((seed * 2654435761ull + axis * 40503ull + i * 9176ull) % 10007), 6.283);
    v += weights[i] * std::sin(2 * kPi * rates[i] * t + phase);
  }
  return v;
}

// Uses tremble axes 0 to 2 and Sway uses 3 to 5, so turning and shifting get their own phases
// under one seed. The third angle moves half as much as the others.
Quaternion Shake(double t, double degrees, uint64_t seed) {
  return Quaternion::Euler(static_cast<float>(degrees * Tremble(t, seed, 0)),
                           static_cast<float>(degrees * Tremble(t, seed, 1)),
                           static_cast<float>(0.5 * degrees * Tremble(t, seed, 2)));
}

Vector3 Sway(double t, double units, uint64_t seed) {
  return Vector3(static_cast<float>(units * Tremble(t, seed, 3)), static_cast<float>(units * Tremble(t, seed, 4)),
                 static_cast<float>(units * Tremble(t, seed, 5)));
}

// 0 -> 1 -> 0 over [0, 1], smooth at both ends.
double Bump(double x) { return 0.5 - 0.5 * std::cos(2 * kPi * std::clamp(x, 0.0, 1.0)); }
// Goes from 0 to 1 and stays there: Ease(0.5) is 0.5, and the clamp makes anything below 0 give 0
// and anything above 1 give 1. The walk relies on this to hold its final position.
double Ease(double x) { return 0.5 - 0.5 * std::cos(kPi * std::clamp(x, 0.0, 1.0)); }

// Motion blur of an exposure lasting `shutter` of a frame: how far the picture of `world` moves.
void BlurFromMotion(Effects& fx, const WorldPose& before, const WorldPose& after, Vector3 world,
                    const engine::CameraIntrinsics& k, double shutter) {
  // Projects the same world point through both cameras and takes the pixel distance as the blur of
  // the whole picture, so the point should sit at the depth of the prints. With cameras one frame
  // apart, a shift of 10 pixels and a shutter of 0.6 give a blur of 6 pixels.
  const cv::Point2d a = engine::ProjectWorldPoint(before.q.Inverse() * (world - before.p), k);
  const cv::Point2d b = engine::ProjectWorldPoint(after.q.Inverse() * (world - after.p), k);
  const cv::Point2d d = (b - a) * shutter;
  fx.blurLength = std::hypot(d.x, d.y);
  fx.blurAngle = std::atan2(d.y, d.x) * 180 / kPi;
}

// Collects one frame's shot for a camera fixed at construction. Pictures are drawn in the order
// they are added, so callers add the background first and the nearest print last.
struct Builder {
  Builder(const engine::CameraIntrinsics& intrinsics, WorldPose cam) : k(intrinsics), camera(cam) {}
  const engine::CameraIntrinsics& k;
  WorldPose camera;
  Shot shot;
  void Add(const Picture* picture, const std::string& name, const WorldPose& pose, double width = 250) {
    PlacedPicture p;
    p.name = name;
    p.picture = picture;
    p.printedWidth = width;
    p.pose = Relative(camera, pose);
    shot.pictures.push_back(p);
  }
  // Lays the strips edge to edge, centred on x = 0. Sixteen strips over 10000 units are 625 wide
  // each, the first centred at -4687.5. The empty name marks them as scenery, which gets no ground
  // truth.
  void Background(const std::vector<const Picture*>& strips, double z = 2500, double width = 10000) {
    const double w = width / strips.size();
    for (size_t i = 0; i < strips.size(); ++i) {
      const double x = -0.5 * width + (i + 0.5) * w;
      Add(strips[i], "", {Vector3(static_cast<float>(x), 0, static_cast<float>(z)), Upright()}, w);
    }
  }
};

engine::CameraIntrinsics Camera(int w, int h) { return engine::CameraIntrinsics::FromFieldOfView(60, w, h); }

// The pose of a camera at `p` whose yaw and pitch (degrees) turn it from +z.
WorldPose Look(Vector3 p, double yaw, double pitch, Quaternion shake = Quaternion::Identity()) {
  // The shake is multiplied on the right, so it turns the camera about its own axes after yaw and
  // pitch have set where it looks.
  return {p, Quaternion::Euler(static_cast<float>(pitch), static_cast<float>(yaw), 0) * shake};
}

}  // namespace

// Loads a picture once and returns the cached one afterwards. The map entry is made only after the
// image has been read, so a failed name is not remembered and a later call tries the file again.
engine::Result<const Picture*> PictureLibrary::Target(const std::string& name) {
  auto it = targets_.find(name);
  if (it != targets_.end()) return static_cast<const Picture*>(it->second.get());
  const std::string path = folder_ + "/" + name + ".png";
  cv::Mat bgr;
  try {
    // An exception here leaves the image empty, so it ends in the same error as a file that cannot
    // be read.
    bgr = cv::imread(path, cv::IMREAD_COLOR);
  } catch (const cv::Exception&) {
  }
  if (bgr.empty()) return engine::Error{path + ": no target picture (build the demo city first)"};
  auto& slot = targets_[name];
  slot = std::make_unique<Picture>(bgr);
  return static_cast<const Picture*>(slot.get());
}

const Picture* PictureLibrary::Clutter(uint64_t seed) {
  auto& slot = clutter_[seed];
  if (!slot) slot = std::make_unique<Picture>(MakeClutter(2400, 1800, seed));
  return slot.get();
}

// A filled list means that this seed has been cut already. The returned reference belongs to the
// library, and its pointers refer to pictures kept in strips_.
const std::vector<const Picture*>& PictureLibrary::Backdrop(uint64_t seed) {
  auto& out = backdrops_[seed];
  if (!out.empty()) return out;
  const cv::Mat whole = MakeClutter(2400, 1800, seed);
  constexpr int kStrips = 16;
  auto& own = strips_[seed];
  for (int i = 0; i < kStrips; ++i) {
    // Neighbours share the same integer boundary, so no column is lost or doubled even if the
    // width does not divide evenly; here each strip gets 150 of 2400 columns. The clone gives each
    // strip its own pixels instead of a view that would keep the whole sheet in memory.
    const int x0 = whole.cols * i / kStrips, x1 = whole.cols * (i + 1) / kStrips;
    own.push_back(std::make_unique<Picture>(whole.colRange(x0, x1).clone()));
    out.push_back(own.back().get());
  }
  return out;
}

// The same layout as Builder::Background for a camera at the origin looking along +z, where world
// poses already are camera-relative poses. An empty list gives an empty wall.
std::vector<PlacedPicture> BackdropWall(const std::vector<const Picture*>& strips, double z, double width) {
  std::vector<PlacedPicture> wall;
  wall.reserve(strips.size());
  const double w = width / strips.size();
  for (size_t i = 0; i < strips.size(); ++i) {
    PlacedPicture p;
    p.picture = strips[i];
    p.printedWidth = w;
    p.pose = {Vector3(static_cast<float>(-0.5 * width + (i + 0.5) * w), 0, static_cast<float>(z)), {270, 0, 0}};
    wall.push_back(p);
  }
  return wall;
}

// Each name needs a branch in MakeSequence. "walk" and "clip" can be made there too but are not
// part of this set.
const std::vector<std::string>& EvaluationSet() {
  static const std::vector<std::string> names = {"approach", "tilt",  "rotation", "shake", "lighting", "occlusion",
                                                 "clutter",  "small", "walkby",   "wall",  "still",    "empty"};
  return names;
}

// Each branch must set the intrinsics before it assigns the shot, because the lambda captures a
// copy of the sequence as it stands at that moment. The capture also copies the list of backdrop
// strips, but not the pictures behind the pointers.
engine::Result<Sequence> MakeSequence(const std::string& name, PictureLibrary& lib) {
  Sequence s;
  s.name = name;
  const std::vector<const Picture*>& clutter = lib.Backdrop(Fnv(name) % 1000 + 1);
  auto target = [&](const char* key) -> const Picture* {
    auto p = lib.Target(key);
    return p ? *p : nullptr;
  };
  // Remembers a key whose picture could not be loaded, the last one if there are several. The
  // branches carry on with null pictures, and the test at the end keeps such a sequence from being
  // returned.
  const char* missing = nullptr;
  auto need = [&](std::initializer_list<const char*> keys) {
    for (const char* k : keys) {
      if (!target(k)) missing = k;
    }
  };

  if (name == "approach") {
    need({"qingxiushan"});
    s.what = "one print from 10 % of the frame to all of it and back, turning a little";
    s.intrinsics = Camera(640, 480);
    s.frames = 360;
    const Picture* t = target("qingxiushan");
    s.shot = [=](int f) {
      const double u = f / 359.0, time = f / 30.0;
      // The distance falls from 520 to 168 around the middle of the sequence and returns to 520 at
      // the last frame, where u reaches 1.
      const double z = 520 - (520 - 168) * Bump(u);
      Builder b{s.intrinsics, Look(Sway(time, 2, 11), 0, 0, Shake(time, 0.25, 11))};
      b.Background(clutter);
      // The turn stands to the right of Upright, so it applies to the print before it is stood up
      // and spins it in its own plane, by up to 12 degrees either way.
      b.Add(t, "qingxiushan",
            {Vector3(0, 0, static_cast<float>(z)),
             Upright() * Quaternion::AngleAxis(static_cast<float>(12 * std::sin(2 * kPi * u)), Vector3::Up())});
      b.shot.effects.noise = 2;
      // The frame number serves as seed, so frames differ in their noise while the same frame
      // drawn again asks for the same noise. The other sequences do likewise.
      b.shot.effects.noiseSeed = static_cast<uint64_t>(f);
      return b.shot;
    };
  } else if (name == "tilt") {
    need({"longhushan"});
    s.what = "one print at a quarter of the frame tilting to 60 degrees about each axis";
    s.intrinsics = Camera(640, 480);
    s.frames = 300;
    const Picture* t = target("longhushan");
    s.shot = [=](int f) {
      const double time = f / 30.0;
      // The first 150 frames tilt about x and the rest about y. Each tilt peaks near 60 degrees
      // halfway and is back at 0 at frames 149 and 150, so the change of axis causes no jump.
      const double x = f < 150 ? 60 * Bump(f / 149.0) : 0, y = f >= 150 ? 60 * Bump((f - 150) / 149.0) : 0;
      Builder b{s.intrinsics, Look(Sway(time, 1, 12), 0, 0, Shake(time, 0.2, 12))};
      b.Background(clutter);
      // Here the tilt stands to the left of Upright, so it turns the standing print about the
      // world's axes.
      b.Add(t, "longhushan",
            {Vector3(0, 0, 330), Quaternion::Euler(static_cast<float>(x), static_cast<float>(y), 0) * Upright()});
      b.shot.effects.noise = 2;
      b.shot.effects.noiseSeed = static_cast<uint64_t>(f);
      return b.shot;
    };
  } else if (name == "rotation") {
    need({"jinlundong"});
    s.what = "one print turning a full circle in its plane";
    s.intrinsics = Camera(640, 480);
    s.frames = 240;
    const Picture* t = target("jinlundong");
    s.shot = [=](int f) {
      const double time = f / 30.0;
      Builder b{s.intrinsics, Look(Sway(time, 1, 13), 0, 0, Shake(time, 0.2, 13))};
      b.Background(clutter);
      // At 1.5 degrees a frame, the 240 frames make a full circle; the last one stands at 358.5,
      // so the first is not repeated. The 12 degree lean is applied last and keeps its direction
      // while the print spins.
      b.Add(t, "jinlundong",
            {Vector3(0, 0, 340), Quaternion::Euler(12, 0, 0) * Upright() *
                                     Quaternion::AngleAxis(static_cast<float>(1.5 * f), Vector3::Up())});
      b.shot.effects.noise = 2;
      b.shot.effects.noiseSeed = static_cast<uint64_t>(f);
      return b.shot;
    };
  } else if (name == "shake") {
    need({"yunlihu"});
    s.what = "a shaking hand: fast small turns with motion blur";
    s.intrinsics = Camera(640, 480);
    s.frames = 300;
    const Picture* t = target("yunlihu");
    s.shot = [=](int f) {
      // Takes a fractional frame number, so that the blur can compare the camera half a frame
      // before and half a frame after the one drawn.
      auto cam = [&](double frame) {
        const double time = frame / 30.0;
        return Look(Sway(time, 8, 14), 0, 0, Shake(time, 2.5, 14));
      };
      Builder b{s.intrinsics, cam(f)};
      b.Background(clutter);
      const WorldPose print{Vector3(0, 0, 310), Upright()};
      b.Add(t, "yunlihu", print);
      BlurFromMotion(b.shot.effects, cam(f - 0.5), cam(f + 0.5), print.p, s.intrinsics, 0.6);
      b.shot.effects.noise = 3;
      b.shot.effects.noiseSeed = static_cast<uint64_t>(f);
      return b.shot;
    };
  } else if (name == "lighting") {
    need({"dalonghu"});
    s.what = "exposure swinging from dark to bright, strong sensor noise";
    s.intrinsics = Camera(640, 480);
    s.frames = 300;
    const Picture* t = target("dalonghu");
    s.shot = [=](int f) {
      const double time = f / 30.0;
      Builder b{s.intrinsics, Look(Sway(time, 2, 15), 0, 0, Shake(time, 0.3, 15))};
      b.Background(clutter);
      b.Add(t, "dalonghu", {Vector3(0, 0, 320), Quaternion::Euler(10, 0, 0) * Upright()});
      // The gain runs between 0.45 and 1.55 with a period of 150 frames, the bias between -25 and
      // 25 with one of 110. The differing periods keep the two from repeating the same pairing.
      b.shot.effects.gain = 1.0 + 0.55 * std::sin(2 * kPi * f / 150.0);
      b.shot.effects.bias = 25 * std::sin(2 * kPi * f / 110.0);
      b.shot.effects.noise = 6;
      b.shot.effects.noiseSeed = static_cast<uint64_t>(f);
      return b.shot;
    };
  } else if (name == "occlusion") {
    need({"xiaketaoyuan"});
    s.what = "a hand and a sheet covering up to half of the print";
    s.intrinsics = Camera(640, 480);
    s.frames = 300;
    const Picture* t = target("xiaketaoyuan");
    s.shot = [=](int f) {
      const double time = f / 30.0;
      Builder b{s.intrinsics, Look(Sway(time, 1, 16), 0, 0, Shake(time, 0.25, 16))};
      b.Background(clutter);
      b.Add(t, "xiaketaoyuan", {Vector3(0, 0, 300), Upright()});
      // A hand reaching in from the left and back; a sheet sliding down from the top later.
      if (f < 150) {
        // Occluders are in camera pixels and do not follow the camera's tremble. The outline is a
        // half circle from top to bottom, closed by two points left of the picture; its tip
        // reaches x = 50 at frame 0 and about 380 at the peak.
        const double reach = 330 * Bump(f / 149.0);
        std::vector<cv::Point2d> hand;
        for (int i = 0; i <= 16; ++i) {
          const double a = -kPi / 2 + kPi * i / 16;
          hand.emplace_back(-40 + reach + 90 * std::cos(a), 260 + 110 * std::sin(a));
        }
        hand.emplace_back(-40, 420);
        hand.emplace_back(-40, 100);
        b.shot.occluders.push_back({hand, cv::Scalar(120, 150, 200)});
      } else {
        // With no drop the sheet's lower edge lies at -20 and -30, above the picture; at the peak
        // it comes down to about 210 and 200.
        const double drop = 230 * Bump((f - 150) / 149.0);
        b.shot.occluders.push_back(
            {{{60, -20}, {560, -20}, {580, -20 + drop}, {80, -30 + drop}}, cv::Scalar(235, 235, 230)});
      }
      b.shot.effects.noise = 2;
      b.shot.effects.noiseSeed = static_cast<uint64_t>(f);
      return b.shot;
    };
  } else if (name == "clutter") {
    need({"huahuadashijie"});
    s.what = "a busy street: the camera turns away from the print and back, three times";
    s.intrinsics = Camera(640, 480);
    s.frames = 360;
    const Picture* t = target("huahuadashijie");
    s.shot = [=](int f) {
      auto cam = [&](double frame) {
        const double time = frame / 30.0;
        // A period of 120 frames gives three full swings in 360, each to 50 degrees on one side
        // and then the other: frame 30 stands at +50, frame 60 faces the print, frame 90 stands at
        // -50.
        const double yaw = 50 * std::sin(2 * kPi * frame / 120.0);
        return Look(Sway(time, 2, 17), yaw, 4 * std::sin(2 * kPi * frame / 90.0), Shake(time, 0.3, 17));
      };
      Builder b{s.intrinsics, cam(f)};
      b.Background(clutter, 1800, 9000);
      const WorldPose print{Vector3(0, 0, 340), Upright()};
      b.Add(t, "huahuadashijie", print);
      BlurFromMotion(b.shot.effects, cam(f - 0.5), cam(f + 0.5), print.p, s.intrinsics, 0.4);
      b.shot.effects.noise = 2;
      b.shot.effects.noiseSeed = static_cast<uint64_t>(f);
      return b.shot;
    };
  } else if (name == "small") {
    need({"baiheguan"});
    s.what = "a print at a tenth of the frame, tilted, in a hand";
    s.intrinsics = Camera(640, 480);
    s.frames = 240;
    const Picture* t = target("baiheguan");
    s.shot = [=](int f) {
      const double time = f / 30.0;
      Builder b{s.intrinsics, Look(Sway(time, 3, 18), 0, 0, Shake(time, 0.4, 18))};
      b.Background(clutter);
      b.Add(t, "baiheguan",
            {Vector3(40, -20, 500), Quaternion::Euler(20, static_cast<float>(10 * std::sin(time)), 0) * Upright()});
      b.shot.effects.noise = 2;
      b.shot.effects.noiseSeed = static_cast<uint64_t>(f);
      return b.shot;
    };
  } else if (name == "walkby") {
    need({"fenghuanggu", "kunlunguan", "gumingzhai", "damingshan"});
    s.what = "four prints on a wall, entering and leaving the frame one after the other";
    s.intrinsics = Camera(640, 480);
    s.frames = 330;
    std::vector<const Picture*> ts = {target("fenghuanggu"), target("kunlunguan"), target("gumingzhai"),
                                      target("damingshan")};
    s.shot = [=](int f) {
      auto cam = [&](double frame) {
        const double time = frame / 30.0;
        // The camera slides from x = -900 to 900, reaching the end exactly at frame 329, the last
        // one. It passes the first print, at -675, around frame 41.
        return Look(Vector3(static_cast<float>(-900 + 1800 * frame / 329.0), 0, 0) + Sway(time, 2, 19), 0, 0,
                    Shake(time, 0.3, 19));
      };
      Builder b{s.intrinsics, cam(f)};
      b.Background(clutter);
      const char* names[] = {"fenghuanggu", "kunlunguan", "gumingzhai", "damingshan"};
      for (int i = 0; i < 4; ++i)
        b.Add(ts[static_cast<size_t>(i)], names[i], {Vector3(static_cast<float>(-675 + 450 * i), 0, 295), Upright()});
      // One point at the prints' depth serves for all four, since a sideways move shifts
      // everything at that depth by nearly the same number of pixels.
      BlurFromMotion(b.shot.effects, cam(f - 0.5), cam(f + 0.5), Vector3(0, 0, 295), s.intrinsics, 0.4);
      b.shot.effects.noise = 2;
      b.shot.effects.noiseSeed = static_cast<uint64_t>(f);
      return b.shot;
    };
  } else if (name == "wall") {
    s.what = "a wall of 20 prints at 1280x720, the camera drifting over it";
    s.intrinsics = Camera(1280, 720);
    s.frames = 300;
    static const char* keys[] = {"huayuhu",     "huanancheng",  "minzubowuguan", "guangxikejiguan", "guangxiguihuaguan",
                                 "qingxiushan", "longhushan",   "jinlundong",    "yunlihu",         "shuijinshunzhuang",
                                 "dalonghu",    "jinlianhu",    "xiaketaoyuan",  "huahuadashijie",  "yilingyan",
                                 "damingshan",  "wanguchayuan", "baiheguan",     "shishangongyuan", "hetiannonggeng"};
    std::vector<const Picture*> ts;
    for (const char* k : keys) {
      need({k});
      ts.push_back(target(k));
    }
    s.shot = [=](int f) {
      const double time = f / 30.0;
      Builder b{s.intrinsics,
                Look(Sway(time, 3, 20), 3 * std::sin(time * 0.8), 2 * std::sin(time * 0.6), Shake(time, 0.2, 20))};
      b.Background(clutter);
      for (int i = 0; i < 20; ++i) {
        // Five columns by four rows, filled row by row from the top; i / 5 is a whole-number
        // division. Print 7 is in column 2 and row 1, so x = 0 and y = 107.5.
        const float x = static_cast<float>((i % 5 - 2) * 285), y = static_cast<float>((1.5 - i / 5) * 215);
        b.Add(ts[static_cast<size_t>(i)], keys[i], {Vector3(x, y, 800), Upright()});
      }
      b.shot.effects.noise = 2;
      b.shot.effects.noiseSeed = static_cast<uint64_t>(f);
      return b.shot;
    };
  } else if (name == "still") {
    need({"qingxiushan"});
    s.what = "a print on a tripod: nothing moves, only the sensor's noise";
    s.intrinsics = Camera(640, 480);
    s.frames = 240;
    const Picture* t = target("qingxiushan");
    s.shot = [=](int f) {
      Builder b{s.intrinsics, Look(Vector3(0, 0, 0), 0, 0)};
      b.Background(clutter);
      b.Add(t, "qingxiushan", {Vector3(20, -10, 330), Quaternion::Euler(15, 10, 0) * Upright()});
      b.shot.effects.noise = 3;
      b.shot.effects.noiseSeed = static_cast<uint64_t>(f);
      // Marks the frame as motionless, which holds because the camera and the print have constant
      // poses here; only the noise seed changes.
      b.shot.still = true;
      return b.shot;
    };
  } else if (name == "empty" || name == "walk" || name == "clip") {
    // Below.
  } else {
    // A name handled in the second chain below must also be listed in the condition above, or it
    // is refused here.
    return engine::Error{"no sequence named \"" + name + "\""};
  }

  if (name == "empty") {
    s.what = "no target at all: a street with prints that are not in the database, turning and shaking";
    s.intrinsics = Camera(640, 480);
    s.frames = 600;
    // Made at the first request and kept until the program ends, so the pointers in the shots do
    // not depend on the library for these pictures.
    static std::vector<std::unique_ptr<Picture>> decoys;
    if (decoys.empty()) {
      for (uint64_t seed : {9001, 9002, 9003}) decoys.push_back(std::make_unique<Picture>(MakeTargetPicture(seed)));
    }
    std::vector<const Picture*> ds;
    for (const auto& d : decoys) ds.push_back(d.get());
    s.shot = [=](int f) {
      auto cam = [&](double frame) {
        const double time = frame / 30.0;
        return Look(Sway(time, 4, 21), 55 * std::sin(2 * kPi * frame / 300.0), 6 * std::sin(2 * kPi * frame / 140.0),
                    Shake(time, 0.8, 21));
      };
      Builder b{s.intrinsics, cam(f)};
      b.Background(clutter);
      for (int i = 0; i < 3; ++i) {
        // The empty name keeps the decoys out of the ground truth, so the sequence has no targets
        // at all.
        b.Add(ds[static_cast<size_t>(i)], "", {Vector3(static_cast<float>(-500 + 500 * i), 0, 420), Upright()});
      }
      BlurFromMotion(b.shot.effects, cam(f - 0.5), cam(f + 0.5), Vector3(0, 0, 420), s.intrinsics, 0.5);
      b.shot.effects.noise = 3;
      b.shot.effects.noiseSeed = static_cast<uint64_t>(f);
      return b.shot;
    };
  } else if (name == "clip") {
    need({"qingxiushan"});
    s.what = "a short clip for tests: a print enters, stays, leaves and comes back";
    s.intrinsics = Camera(320, 240);
    s.frames = 120;
    const Picture* t = target("qingxiushan");
    s.shot = [=](int f) {
      // Out of view, in (frames 20-59), out (60-89), in again (90-).
      const double yaw = f < 20 ? 60 : f < 60 ? 0 : f < 90 ? -60 : 0;
      Builder b{s.intrinsics, Look(Vector3(0, 0, 0), yaw, 0)};
      b.Background(clutter);
      b.Add(t, "qingxiushan", {Vector3(0, 0, 300), Upright()});
      b.shot.effects.noise = 1;
      b.shot.effects.noiseSeed = static_cast<uint64_t>(f);
      return b.shot;
    };
  } else if (name == "walk") {
    need({"longhushan", "qingxiushan"});
    s.what =
        "the demo's walk: along a wall to a print of 龙虎山, on past it, then round the wall's end to the lectern "
        "print of 青秀山, held";
    s.intrinsics = Camera(960, 540);
    // The camera path divides by 100 to get seconds, so the two have to change together. The 2270
    // frames last 22.7 seconds.
    s.fps = 100;
    s.frames = 2270;
    s.supersample = 1;
    const Picture* passing = target("longhushan");
    const Picture* held = target("qingxiushan");
    const Picture* wall = lib.Clutter(4242);
    // The held print ends up where the scripted demo puts it: (0, -250, 600), (315, 0, 0); the
    // wall hides it until the camera has walked past the wall's end.
    const WorldPose lectern{Vector3(0, -250, 600), Quaternion::Euler(315, 0, 0)};
    s.shot = [=](int f) {
      auto cam = [&](double k) {
        const double time = k / 100.0;
        // It opens in front of the bare wall and stands a moment (the app's start-up picture
        // covers the first 2 s of the demo's camera: the print comes into view after it has
        // gone), walks along the wall until the print is in the picture, stands, walks on past
        // it and round the wall's end.
        double x = 0;
        // Each stretch starts where the one before ends: -2050 until frame 110, -1250 at 350, held
        // until 390, -500 at 490 and 0 at 570, after which Ease holds it. Frame 230 is halfway
        // through the first walk, at -1650. Changing one stretch means matching its neighbours, or
        // the camera jumps.
        if (k < 110) {
          x = -2050;
        } else if (k < 350) {
          x = -2050 + 800 * Ease((k - 110) / 240.0);
        } else if (k < 390) {
          x = -1250;
        } else if (k < 490) {
          x = -1250 + 750 * Ease((k - 390) / 100.0);
        } else {
          x = -500 + 500 * Ease((k - 490) / 80.0);
        }
        const bool walking = k < 570;
        // The side-to-side look fades out over frames 490 to 570, so it has reached 0 when walking
        // ends and the view does not snap.
        const double look = walking ? 4 * std::sin(time * 1.3) * (1 - Ease((k - 490) / 80.0)) : 0;
        return Look(Vector3(static_cast<float>(x), 0, 0) + Sway(time, walking ? 3 : 0.6, 22), look, 0,
                    Shake(time, walking ? 0.35 : 0.1, 22));
      };
      Builder b{s.intrinsics, cam(f)};
      b.Background(clutter);
      // Added far to near: the held print at depth 600, the wall at 350, the passing print at 349,
      // just in front of it. The wall spans x from -2400 to -200. Seen from x = -500, the line to
      // the held print's centre crosses the wall's depth at about -208, still behind the wall;
      // from x = 0 it is clear.
      b.Add(held, "qingxiushan", lectern);
      b.Add(wall, "", {Vector3(-1300, 0, 350), Upright()}, 2200);
      b.Add(passing, "longhushan", {Vector3(-1100, 40, 349), Upright()});
      BlurFromMotion(b.shot.effects, cam(f - 0.5), cam(f + 0.5), Vector3(0, 0, 400), s.intrinsics, 0.5);
      b.shot.effects.noise = 2;
      b.shot.effects.noiseSeed = static_cast<uint64_t>(f);
      return b.shot;
    };
  }
  // Asks the library again only to get the reason; failures are not cached, so the load is tried
  // once more and reports it.
  if (missing) return engine::Error{std::string("sequence \"") + name + "\": " + lib.Target(missing).error()};
  return s;
}

}  // namespace footage
