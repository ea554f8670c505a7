/*
 * Casts rays against meshes, turned boxes and ellipsoids, after cutting down the shapes a ray must
 * test. The Add calls append shapes with a bounding sphere; Prepare then files their indices under
 * the image columns they may cover and the ground cells they may shade. TraceFromEye reads one
 * column list and InShadow one cell list, and both hand the survivors of a sphere test to
 * Intersect. Prepare must run after the last Add, since a shape added later is in neither list.
 */
#include "PanoramaScene.h"

#include <algorithm>
#include <cassert>
#include <limits>

namespace democity {

namespace {
constexpr double kPi = 3.14159265358979323846;
constexpr double kEpsilon = 1e-4;
// Shadow casters are sorted into ground cells this big, over a square this far around the
// origin; shadows beyond it are not drawn (the fog has eaten them by then).
constexpr double kShadowCell = 4.0;
constexpr double kShadowReach = 240.0;
constexpr double kInfinity = std::numeric_limits<double>::infinity();
}  // namespace

int PanoramaScene::AddMesh(const std::vector<Vec3>& vertices, const std::vector<int>& triangles, int tag) {
  assert(triangles.size() % 3 == 0);
  Shape s;
  s.kind = Shape::Kind::Mesh;
  s.tag = tag;
  s.firstTriangle = triangles_.size();
  s.lo = {kInfinity, kInfinity, kInfinity};
  s.hi = {-kInfinity, -kInfinity, -kInfinity};
  for (size_t i = 0; i + 2 < triangles.size(); i += 3) {
    const Vec3 a = vertices[size_t(triangles[i])], b = vertices[size_t(triangles[i + 1])],
               c = vertices[size_t(triangles[i + 2])];
    triangles_.push_back({a, b - a, c - a});
    for (const Vec3& v : {a, b, c}) {
      s.lo = {std::min(s.lo.x, v.x), std::min(s.lo.y, v.y), std::min(s.lo.z, v.z)};
      s.hi = {std::max(s.hi.x, v.x), std::max(s.hi.y, v.y), std::max(s.hi.z, v.z)};
    }
  }
  s.triangleCount = triangles_.size() - s.firstTriangle;
  s.centre = (s.lo + s.hi) * 0.5;
  s.radius = Length(s.hi - s.lo) * 0.5;
  shapes_.push_back(s);
  return int(shapes_.size() - 1);
}

int PanoramaScene::AddBox(Vec3 base, Vec3 size, double yaw, int tag) {
  Shape s;
  s.kind = Shape::Kind::Box;
  s.tag = tag;
  s.origin = base;
  s.half = size * 0.5;
  s.cosYaw = std::cos(yaw);
  s.sinYaw = std::sin(yaw);
  s.centre = base + Vec3{0, s.half.y, 0};
  s.radius = Length(s.half);
  shapes_.push_back(s);
  return int(shapes_.size() - 1);
}

// Both radius and height are half extents, so the shape is twice `height` tall. Neither may be
// zero, since Intersect divides by them.
int PanoramaScene::AddEllipsoid(Vec3 centre, double radius, double height, int tag) {
  Shape s;
  s.kind = Shape::Kind::Ellipsoid;
  s.tag = tag;
  s.origin = centre;
  s.half = {radius, height, radius};
  s.centre = centre;
  s.radius = std::max(radius, height);
  shapes_.push_back(s);
  return int(shapes_.size() - 1);
}

void PanoramaScene::Bounds(int shape, Vec3& lo, Vec3& hi) const {
  const Shape& s = shapes_[size_t(shape)];
  if (s.kind == Shape::Kind::Mesh) {
    lo = s.lo;
    hi = s.hi;
    return;
  }
  lo = s.centre - Vec3{s.radius, s.radius, s.radius};
  hi = s.centre + Vec3{s.radius, s.radius, s.radius};
}

void PanoramaScene::Prepare(Vec3 eye, int columns, Vec3 toSun) {
  assert(columns > 0 && toSun.y > 0);
  eye_ = eye;
  toSun_ = toSun;
  columns_.assign(size_t(columns), {});
  for (size_t i = 0; i < shapes_.size(); ++i) {
    Shape& s = shapes_[i];
    const Vec3 v = s.centre - eye;
    const double distance = Length(v);
    // An eye inside the sphere may see the shape anywhere, so it goes into every column. This also
    // keeps the ratio given to asin below 1.
    if (distance <= s.radius * 1.001) {
      for (auto& list : columns_) list.push_back(int(i));
      continue;
    }
    // Half the angle the sphere fills as seen from the eye: radius 5 at distance 10 gives 30
    // degrees. With the centre at elevation 10 degrees, the limits below become the sines of -20
    // and 40 degrees.
    const double alpha = std::asin(s.radius / distance);
    const double elevation = std::asin(v.y / distance);
    s.minSinElevation = elevation - alpha <= -kPi / 2 ? -1.0 : std::sin(elevation - alpha);
    s.maxSinElevation = elevation + alpha >= kPi / 2 ? 1.0 : std::sin(elevation + alpha);
    // The azimuths that a cap of half-angle alpha covers; all of them when it holds a pole.
    if (std::fabs(elevation) + alpha >= kPi / 2) {
      for (auto& list : columns_) list.push_back(int(i));
      continue;
    }
    // A cap spans more azimuth the higher it sits, hence the division by the cosine. The result is
    // a fraction of the full turn: alpha 30 degrees at elevation 0 gives 0.083, about 171 of 2048
    // columns to each side.
    const double halfWidth = std::asin(std::sin(alpha) / std::cos(elevation)) / (2 * kPi);
    const double u = std::atan2(v.x, v.z) / (2 * kPi) + 0.5;
    const int first = int(std::floor((u - halfWidth) * columns)) - 2;
    const int last = int(std::ceil((u + halfWidth) * columns)) + 2;
    // Columns wrap round the picture's seam: with 100 columns, c = -3 becomes 97. The second limit
    // stops after one full turn, so that a wide shape is not listed twice in a column.
    for (int c = first; c <= last && c < first + columns; ++c) {
      columns_[size_t(((c % columns) + columns) % columns)].push_back(int(i));
    }
  }

  shadowCellsAcross_ = int(2 * kShadowReach / kShadowCell);
  shadowCells_.assign(size_t(shadowCellsAcross_) * size_t(shadowCellsAcross_), {});
  for (size_t i = 0; i < shapes_.size(); ++i) {
    const Shape& s = shapes_[i];
    // Everything the shape shades lies below it against the light: its bounding sphere
    // pushed down to the ground along the light, widened by the stretch of a low sun.
    const double top = s.centre.y + s.radius;
    const Vec3 ground = s.centre - toSun * (s.centre.y / toSun.y);
    // With the centre at height 5, radius 2 and toSun.y 0.6, the reach is 7 / 0.6 * 0.8 + 4 =
    // 13.3. Too large a reach costs only time, while too small a one would lose shadows.
    const double reach = top / toSun.y * std::sqrt(1 - toSun.y * toSun.y) + s.radius * 2;
    const int x0 = int(std::floor((ground.x - reach + kShadowReach) / kShadowCell));
    const int x1 = int(std::floor((ground.x + reach + kShadowReach) / kShadowCell));
    const int z0 = int(std::floor((ground.z - reach + kShadowReach) / kShadowCell));
    const int z1 = int(std::floor((ground.z + reach + kShadowReach) / kShadowCell));
    for (int z = std::max(0, z0); z <= std::min(shadowCellsAcross_ - 1, z1); ++z) {
      for (int x = std::max(0, x0); x <= std::min(shadowCellsAcross_ - 1, x1); ++x) {
        shadowCells_[size_t(z) * size_t(shadowCellsAcross_) + size_t(x)].push_back(int(i));
      }
    }
  }
}

// Needs a unit d, so that `along` is the distance to the ray's point nearest the centre. Spheres
// wholly behind the origin or starting past tMax go first; then the squared distance from the line
// is compared with the squared radius, which saves a root.
bool PanoramaScene::MissesSphere(const Shape& s, Vec3 origin, Vec3 d, double tMax) {
  const Vec3 v = s.centre - origin;
  const double along = Dot(v, d);
  if (along < -s.radius || along - s.radius > tMax) return true;
  return Dot(v, v) - along * along > s.radius * s.radius;
}

std::optional<PanoramaHit> PanoramaScene::Intersect(const Shape& s, Vec3 origin, Vec3 d, double tMax) const {
  PanoramaHit hit;
  switch (s.kind) {
    case Shape::Kind::Mesh: {
      // The bounds first: most rays that pass the sphere still miss the box.
      double tNear = 0, tFar = tMax;
      const double o[3] = {origin.x, origin.y, origin.z}, dir[3] = {d.x, d.y, d.z};
      const double lo[3] = {s.lo.x, s.lo.y, s.lo.z}, hi[3] = {s.hi.x, s.hi.y, s.hi.z};
      for (int a = 0; a < 3; ++a) {
        const double inv = 1.0 / dir[a];
        double t0 = (lo[a] - o[a]) * inv, t1 = (hi[a] - o[a]) * inv;
        if (t0 > t1) std::swap(t0, t1);
        tNear = std::max(tNear, t0);
        tFar = std::min(tFar, t1);
        if (tNear > tFar) return std::nullopt;
      }
      double best = tMax;
      const Triangle* found = nullptr;
      for (size_t k = 0; k < s.triangleCount; ++k) {
        const Triangle& tri = triangles_[s.firstTriangle + k];
        // The Möller-Trumbore test: bu and bv are the weights of the second and third corners. For
        // a = (0,0,0), ab = (1,0,0), ac = (0,1,0), a ray from (0.25,0.25,-2) along +z gives det
        // -1, bu and bv 0.25, and t 2. The sign of det does not matter, so a triangle can be hit
        // from both sides.
        const Vec3 p = Cross(d, tri.ac);
        const double det = Dot(tri.ab, p);
        if (std::fabs(det) < 1e-12) continue;
        const double inv = 1.0 / det;
        const Vec3 tv = origin - tri.a;
        const double bu = Dot(tv, p) * inv;
        if (bu < 0 || bu > 1) continue;
        const Vec3 q = Cross(tv, tri.ab);
        const double bv = Dot(d, q) * inv;
        if (bv < 0 || bu + bv > 1) continue;
        const double t = Dot(tri.ac, q) * inv;
        if (t > kEpsilon && t < best) {
          best = t;
          found = &tri;
        }
      }
      if (!found) return std::nullopt;
      hit.t = best;
      hit.point = origin + d * best;
      hit.normal = Normalize(Cross(found->ab, found->ac));
      if (Dot(hit.normal, d) > 0) hit.normal = hit.normal * -1.0;  // closed meshes: the side the ray sees is outside
      hit.local = hit.point;
      return hit;
    }
    case Shape::Kind::Box: {
      const Vec3 rel = origin - s.origin;
      // The ray is turned back by the yaw into the box's frame; at 90 degrees a world +x direction
      // becomes local +z. Turning keeps lengths, so t holds in both frames.
      const Vec3 o{s.cosYaw * rel.x - s.sinYaw * rel.z, rel.y, s.sinYaw * rel.x + s.cosYaw * rel.z};
      const Vec3 ld{s.cosYaw * d.x - s.sinYaw * d.z, d.y, s.sinYaw * d.x + s.cosYaw * d.z};
      const double lo[3] = {-s.half.x, 0, -s.half.z}, hi[3] = {s.half.x, 2 * s.half.y, s.half.z};
      const double oo[3] = {o.x, o.y, o.z}, dd[3] = {ld.x, ld.y, ld.z};
      double tNear = -kInfinity, tFar = kInfinity;
      int nearAxis = 0, farAxis = 0;
      for (int a = 0; a < 3; ++a) {
        if (std::fabs(dd[a]) < 1e-15) {
          if (oo[a] < lo[a] || oo[a] > hi[a]) return std::nullopt;
          continue;
        }
        double t0 = (lo[a] - oo[a]) / dd[a], t1 = (hi[a] - oo[a]) / dd[a];
        if (t0 > t1) std::swap(t0, t1);
        if (t0 > tNear) tNear = t0, nearAxis = a;
        if (t1 < tFar) tFar = t1, farAxis = a;
      }
      if (tNear > tFar || tFar < kEpsilon) return std::nullopt;
      const bool inside = tNear < kEpsilon;
      const double t = inside ? tFar : tNear;
      if (t >= tMax) return std::nullopt;
      const int axis = inside ? farAxis : nearAxis;
      double n[3] = {0, 0, 0};
      // A ray entering along the positive axis meets the low face, whose outward normal is
      // negative; a ray leaving that way meets the high face, whose normal is positive.
      n[axis] = dd[axis] > 0 ? (inside ? 1 : -1) : (inside ? -1 : 1);
      hit.t = t;
      hit.point = origin + d * t;
      hit.local = o + ld * t;
      hit.normal = {s.cosYaw * n[0] + s.sinYaw * n[2], n[1], -s.sinYaw * n[0] + s.cosYaw * n[2]};
      return hit;
    }
    case Shape::Kind::Ellipsoid: {
      // Scaling y by this turns the ellipsoid into a sphere of radius half.x: radius 2 and height
      // 4 give 0.5. The scaled direction is no longer a unit vector, so `a` must be computed, yet
      // t still measures the original ray.
      const double squash = s.half.x / s.half.y;
      const Vec3 o{origin.x - s.origin.x, (origin.y - s.origin.y) * squash, origin.z - s.origin.z};
      const Vec3 ld{d.x, d.y * squash, d.z};
      const double a = Dot(ld, ld), b = 2 * Dot(o, ld), c = Dot(o, o) - s.half.x * s.half.x;
      const double disc = b * b - 4 * a * c;
      if (disc < 0) return std::nullopt;
      const double root = std::sqrt(disc);
      double t = (-b - root) / (2 * a);
      if (t < kEpsilon) t = (-b + root) / (2 * a);
      if (t < kEpsilon || t >= tMax) return std::nullopt;
      hit.t = t;
      hit.point = origin + d * t;
      hit.local = hit.point - s.origin;
      hit.normal = Normalize({hit.local.x / (s.half.x * s.half.x), hit.local.y / (s.half.y * s.half.y),
                              hit.local.z / (s.half.z * s.half.z)});
      return hit;
    }
  }
  return std::nullopt;
}

std::optional<PanoramaHit> PanoramaScene::TraceFromEye(Vec3 d, double u, double tMax) const {
  assert(!columns_.empty());
  const int count = int(columns_.size());
  const int column = std::clamp(int(u * count), 0, count - 1);
  std::optional<PanoramaHit> best;
  for (int index : columns_[size_t(column)]) {
    const Shape& s = shapes_[size_t(index)];
    // As d has unit length, d.y is the sine of its elevation and compares directly with the limits
    // from Prepare.
    if (d.y < s.minSinElevation || d.y > s.maxSinElevation || MissesSphere(s, eye_, d, tMax)) continue;
    if (auto hit = Intersect(s, eye_, d, tMax)) {
      hit->shape = index;
      // Later shapes must now beat this hit, so the nearest one wins whatever the order of the
      // list.
      tMax = hit->t;
      best = hit;
    }
  }
  return best;
}

bool PanoramaScene::InShadow(Vec3 p, int self) const {
  // Points along one ray towards the sun slide down to the same ground point, so this single cell
  // lists the casters for the whole ray, even when p is high above the ground.
  const Vec3 ground = p - toSun_ * (p.y / toSun_.y);
  const int x = int(std::floor((ground.x + kShadowReach) / kShadowCell));
  const int z = int(std::floor((ground.z + kShadowReach) / kShadowCell));
  if (x < 0 || z < 0 || x >= shadowCellsAcross_ || z >= shadowCellsAcross_) return false;
  for (int index : shadowCells_[size_t(z) * size_t(shadowCellsAcross_) + size_t(x)]) {
    // The whole shape is skipped, so a mesh casts no shadow on itself, while separate meshes still
    // shade one another.
    if (index == self) continue;
    const Shape& s = shapes_[size_t(index)];
    if (MissesSphere(s, p, toSun_, kInfinity)) continue;
    if (Intersect(s, p, toSun_, kInfinity)) return true;
  }
  return false;
}

}  // namespace democity
