/*
 * Renders a full 360 by 180 degree picture of a small outdoor scene by casting rays from one eye
 * point. RenderPanorama checks the request and has SpotWorld::Make build the world: model meshes,
 * colours, signs, an optional lake, trees and hills, with the layout drawn from a generator seeded
 * by the request's key. After that the world is only read, so several threads can call Radiance at
 * once. Radiance tries the shapes, then the flat ground, then hills and sky. The image takes two
 * passes, pixel corners first and then the pixels that blend them.
 */
#include "Panorama.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <optional>
#include <random>
#include <thread>

#include "PanoramaScene.h"
#include "Raster.h"

namespace democity {

namespace {

constexpr double kPi = 3.14159265358979323846;
// The model is authored in decimetres (a 42 m plate); its root scale is the AR miniature's.
constexpr double kMetresPerUnit = 0.1;
constexpr double kEyeHeight = 1.6;

using engine::Error;
using engine::Result;
using engine::Value;

// The tag is handed to the scene with a shape and read back in ShapeColour, where it picks the
// material. A new tag needs a case there, or its albedo is left at the default.
enum Tag { kPlaza, kWall, kBoard, kPost, kStone, kPlinth, kTrunk, kCrown };

// The result depends on nothing but the bytes and their order, so a key gives the same hue, noise
// and layout on each run. std::hash makes no such promise between programs.
uint64_t Hash(const std::string& s) {
  uint64_t h = 1469598103934665603ULL;
  for (unsigned char c : s) h = (h ^ c) * 1099511628211ULL;
  return h;
}

// Xor-shifts and multiplications by odd numbers can be undone, so different inputs give different
// outputs while nearby inputs land far apart.
uint32_t Mix32(uint32_t h) {
  h ^= h >> 16;
  h *= 0x7feb352dU;
  h ^= h >> 15;
  h *= 0x846ca68bU;
  h ^= h >> 16;
  return h;
}

// The slope is zero at t = 0 and t = 1, which lets neighbouring noise cells join without a crease.
// Smooth(0.25) is 0.0625 * 2.5 = 0.156.
double Smooth(double t) { return t * t * (3 - 2 * t); }
double SmoothStep(double a, double b, double x) { return Smooth(std::clamp((x - a) / (b - a), 0.0, 1.0)); }

// Value noise on an integer lattice, 0..1. Lattice values come from a hash of the cell and a
// seed, so the pattern is the same on every run and depends on world places only (which is
// what keeps the panorama seamless where its two edges meet).
class Noise {
 public:
  explicit Noise(uint32_t seed) : seed_(seed) {}
  // Blends the eight lattice values around the point, first along x, then y, then z. floor, unlike
  // a plain cast to int, rounds negative places down too, so the cells keep their size across
  // zero.
  double At(double x, double y, double z) const {
    const double fx = std::floor(x), fy = std::floor(y), fz = std::floor(z);
    const int ix = int(fx), iy = int(fy), iz = int(fz);
    const double tx = Smooth(x - fx), ty = Smooth(y - fy), tz = Smooth(z - fz);
    double c[2][2][2];
    for (int k = 0; k < 2; ++k)
      for (int j = 0; j < 2; ++j)
        for (int i = 0; i < 2; ++i) c[k][j][i] = Lattice(ix + i, iy + j, iz + k);
    auto lerp = [](double a, double b, double t) { return a + (b - a) * t; };
    const double y0 = lerp(lerp(c[0][0][0], c[0][0][1], tx), lerp(c[0][1][0], c[0][1][1], tx), ty);
    const double y1 = lerp(lerp(c[1][0][0], c[1][0][1], tx), lerp(c[1][1][0], c[1][1][1], tx), ty);
    return lerp(y0, y1, tz);
  }
  // Adds octaves of half the strength and about twice the frequency, then divides by the summed
  // strengths so the result stays in 0..1. Three octaves weigh 0.5 + 0.25 + 0.125 = 0.875. It
  // needs at least one octave, or the division is 0 / 0.
  double Fbm(double x, double y, double z, int octaves) const {
    double sum = 0, amplitude = 0.5, total = 0;
    for (int o = 0; o < octaves; ++o) {
      sum += amplitude * At(x, y, z);
      total += amplitude;
      // A factor slightly off 2 and a shift per axis keep the lattices of the octaves from lining
      // up, which would show as a grid.
      x = x * 2.03 + 17.1;
      y = y * 2.03 + 5.3;
      z = z * 2.03 + 11.7;
      amplitude *= 0.5;
    }
    return sum / total;
  }

 private:
  double Lattice(int x, int y, int z) const {
    // The casts make negative coordinates wrap as unsigned numbers, so the products are well
    // defined for cells on either side of zero.
    const uint32_t h = Mix32(uint32_t(x) * 0x8da6b343U ^ uint32_t(y) * 0xd8163841U ^ uint32_t(z) * 0xcb1ab31fU ^ seed_);
    return double(h) / 4294967296.0;
  }
  uint32_t seed_;
};

Vec3 Hsv(double h, double s, double v) {
  // Brings any hue into 0..360. The second fmod is needed because the first keeps the sign: -40
  // stays -40, then becomes 320.
  h = std::fmod(std::fmod(h, 360) + 360, 360);
  const double c = v * s, x = c * (1 - std::fabs(std::fmod(h / 60.0, 2) - 1)), m = v - c;
  Vec3 rgb;
  if (h < 60)
    rgb = {c, x, 0};
  else if (h < 120)
    rgb = {x, c, 0};
  else if (h < 180)
    rgb = {0, c, x};
  else if (h < 240)
    rgb = {0, x, c};
  else if (h < 300)
    rgb = {x, 0, c};
  else
    rgb = {c, 0, x};
  return rgb + Vec3{m, m, m};
}

bool NameHasAny(const std::string& name, std::initializer_list<const char*> words) {
  for (const char* w : words) {
    if (name.find(w) != std::string::npos) return true;
  }
  return false;
}

// A picture on a face, sampled bilinearly with u to the right and v down.
class FaceTexture {
 public:
  FaceTexture() = default;
  explicit FaceTexture(const Raster& r) : width_(r.Width()), height_(r.Height()), pixels_(r.Pixels()) {}
  bool Empty() const { return pixels_.empty(); }
  Vec3 Sample(double u, double v) const {
    // Positions run from the centre of the first pixel to the centre of the last. In a picture 5
    // wide, u = 0.5 gives x = 2. At u = 1 the right neighbour is clamped to the last column, so
    // nothing is read past the edge.
    const double x = std::clamp(u, 0.0, 1.0) * (width_ - 1), y = std::clamp(v, 0.0, 1.0) * (height_ - 1);
    const int x0 = int(x), y0 = int(y), x1 = std::min(x0 + 1, width_ - 1), y1 = std::min(y0 + 1, height_ - 1);
    const double tx = x - x0, ty = y - y0;
    auto at = [&](int px, int py) {
      // Pixels are four bytes each, and the fourth, alpha, is ignored.
      const uint8_t* p = &pixels_[(size_t(py) * size_t(width_) + size_t(px)) * 4];
      return Vec3{p[0] / 255.0, p[1] / 255.0, p[2] / 255.0};
    };
    return Mix(Mix(at(x0, y0), at(x1, y0), tx), Mix(at(x0, y1), at(x1, y1), tx), ty);
  }

