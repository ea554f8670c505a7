// The shapes of one spot's panorama and the rays cast against them: triangle meshes (the
// spot's model), upright boxes turned about the vertical (sign posts, trunks, the name stone)
// and upright ellipsoids (tree crowns), all seen from one eye point.
//
// Not a general ray tracer: primary rays always start at the eye, so shapes are sorted once
// into the image columns they can appear in, and shadow rays test only the shapes whose
// shadow can reach the ground cell below the point. Made by Panorama.cpp for one spot (add
// the shapes, then Prepare), used read-only by its render threads, destroyed with the render.
#pragma once

#include <cmath>
#include <cstdint>
#include <optional>
#include <vector>

namespace democity {

struct Vec3 {
  double x = 0, y = 0, z = 0;
};
inline Vec3 operator+(Vec3 a, Vec3 b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
inline Vec3 operator-(Vec3 a, Vec3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
inline Vec3 operator*(Vec3 a, double s) { return {a.x * s, a.y * s, a.z * s}; }
inline Vec3 operator*(Vec3 a, Vec3 b) { return {a.x * b.x, a.y * b.y, a.z * b.z}; }
inline double Dot(Vec3 a, Vec3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
inline Vec3 Cross(Vec3 a, Vec3 b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
inline double Length(Vec3 a) { return std::sqrt(Dot(a, a)); }
inline Vec3 Normalize(Vec3 a) { return a * (1.0 / Length(a)); }
inline Vec3 Mix(Vec3 a, Vec3 b, double t) { return a + (b - a) * t; }

// What a ray met: the shape, the distance along the ray, the point, the outward normal, and
// the point in the shape's own frame (boxes and ellipsoids; meshes give the world point).
struct PanoramaHit {
  int shape = -1;
  double t = 0;
  Vec3 point;
  Vec3 normal;
  Vec3 local;
};

class PanoramaScene {
 public:
  // Every shape carries a tag that the caller uses to choose its material.
  int AddMesh(const std::vector<Vec3>& vertices, const std::vector<int>& triangles, int tag);
  // A box standing on its base centre `base`, `size` wide (x), tall (y) and deep (z) in its
  // own frame, turned by `yaw` radians about the vertical (a positive yaw turns +z to +x).
  int AddBox(Vec3 base, Vec3 size, double yaw, int tag);
  int AddEllipsoid(Vec3 centre, double radius, double height, int tag);

  int Tag(int shape) const { return shapes_[size_t(shape)].tag; }
  // The axis-aligned bounds of a shape (meshes) or of its bounding sphere (others).
  void Bounds(int shape, Vec3& lo, Vec3& hi) const;
  size_t ShapeCount() const { return shapes_.size(); }

  // Sorts the shapes into `columns` image columns as seen from `eye`, and into the ground
  // cells their shadows reach for light coming from `toSun` (a unit vector pointing up).
  void Prepare(Vec3 eye, int columns, Vec3 toSun);

  // The nearest shape along the unit direction `d` from the eye, closer than `tMax`. `u` is
  // the direction's place across the panorama, 0..1.
  std::optional<PanoramaHit> TraceFromEye(Vec3 d, double u, double tMax) const;
  // True when the sun is hidden from `p` by any shape other than `self` (-1 for none).
  bool InShadow(Vec3 p, int self) const;

 private:
  struct Triangle {
    Vec3 a, ab, ac;
  };
  struct Shape {
    enum class Kind { Mesh, Box, Ellipsoid } kind = Kind::Mesh;
    int tag = 0;
    Vec3 centre;  // bounding sphere
    double radius = 0;
    size_t firstTriangle = 0, triangleCount = 0;
    Vec3 lo, hi;  // mesh bounds
    Vec3 origin;  // box base centre, ellipsoid centre
    Vec3 half;    // box half size, or ellipsoid radii
    double cosYaw = 1, sinYaw = 0;
    double minSinElevation = -1, maxSinElevation = 1;  // as seen from the eye
  };

  std::optional<PanoramaHit> Intersect(const Shape& s, Vec3 origin, Vec3 d, double tMax) const;
  static bool MissesSphere(const Shape& s, Vec3 origin, Vec3 d, double tMax);
  void Finish(Shape& s);

  std::vector<Shape> shapes_;
  std::vector<Triangle> triangles_;
  Vec3 eye_;
  Vec3 toSun_{0, 1, 0};
  std::vector<std::vector<int>> columns_;
  // Shadow casters per ground cell of kShadowCell metres over [-kShadowReach, kShadowReach].
  std::vector<std::vector<int>> shadowCells_;
  int shadowCellsAcross_ = 0;
};

}  // namespace democity