 private:
  int width_ = 0, height_ = 0;
  std::vector<uint8_t> pixels_;
};

// A sign face: a border, the display name as large as fits, and optionally the key below.
FaceTexture SignFace(int width, int height, Vec3 face, Vec3 ink, const std::string& name, const std::string& subtitle,
                     const std::string& font) {
  auto rgba = [](Vec3 c) {
    return Rgba{uint8_t(std::clamp(c.x, 0.0, 1.0) * 255), uint8_t(std::clamp(c.y, 0.0, 1.0) * 255),
                uint8_t(std::clamp(c.z, 0.0, 1.0) * 255), 255};
  };
  Raster r(width, height, rgba(face));
  const int border = std::max(2, height / 16);
  const Rgba line = rgba(Mix(face, ink, 0.55));
  r.FillRect(border, border, width - 2 * border, border / 2 + 1, line);
  r.FillRect(border, height - border - border / 2 - 1, width - 2 * border, border / 2 + 1, line);
  r.FillRect(border, border, border / 2 + 1, height - 2 * border, line);
  r.FillRect(width - border - border / 2 - 1, border, border / 2 + 1, height - 2 * border, line);
  // Leaves three border widths free on either side. A 640 x 270 face has a border of 16, so the
  // name gets 640 - 96 = 544 pixels.
  const int room = width - 6 * border;
  const double nameShare = subtitle.empty() ? 0.62 : 0.5;
  int size = int(height * nameShare);
  // Scales the size by room / width and measures again, since text width need not follow the size
  // exactly. While the text is too wide the integer division makes the size strictly smaller, so
  // the loop ends, at the latest when the size is 6 or less.
  for (int w = Raster::TextWidth(font, name, size); w > room && size > 6; w = Raster::TextWidth(font, name, size)) {
    size = size * room / w;
  }
  // Text is placed by its baseline, so a name standing alone goes a little below the middle, by 36
  // % of its size. With a subtitle the name moves to 56 % of the height and the subtitle's
  // baseline to 82 %.
  const int baseline = subtitle.empty() ? height / 2 + size * 36 / 100 : height * 56 / 100;
  r.Text(font, name, width / 2, baseline, size, rgba(ink));
  if (!subtitle.empty()) r.Text(font, subtitle, width / 2, height * 82 / 100, std::max(6, height / 7), rgba(ink));
  return FaceTexture(r);
}

struct ModelPart {
  std::string name;
  std::vector<Vec3> vertices;
  std::vector<int> triangles;
};

engine::Status ReadVec3(const Value* v, Vec3& out) {
  // A missing value is no error: `out` keeps what it held, which makes a node's position optional.
  if (!v) return engine::Status::Ok();
  if (!v->IsArray() || v->Size() != 3) return Error{"needs three numbers"};
  double c[3];
  for (size_t i = 0; i < 3; ++i) {
    const Value& n = v->AsArray()[i];
    if (!n.IsNumber()) return Error{"needs three numbers"};
    c[i] = n.AsNumber();
  }
  out = {c[0], c[1], c[2]};
  return engine::Status::Ok();
}

// The meshes of a model template, placed in the model's frame by the nodes' positions (the
// demo city's models use no rotation or scale below the root).
engine::Status CollectParts(const Value& node, Vec3 offset, const std::string& where, std::vector<ModelPart>& parts) {
  if (!node.IsObject()) return Error{where + ": not an object"};
  const Value* nameValue = node.Find("name");
  const std::string name = nameValue && nameValue->IsString() ? nameValue->AsString() : "";
  // The path of node names grows with the recursion, so an error says which node of the template
  // it came from.
  const std::string here = where + "/" + name;
  Vec3 position;
  if (auto st = ReadVec3(node.Find("position"), position); !st) return Error{here + ": position " + st.error()};
  const Vec3 origin = offset + position;
  if (const Value* components = node.Find("components"); components && components->IsArray()) {
    for (const Value& c : components->AsArray()) {
      const Value* type = c.Find("type");
      if (!type || !type->IsString() || type->AsString() != "MeshData") continue;
      const Value* fields = c.Find("fields");
      const Value* vertices = fields ? fields->Find("vertices") : nullptr;
      const Value* triangles = fields ? fields->Find("triangles") : nullptr;
      // A mesh that lacks either array, or whose index count is not a multiple of three, fails the
      // whole build instead of being skipped.
      if (!vertices || !vertices->IsArray() || !triangles || !triangles->IsArray() || triangles->Size() % 3 != 0) {
        return Error{here + ": MeshData needs \"vertices\" and \"triangles\" (three indices each)"};
      }
      ModelPart part;
      part.name = name;
      for (const Value& v : vertices->AsArray()) {
        Vec3 p;
        if (auto st = ReadVec3(&v, p); !st) return Error{here + ": a vertex " + st.error()};
        // Offsets add up in the model's own units and are scaled once, here. A vertex 210 units
        // from the origin ends 21 m away. Scaling `origin` earlier as well would shrink the
        // offsets twice.
        part.vertices.push_back((origin + p) * kMetresPerUnit);
      }
      for (const Value& t : triangles->AsArray()) {
        // Indices are checked against this part's own vertices, which must therefore be read
        // first. Later code can then use them without a range check.
        if (!t.IsNumber() || t.AsNumber() < 0 || t.AsNumber() >= double(part.vertices.size())) {
          return Error{here + ": a triangle index out of range"};
        }
        part.triangles.push_back(int(t.AsNumber()));
      }
      parts.push_back(std::move(part));
    }
  }
  if (const Value* children = node.Find("children"); children && children->IsArray()) {
    for (const Value& child : children->AsArray()) {
      if (auto st = CollectParts(child, origin, here, parts); !st) return st;
    }
  }
  return engine::Status::Ok();
}

struct Ellipse {
  double cx = 0, cz = 0, rx = 0, rz = 0;
  // < 1 inside, 1 on the rim.
  double Reach(double x, double z) const {
    const double dx = (x - cx) / rx, dz = (z - cz) / rz;
    return std::sqrt(dx * dx + dz * dz);
  }
};

// One spot's world: shapes, ground, hills, sky, light and colours, and the colour seen along
// any ray from the eye.
class SpotWorld {
 public:
  static Result<SpotWorld> Make(const PanoramaRequest& request, int columns);
  Vec3 Radiance(Vec3 d, double u) const;

 private:
  // Seeds two independent sources from the key. The different prefixes keep the noise pattern from
  // being tied to the layout numbers. Build does the rest, since a constructor could not return
  // its error.
  SpotWorld(const PanoramaRequest& request, int columns)
      : noise_(uint32_t(Hash("pano:" + request.key))),
        rng_(uint32_t(Hash("pano-layout:" + request.key))),
        columns_(columns) {}
  // Draws the next number in 0..1, without 1 itself. Draws come from one sequence, so adding,
  // removing or moving one changes what is drawn after it, such as the trees and hills.
  double Random() { return double(rng_()) / 4294967296.0; }
  double Range(double a, double b) { return a + (b - a) * Random(); }
  engine::Status Build(const PanoramaRequest& request);
  void ChooseLook(const PanoramaRequest& request);
  void PlaceTrees();
  void MakeHills(bool mountains);

  Vec3 Sky(Vec3 d) const;
  Vec3 Background(Vec3 d, double u) const;
  Vec3 Ground(Vec3 d, double t) const;
  Vec3 ShapeColour(Vec3 d, const PanoramaHit& hit) const;
  Vec3 Light(Vec3 albedo, Vec3 p, Vec3 n, int self) const;
  Vec3 Fog(Vec3 c, double distance) const { return Mix(c, haze_, 1 - std::exp(-distance / 900.0)); }
  double HillAt(const std::vector<double>& table, double u) const;

  Noise noise_;
  std::mt19937 rng_;
  int columns_;
  PanoramaScene scene_;
  Vec3 eye_;
  Vec3 toSun_;
  double hue_ = 0;
  // Colours.
  Vec3 zenith_, horizon_, haze_, sunLight_, ambient_, wall_, roof_, board_, plaza_, plateSide_, path_, grass_, flowerA_,
      flowerB_, stone_, water_;
  std::vector<Vec3> treeColours_;
  // Layout, in metres; the model stands on the origin and the eye looks at it along +z.
  double plateHalf_ = 21, plateTop_ = 0.6;
  double pathHalf_ = 1.8;
  std::optional<Ellipse> lake_;
  FaceTexture boardFace_, stoneFace_;
  Vec3 boardLo_, boardHi_;
  Vec3 stoneSize_;
  std::vector<std::pair<Vec3, double>> trees_;
  // Hill profiles: elevation in radians per column (one more than the columns, the first
  // repeated, so lookups wrap).
  std::vector<double> farHills_, nearHills_;
  double cloudCover_ = 0.5;
  Vec3 cloudShift_;
};

Result<SpotWorld> SpotWorld::Make(const PanoramaRequest& request, int columns) {
  SpotWorld world(request, columns);
  if (auto st = world.Build(request); !st) return Error{st.error()};
  return world;
}

void SpotWorld::ChooseLook(const PanoramaRequest& request) {
  hue_ = double(Hash(request.key) % 360);  // the same hue as the spot's picture
  const double skyHue = 208 + 14 * std::sin(hue_ * kPi / 180);
  zenith_ = Hsv(skyHue, Range(0.5, 0.62), Range(0.72, 0.82));
  horizon_ = Hsv(skyHue - 8, 0.16, 0.95);
  haze_ = Hsv(skyHue - 5, 0.14, 0.90);
  // Azimuth 0 is +z, the way the eye looks, so 180 degrees give or take 55 puts the sun behind the
  // visitor. It then shines on the sides of the building that face the eye.
  const double sunElevation = Range(36, 56) * kPi / 180, sunAzimuth = (180 + Range(-55, 55)) * kPi / 180;
  toSun_ = {std::cos(sunElevation) * std::sin(sunAzimuth), std::sin(sunElevation),
            std::cos(sunElevation) * std::cos(sunAzimuth)};
  sunLight_ = Vec3{1.0, 0.95, 0.86} * 0.78;
  ambient_ = Mix(zenith_, Vec3{1, 1, 1}, 0.45) * 0.42;
  wall_ = Hsv(hue_, 0.2, 0.93);
  roof_ = Hsv(hue_, 0.5, 0.55);
  board_ = Hsv(hue_, 0.72, 0.5);
  plaza_ = {0.80, 0.76, 0.70};
  plateSide_ = {0.58, 0.55, 0.50};
  path_ = {0.70, 0.66, 0.60};
  grass_ = Mix(Vec3{0.33, 0.52, 0.20}, Hsv(hue_, 0.5, 0.5), 0.08);
  flowerA_ = Hsv(hue_, 0.75, 0.92);
  flowerB_ = Hsv(hue_ + 35, 0.55, 0.98);
  stone_ = {0.80, 0.77, 0.70};
  water_ = Hsv(skyHue - 20, 0.55, 0.32);
  // Five greens come before the flowering colour, so a crown's hash picks the flowering tree in
  // about one case of six. The list must not be empty, because ShapeColour takes the hash modulo
  // its size.
  for (int i = 0; i < 5; ++i) treeColours_.push_back(Hsv(Range(85, 135), Range(0.45, 0.7), Range(0.32, 0.5)));
  treeColours_.push_back(Hsv(hue_, 0.45, 0.85));  // a flowering tree in the spot's colour
  cloudCover_ = Range(0.42, 0.6);
  cloudShift_ = {Range(0, 100), Range(0, 100), Range(0, 100)};
}

engine::Status SpotWorld::Build(const PanoramaRequest& request) {
  if (!request.model) return Error{request.key + ": no model"};
  std::vector<ModelPart> parts;
  if (auto st = CollectParts(*request.model, {}, request.key, parts); !st) return st;
  if (parts.empty()) return Error{request.key + ": the model has no meshes"};
  // Comes before the signs are drawn, since SignFace needs the board and stone colours, and before
  // Prepare, which needs the sun's direction.
  ChooseLook(request);

  // The model: the plate, the building's levels, the sign board. In the model the board
  // floats over the roof's middle and turns to the camera; a tall building would hide it
  // from the path, so here it stands on posts at the front of the top level, facing the eye.
  auto bounds = [](const ModelPart& part, Vec3& lo, Vec3& hi) {
    lo = hi = part.vertices.empty() ? Vec3{} : part.vertices[0];
    for (const Vec3& v : part.vertices) {
      lo = {std::min(lo.x, v.x), std::min(lo.y, v.y), std::min(lo.z, v.z)};
      hi = {std::max(hi.x, v.x), std::max(hi.y, v.y), std::max(hi.z, v.z)};
    }
  };
  // A first pass over the parts finds the top and front edge of the highest one, because the board
  // may come before it in the list and cannot be moved until both are known.
  double roofTop = 0, roofFront = 0;
  for (const ModelPart& part : parts) {
    Vec3 lo, hi;
    bounds(part, lo, hi);
    if (part.name == "Diban") {
      // The plate is taken as centred on the origin, so its largest x or z is half its side.
      // Without a plate the defaults of 21 m and 0.6 m stay.
      plateHalf_ = std::max(hi.x, hi.z);
      plateTop_ = hi.y;
    } else if (part.name != "Board" && hi.y > roofTop) {
      roofTop = hi.y;
      // The eye stands at negative z, so the smallest z is the edge facing it.
      roofFront = lo.z;
    }
  }
  bool haveBoard = false;
  for (ModelPart& part : parts) {
    const Tag tag = part.name == "Diban" ? kPlaza : part.name == "Board" ? kBoard : kWall;
    if (tag == kBoard) {
      bounds(part, boardLo_, boardHi_);
      // Puts the middle of the board 0.8 m behind the roof's front edge. With the edge at -6 and
      // the board centred on 0, the shift is -5.2. The bounds move with the vertices because the
      // posts and the face lookup use them later.
      const double shift = roofFront + 0.8 - (boardLo_.z + boardHi_.z) / 2;
      for (Vec3& v : part.vertices) v.z += shift;
      boardLo_.z += shift;
      boardHi_.z += shift;
      haveBoard = true;
    }
    scene_.AddMesh(part.vertices, part.triangles, tag);
  }
  const double front = plateHalf_ + 13;  // the eye stands on the path, this far from the model's centre
  eye_ = {0, kEyeHeight, -front};
  if (haveBoard) {
    const double postsAt = (boardHi_.x - boardLo_.x) * 0.3, middle = (boardLo_.z + boardHi_.z) / 2;
    if (boardLo_.y > roofTop) {
      // Two posts, 30 % of the board's width to either side of the middle, rise from the roof. The
      // extra 0.1 m runs them into the board so that no gap shows. A board that does not clear the
      // roof gets none.
      for (double x : {-postsAt, postsAt})
        scene_.AddBox({x, roofTop, middle}, {0.3, boardLo_.y - roofTop + 0.1, 0.3}, 0, kPost);
    }
    const double w = boardHi_.x - boardLo_.x, h = boardHi_.y - boardLo_.y;
    // The picture has 24 pixels per metre within limits, so a board of 10 x 2 m gets 240 x 48
    // pixels.
    boardFace_ = SignFace(int(std::clamp(w * 24, 96.0, 1024.0)), int(std::clamp(h * 24, 32.0, 320.0)), board_,
                          {1, 1, 1}, request.name, "", request.font);
  }

  // The name stone beside the path, turned to the visitor, on a low plinth.
  const double stoneAzimuth = -40 * kPi / 180, stoneDistance = 7.0;
  const Vec3 stoneBase{eye_.x + stoneDistance * std::sin(stoneAzimuth), 0,
                       eye_.z + stoneDistance * std::cos(stoneAzimuth)};
  stoneSize_ = {4.4, 1.8, 0.6};
  scene_.AddBox(stoneBase, {5.0, 0.35, 1.1}, stoneAzimuth, kPlinth);
  // The 0.35 is the plinth's height. ShapeColour uses the same number to find the top of the
  // stone's face.
  scene_.AddBox(stoneBase + Vec3{0, 0.35, 0}, stoneSize_, stoneAzimuth, kStone);
  stoneFace_ = SignFace(640, 270, stone_, {0.62, 0.07, 0.05}, request.name, request.key, request.font);

  // A plain substring test, so one of these characters anywhere in the name brings a lake. The
  // lake also takes extra random draws, which changes the trees and hills that follow.
  if (NameHasAny(request.name, {"湖", "江", "滩", "湾", "海", "瀑", "泉", "水"})) {
    const double side = Random() < 0.5 ? -1 : 1;
    Ellipse lake;
    // Behind the visitor and to one side, clear of the path and its beds.
    lake.rx = Range(14, 24);
    lake.rz = Range(18, 30);
    // The near shore lies at |cx| - rx, at least 1.8 + 6 = 7.8 m from the path's middle line,
    // whatever radius was drawn.
    lake.cx = side * (lake.rx + pathHalf_ + 6 + Range(0, 8));
    lake.cz = eye_.z - lake.rz * Range(0.2, 0.7);
    lake_ = lake;
  }
  // The trees must follow the lake, which they avoid, and come before Prepare, which is called
  // once the last shape has been added.
  PlaceTrees();
  MakeHills(NameHasAny(request.name, {"山", "岩", "洞", "谷", "峰", "关"}));
  scene_.Prepare(eye_, columns_, toSun_);
  return engine::Status::Ok();
}

void SpotWorld::PlaceTrees() {
  const int wanted = 45 + int(rng_() % 30);
  // Rejected places use up attempts too. The limit ends the loop on crowded ground, so a spot can
  // have fewer trees than wanted.
  for (int attempt = 0; attempt < 1000 && int(trees_.size()) < wanted; ++attempt) {
    // The power above 1 draws trees towards the eye. A draw of 0.5 gives 9 + 140 * 0.379 = 62 m,
    // where an even spread would give 79 m.
    const double angle = Range(0, 2 * kPi), r = 9 + 140 * std::pow(Random(), 1.4);
    const double x = eye_.x + r * std::sin(angle), z = eye_.z + r * std::cos(angle);
    const double crown = Range(1.6, 3.3);
    if (std::fabs(x) < plateHalf_ + 3 + crown && std::fabs(z) < plateHalf_ + 3 + crown) continue;  // the plaza
    if (std::fabs(x) < pathHalf_ + 2.5 + crown && z < -plateHalf_) continue;  // the path and its beds
    if (x < -1 && x > -11 && z > eye_.z && z < eye_.z + 10) continue;         // the name stone
    // Turns a clearance of crown + 3 metres into radii by the shorter radius, so it is met in both
    // directions. With radii 14 and 20 and a crown of 2, the limit is 1.357: 5 m clear along x,
    // about 7 m along z.
    if (lake_ && lake_->Reach(x, z) < 1 + (crown + 3) / std::min(lake_->rx, lake_->rz)) continue;
    bool crowded = false;
    for (const auto& [p, size] : trees_) {
      if (std::hypot(p.x - x, p.z - z) < size + crown + 0.8) crowded = true;
    }
    if (crowded) continue;
    const double trunk = Range(1.6, 3.0), tall = crown * Range(1.05, 1.5);
    // The trunk ends at trunk + 0.5 * tall, just below the crown's centre at trunk + 0.8 * tall,
    // so its top is hidden in the leaves.
    scene_.AddBox({x, 0, z}, {0.35, trunk + tall * 0.5, 0.35}, Range(0, kPi), kTrunk);
    scene_.AddEllipsoid({x, trunk + tall * 0.8, z}, crown, tall, kCrown);
    trees_.push_back({{x, 0, z}, crown});
  }
}

void SpotWorld::MakeHills(bool mountains) {
  // Sums of whole-numbered harmonics of the azimuth: periodic, so the ridge line closes.
  auto profile = [&](double base, double spread, int firstHarmonic, int harmonics, double falloff) {
    std::vector<double> amplitude, phase;
    for (int k = 0; k < harmonics; ++k) {
      amplitude.push_back(spread * Range(0.4, 1.0) * std::pow(double(firstHarmonic) / (firstHarmonic + k), falloff));
      phase.push_back(Range(0, 2 * kPi));
    }
    std::vector<double> table(size_t(columns_) + 1);
    for (int c = 0; c <= columns_; ++c) {
      const double a = 2 * kPi * c / columns_;
      double h = base;
      for (int k = 0; k < harmonics; ++k)
        h += amplitude[size_t(k)] * std::sin((firstHarmonic + k) * a + phase[size_t(k)]);
      // The floor of 0.15 degrees keeps the ridge above the horizon where the harmonics add up to
      // a deep dip.
      table[size_t(c)] = std::max(0.15, h) * kPi / 180;
    }
    // The sine of a full turn is not exactly the sine of zero in floating point, so the closing
    // entry is copied rather than trusted to match.
    table[size_t(columns_)] = table[0];
    return table;
  };
  farHills_ = mountains ? profile(9.0, 4.0, 2, 24, 1.1) : profile(3.4, 1.8, 2, 24, 1.0);
  nearHills_ = profile(mountains ? 3.0 : 1.4, mountains ? 2.4 : 1.4, 3, 40, 0.8);
}

double SpotWorld::HillAt(const std::vector<double>& table, double u) const {
  const double x = std::clamp(u, 0.0, 1.0) * columns_;
  // At u = 1, x equals columns_. Holding i at the last column gives a fraction of 1 and reads the
  // closing entry, not one past it.
  const int i = std::min(int(x), columns_ - 1);
  return table[size_t(i)] + (table[size_t(i) + 1] - table[size_t(i)]) * (x - i);
}

Vec3 SpotWorld::Sky(Vec3 d) const {
  const double up = std::max(d.y, 0.0);
  // The power makes the blue deepen quickly above the horizon: 30 degrees up, d.y is 0.5 and the
  // mix is already 0.68.
  Vec3 c = Mix(horizon_, zenith_, std::pow(up, 0.55));
  const double toward = Dot(d, toSun_);
  // Two glows around the sun: the 40th power is a tight halo, the 4th a wide brightening. Sums may
  // pass 1 here, and RenderPanorama clamps them at the end.
  if (toward > 0) c = c + Vec3{1.0, 0.9, 0.7} * (0.32 * std::pow(toward, 40) + 0.10 * std::pow(toward, 4));
  if (d.y > 0.012) {
    // Clouds on a layer high above, so their shapes follow the ground's places.
    const double k = 2.2 / d.y;
    const double x = d.x * k + cloudShift_.x, z = d.z * k + cloudShift_.z;
    const double n = noise_.Fbm(x * 0.55, cloudShift_.y, z * 0.55, 5);
    const double cover = SmoothStep(cloudCover_, cloudCover_ + 0.2, n) * SmoothStep(0.012, 0.16, d.y);
    if (cover > 0) {
      const double shade = noise_.Fbm(x * 1.3 + 40, 3.1, z * 1.3 + 40, 3);
      const Vec3 cloud = Mix(Vec3{0.78, 0.80, 0.86}, Vec3{1, 1, 1}, SmoothStep(0.3, 0.7, shade) * 0.8 + 0.2);
      c = Mix(c, cloud + Vec3{0.25, 0.22, 0.18} * std::pow(std::max(toward, 0.0), 12), cover * 0.92);
    }
  }
  // Drawn last, over the clouds: a disc with a radius of 0.75 degrees.
  if (toward > std::cos(0.75 * kPi / 180)) c = {1.0, 0.99, 0.94};
  return c;
}

Vec3 SpotWorld::Background(Vec3 d, double u) const {
  const double elevation = std::asin(std::clamp(d.y, -1.0, 1.0));
  const double nearTop = HillAt(nearHills_, u), farTop = HillAt(farHills_, u);
  // Above both ridges there is sky. Otherwise the near range wins wherever the ray is below its
  // ridge, which hides the far one.
  if (elevation >= std::max(nearTop, farTop)) return Sky(d);
  const bool nearHill = elevation < nearTop;
  const std::vector<double>& table = nearHill ? nearHills_ : farHills_;
  // Slopes that face the sun are lighter; forests speckle the hillsides.
  const double step = 1.0 / columns_;
  // Two columns span 4 * pi / columns_ radians of azimuth, so this is the ridge's rise per radian.
  const double slope =
      (HillAt(table, std::min(u + step, 1.0)) - HillAt(table, std::max(u - step, 0.0))) * columns_ / (4 * kPi);
  // Positive when the sun stands to the right of this direction. A ridge rising to the right faces
  // left, hence the minus below: a slope of 0.2 with the sun square to the right gives 0.92 - 0.18
  // = 0.74, and -0.2 gives 1.10.
  const double sunSide = std::sin(std::atan2(toSun_.x, toSun_.z) - (u - 0.5) * 2 * kPi);
  const double light = std::clamp(0.92 - 0.9 * slope * sunSide, 0.65, 1.15);
  const double forest = noise_.Fbm(d.x * 60, d.y * 60, d.z * 60, 3);
  Vec3 c = nearHill ? Hsv(110 + 20 * forest, 0.45, 0.36 + 0.12 * forest) : Hsv(200, 0.22, 0.55 + 0.06 * forest);
  c = c * light;
  const double above = std::max(elevation, 0.0) * 180 / kPi;
  // Haze is thickest at the foot and thins with height. The near range goes from 0.83 at the
  // horizon towards 0.28, the far one from 0.95 towards 0.5, which sets the far range back.
  const double haze = nearHill ? 0.28 + 0.55 * std::exp(-above / 0.7) : 0.5 + 0.45 * std::exp(-above / 1.3);
  return Mix(c, haze_, std::clamp(haze, 0.0, 1.0));
}

Vec3 SpotWorld::Light(Vec3 albedo, Vec3 p, Vec3 n, int self) const {
  const double facing = Dot(n, toSun_);
  double sun = 0;
  // The start is lifted 1 cm along the normal so that rounding does not put it below its own
  // surface. Surfaces turned away from the sun skip the shadow ray. `self` is the shape being lit,
  // or -1 for the ground.
  if (facing > 0 && !scene_.InShadow(p + n * 0.01, self)) sun = facing;
  // Sky light falls from full on an upward face to half on a downward one, while the green light
  // from the grass grows from 0 to 0.24.
  const Vec3 sky = ambient_ * (0.75 + 0.25 * n.y);
  const Vec3 bounce = grass_ * (0.12 * (1 - n.y));
  return albedo * (sunLight_ * sun + sky + bounce);
}

Vec3 SpotWorld::Ground(Vec3 d, double t) const {
  const Vec3 p = eye_ + d * t;
  const double detail = std::exp(-t / 35.0);  // textures fade with distance before they alias
  Vec3 albedo;
  if (lake_ && lake_->Reach(p.x, p.z) < 1) {
    const double ripple = noise_.At(p.x * 1.7, 0.5, p.z * 0.6) - 0.5;
    // The reflection is the view ray with y flipped, so it points up. It looks into Background,
    // not the scene, so the water shows hills and sky but no trees or building. The ripple fades
    // with distance.
    const Vec3 mirrored = Normalize({d.x + ripple * 0.02 * detail, -d.y, d.z});
    const double u = std::atan2(mirrored.x, mirrored.z) / (2 * kPi) + 0.5;
    const double cosine = std::clamp(-d.y, 0.0, 1.0);
    // Schlick's approximation: 3 % reflection looking straight down, rising to all of it at a
    // grazing angle. The 0.25 added below keeps some sky in the water at steep angles.
    const double fresnel = 0.03 + 0.97 * std::pow(1 - cosine, 5);
    Vec3 c = Mix(water_, Background(mirrored, u) * 0.92, std::clamp(fresnel + 0.25, 0.0, 1.0));
    // Water does not go through Light, so shadows are applied here by hand.
    if (scene_.InShadow(p, -1)) c = c * 0.85;
    return Fog(c, t);
  }
  const double grain = noise_.Fbm(p.x * 0.9, 1.7, p.z * 0.9, 3);
  // A ring of sand about 2 m wide, converted to radii as for the trees. The test relies on the
  // water itself having returned above.
  if (lake_ && lake_->Reach(p.x, p.z) < 1 + 2.0 / std::min(lake_->rx, lake_->rz)) {
    albedo = Vec3{0.78, 0.72, 0.58} * (0.9 + 0.2 * grain * detail);
  } else if (std::fabs(p.x) < pathHalf_ && p.z < -plateHalf_) {
    // Paving slabs of 0.6 m with dark joints.
    const double jx = std::fabs(std::fmod(std::fabs(p.x) + 0.3, 0.6) - 0.3),
                 jz = std::fabs(std::fmod(std::fabs(p.z), 0.6) - 0.3);
    const double joint = (jx > 0.285 || jz > 0.285) ? 0.18 * detail : 0;
    albedo = path_ * (1 - joint) * (0.93 + 0.14 * grain * detail);
  } else if (std::fabs(p.x) < pathHalf_ + 1.2 && p.z < -plateHalf_ - 1 && p.z > eye_.z - 30) {
    // Flower beds along the path: a blossom in most cells of a 20 cm grid, over leaves. Far
    // off, where a blossom is smaller than a pixel, the bed takes their mean colour.
    const double cell = 0.2, fx = p.x / cell, fz = p.z / cell;
    const int ix = int(std::floor(fx)), iz = int(std::floor(fz));
    const uint32_t h = Mix32(uint32_t(ix) * 0x9e3779b1U ^ uint32_t(iz) * 0x85ebca77U);
    // One hash per cell supplies the blossom's features from different bits: the low two bytes
    // place it, the third sets its radius and the top byte its colour. The result depends on the
    // cell alone, so rays that hit the same cell agree.
    const double ox = 0.25 + 0.5 * double(h & 0xFF) / 255, oz = 0.25 + 0.5 * double((h >> 8) & 0xFF) / 255;
    const double radius = 0.16 + 0.14 * double((h >> 16) & 0xFF) / 255;
    const Vec3 blossom = (h >> 24) % 3 == 0 ? flowerB_ : flowerA_;
    const double d = std::hypot(fx - ix - ox, fz - iz - oz);
    // The top four bits are below 12 in 12 of 16 cases, so three cells in four hold a blossom.
    const double petal = (h >> 28) < 12 ? 1 - SmoothStep(radius * 0.8, radius, d) : 0;
    const Vec3 leaves = grass_ * (0.55 + 0.25 * noise_.At(p.x * 5, 1.5, p.z * 5));
    const Vec3 near = Mix(leaves, blossom * (0.85 + 0.15 * (1 - d / radius)), petal);
    const Vec3 far = Mix(leaves, Mix(flowerA_, flowerB_, 0.33), 0.2);
    const double sharp = SmoothStep(0.04, 0.12, detail);  // detail shrinks with the distance
    albedo = Mix(far, near, sharp);
  } else {
    // Patches about 12 m across, since the noise cell is 1 / 0.08 m wide. The finer grain varies
    // around 1 and fades with distance, so far grass keeps its mean brightness.
    const double patch = noise_.Fbm(p.x * 0.08, 4.2, p.z * 0.08, 2);
    albedo = grass_ * (0.82 + 0.3 * patch) * (0.9 + 0.2 * (grain - 0.5) * detail + 0.1);
  }
  return Fog(Light(albedo, p, {0, 1, 0}, -1), t);
}

Vec3 SpotWorld::ShapeColour(Vec3 d, const PanoramaHit& hit) const {
  const Vec3 p = hit.point, n = hit.normal;
  Vec3 albedo;
  switch (scene_.Tag(hit.shape)) {
    case kPlaza: {
      if (n.y > 0.5) {
        // fmod keeps the sign of its argument, so adding 300, a whole number of tiles, keeps the
        // pattern regular on both sides of zero. Tiles are 1.5 m with joints of 8 cm.
        const double jx = std::fabs(std::fmod(p.x + 300, 1.5) - 0.75), jz = std::fabs(std::fmod(p.z + 300, 1.5) - 0.75);
        albedo = plaza_ * ((jx > 0.71 || jz > 0.71) ? 0.8 : 1.0);
      } else {
        albedo = plateSide_;
      }
      break;
    }
    case kWall: {
      Vec3 lo, hi;
      scene_.Bounds(hit.shape, lo, hi);
      if (n.y > 0.5) {
        albedo = roof_;
        break;
      }
      // A face whose normal points along x runs along z, and the other way round. Width and
      // position are measured along the face.
      const bool alongZ = std::fabs(n.x) > 0.5;
      const double across = alongZ ? p.z - lo.z : p.x - lo.x, width = alongZ ? hi.z - lo.z : hi.x - lo.x;
      const double up = p.y - lo.y, height = hi.y - lo.y;
      if (up > height - 0.6) {
        albedo = roof_ * 1.1;  // the cornice
        break;
      }
      // Fits whole storeys of about 3.4 m: a height of 10 m gives 3 storeys of 3.33 m. Bays work
      // alike between margins of 0.8 m, so 12 m of wall gives 3 bays of 3.47 m. Rounding to whole
      // numbers avoids windows cut off at an edge.
      const int storeys = std::max(1, int(std::lround(height / 3.4)));
      const double storey = height / storeys;
      const int bays = std::max(1, int(std::lround((width - 1.6) / 3.0)));
      const double bay = (width - 1.6) / bays;
      const double fy = std::fmod(up, storey) / storey, fx = std::fmod(across - 0.8, bay) / bay;
      // A wall of 1.6 m or less has no place between its margins, so it gets no windows.
      const bool window = across > 0.8 && across < width - 0.8 && fx > 0.22 && fx < 0.78 && fy > 0.3 && fy < 0.8;
      if (window) {
        // Glass mirrors the sky, or a dim green where the reflected ray goes down; other shapes
        // are not traced. It returns without Light, so windows show no shadows.
        const Vec3 mirrored = d - n * (2 * Dot(d, n));
        const Vec3 reflected = mirrored.y > 0 ? Sky(mirrored) : grass_ * 0.5;
        return Fog(Mix(Vec3{0.12, 0.16, 0.22}, reflected, 0.4), hit.t);
      }
      albedo = wall_;
      break;
    }
    case kBoard:
      // The side towards the eye carries the name. +x is to the right for a viewer looking along
      // +z, so u grows with x and the text is not mirrored.
      albedo = (n.z < -0.9 && !boardFace_.Empty()) ? boardFace_.Sample((p.x - boardLo_.x) / (boardHi_.x - boardLo_.x),
                                                                       (boardHi_.y - p.y) / (boardHi_.y - boardLo_.y))
                                                   : board_ * 0.8;
      // The face is lit from within a little so that the name reads in its own shadow.
      return Fog(Light(albedo, p, n, hit.shape) + albedo * 0.18, hit.t);
    case kPost:
      albedo = {0.45, 0.45, 0.47};
      break;
    case kStone: {
      const Vec3 l = hit.local;
      const double grain = 0.94 + 0.1 * noise_.At(l.x * 5, l.y * 5, l.z * 5);
      albedo =
          (l.z < -stoneSize_.z / 2 + 1e-3 && !stoneFace_.Empty())
              ? stoneFace_.Sample((l.x + stoneSize_.x / 2) / stoneSize_.x, (0.35 + stoneSize_.y - l.y) / stoneSize_.y)
              : stone_;
      albedo = albedo * grain;
      // Like the board, the stone's face stays readable when a tree shades it.
      return Fog(Light(albedo, p, n, hit.shape) + albedo * 0.22, hit.t);
    }
    case kPlinth:
      albedo = plateSide_ * 0.9;
      break;
    case kTrunk:
      albedo = {0.33, 0.24, 0.16};
      break;
    case kCrown: {
      const Vec3 l = hit.local;
      // Colour and noise offset come from the shape's number, so a crown keeps its colour from ray
      // to ray while neighbours differ.
      const Vec3 base = treeColours_[Mix32(uint32_t(hit.shape)) % treeColours_.size()];
      const double leaves = noise_.Fbm(l.x * 1.8 + hit.shape, l.y * 1.8, l.z * 1.8, 3);
      albedo = base * (0.7 + 0.6 * leaves);
      // Leaves scatter light: a bumpier normal and more of the sky's light.
      const Vec3 bumpy =
          Normalize(n + Vec3{leaves - 0.5, noise_.At(l.x * 3, l.y * 3 + 9, l.z * 3) - 0.5, leaves - 0.5} * 0.9);
      return Fog(Light(albedo, p, bumpy, hit.shape) + albedo * 0.08, hit.t);
    }
  }
  // Reached by the materials that break out of the switch. Windows, board, stone and crowns return
  // earlier with their own light.
  return Fog(Light(albedo, p, n, hit.shape), hit.t);
}

Vec3 SpotWorld::Radiance(Vec3 d, double u) const {
  // The ground is the plane y = 0. A ray 10 degrees down meets it after 1.6 / 0.174 = 9.2 m. Level
  // and rising rays miss it and get infinity. The distance is passed to the trace as its limit, so
  // the shapes come first and what is left is ground.
  const double groundT = d.y < -1e-6 ? -eye_.y / d.y : std::numeric_limits<double>::infinity();
  if (auto hit = scene_.TraceFromEye(d, u, groundT)) return ShapeColour(d, *hit);
  if (d.y < -1e-6) return Ground(d, groundT);
  return Background(d, u);
}

Vec3 Direction(double u, double v) {
  // u = 0.5 looks along +z at the model and u = 0 and 1 both look backwards. v runs from straight
  // up at 0 to straight down at 1.
  const double azimuth = (u - 0.5) * 2 * kPi, elevation = (0.5 - v) * kPi;
  return {std::cos(elevation) * std::sin(azimuth), std::sin(elevation), std::cos(elevation) * std::cos(azimuth)};
}

template <class Body>
void ParallelRows(int rows, int threads, Body body) {
  std::atomic<int> next{0};
  auto work = [&] {
    // The atomic counter hands a row to one thread alone, and a thread that finishes early takes
    // the next, which evens out costly rows. `body` must write nothing that another row also
    // writes.
    for (int row = next++; row < rows; row = next++) body(row);
  };
  std::vector<std::thread> pool;
  // Starts at 1 because the calling thread works too; with one thread the pool stays empty. The
  // joins must come before returning, as the workers refer to locals of this function.
  for (int i = 1; i < threads; ++i) pool.emplace_back(work);
  work();
  for (auto& t : pool) t.join();
}

}  // namespace

Result<PanoramaImage> RenderPanorama(const PanoramaRequest& request) {
  // An even width makes the height exactly half of it, so a pixel covers the same angle both ways.
  // The check also comes before any buffer is sized from the width.
  if (request.width < 64 || request.width % 2 != 0 || request.width > 16384) {
    return Error{request.key + ": panorama width " + std::to_string(request.width) +
                 " is not an even number from 64 to 16384"};
  }
  const int width = request.width, height = width / 2;
  auto world = SpotWorld::Make(request, width);
  if (!world) return Error{world.error()};
  int threads = request.threads > 0 ? request.threads : int(std::thread::hardware_concurrency());
  // hardware_concurrency may return 0 when the count is unknown, and the clamp turns that into one
  // thread.
  threads = std::clamp(threads, 1, 8);

  // One ray through every pixel corner; the last column of corners is the first again, so
  // the picture's two edges meet without a seam. A pixel whose corners differ much gets four
  // more rays inside it.
  const int cornersAcross = width + 1;
  std::vector<Vec3> corners(size_t(cornersAcross) * size_t(height + 1));
  ParallelRows(height + 1, threads, [&](int y) {
    for (int x = 0; x < width; ++x) {
      const double u = double(x) / width;
      corners[size_t(y) * size_t(cornersAcross) + size_t(x)] = world->Radiance(Direction(u, double(y) / height), u);
    }
    // Copied rather than traced, so both edges use the very same values.
    corners[size_t(y) * size_t(cornersAcross) + size_t(width)] = corners[size_t(y) * size_t(cornersAcross)];
  });
  PanoramaImage image;
  image.width = width;
  image.height = height;
  image.rgb.resize(size_t(width) * size_t(height) * 3);
  // A pixel reads the corner rows above and below it, so this pass cannot start until the first
  // one has finished.
  ParallelRows(height, threads, [&](int y) {
    for (int x = 0; x < width; ++x) {
      const Vec3* top = &corners[size_t(y) * size_t(cornersAcross) + size_t(x)];
      const Vec3* bottom = top + cornersAcross;
      const Vec3 c[4] = {top[0], top[1], bottom[0], bottom[1]};
      Vec3 lo = c[0], hi = c[0], sum;
      for (const Vec3& s : c) {
        lo = {std::min(lo.x, s.x), std::min(lo.y, s.y), std::min(lo.z, s.z)};
        hi = {std::max(hi.x, s.x), std::max(hi.y, s.y), std::max(hi.z, s.z)};
        sum = sum + s;
      }
      Vec3 colour = sum * 0.25;
      // Contrast is taken per channel, and 0.06 is about 15 of 255 levels. Flat areas keep their
      // four shared corner rays, and the extra cost goes to edges and fine patterns.
      if (std::max({hi.x - lo.x, hi.y - lo.y, hi.z - lo.z}) > 0.06) {
        Vec3 inner;
        for (auto [fx, fy] : {std::pair{0.25, 0.25}, {0.75, 0.25}, {0.25, 0.75}, {0.75, 0.75}}) {
          const double u = (x + fx) / width;
          inner = inner + world->Radiance(Direction(u, (y + fy) / height), u);
        }
        // Half the corners' mean plus half the inner mean, since 0.125 is 0.5 / 4. With a corner
        // mean of 0.5 and four inner rays of 1 the result is 0.25 + 0.5 = 0.75.
        colour = colour * 0.5 + inner * 0.125;
      }
      uint8_t* out = &image.rgb[(size_t(y) * size_t(width) + size_t(x)) * 3];
      // Clamping comes before the cast because glows and lit faces can pass 1, and a value over
      // 255 would wrap to a dark one.
      out[0] = uint8_t(std::lround(std::clamp(colour.x, 0.0, 1.0) * 255));
      out[1] = uint8_t(std::lround(std::clamp(colour.y, 0.0, 1.0) * 255));
      out[2] = uint8_t(std::lround(std::clamp(colour.z, 0.0, 1.0) * 255));
    }
  });
  return image;
}

}  // namespace democity
