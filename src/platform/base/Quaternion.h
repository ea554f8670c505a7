// Unit quaternions for rotations, and the Euler-angle conventions of the engine.
//
// Conventions (shared by the whole engine): world y up, x right, z forward. Euler angles are
// (x pitch, y yaw, z roll) in degrees, applied z first, then x, then y; a positive yaw turns +z
// towards +x, a positive pitch turns +z towards -y. Euler angles read back lie in [0, 360).
#pragma once

#include <cmath>
#include <cstdint>
#include <string>

#include "platform/base/BitCast.h"
#include "platform/base/Vector.h"

namespace engine {

struct Quaternion {
  float x = 0;
  float y = 0;
  float z = 0;
  float w = 1;

  constexpr Quaternion() = default;
  constexpr Quaternion(float x_, float y_, float z_, float w_) : x(x_), y(y_), z(z_), w(w_) {}

  static constexpr Quaternion Identity() { return {0, 0, 0, 1}; }
  // The rotation with the given Euler angles in degrees.
  static Quaternion Euler(Vector3 degrees);
  static Quaternion Euler(float x, float y, float z) { return Euler({x, y, z}); }
  // Rotation of `degrees` about `axis` (need not be unit length).
  static Quaternion AngleAxis(float degrees, Vector3 axis);
  // The rotation whose forward (+z) axis points along `forward` and whose up axis lies in the
  // plane of `forward` and `up`. A zero forward yields the identity.
  static Quaternion LookRotation(Vector3 forward, Vector3 up = Vector3::Up());
  // Spherical interpolation along the shorter arc; t is clamped to [0, 1].
  static Quaternion Slerp(Quaternion a, Quaternion b, float t);

  // Euler angles in degrees, each in [0, 360).
  Vector3 EulerAngles() const;
  Quaternion Inverse() const { return {-x, -y, -z, w}; }
  // Inline, as the products below: every pose of the scene graph goes through them.
  Quaternion Normalized() const {
    const float m = std::sqrt(x * x + y * y + z * z + w * w);
    if (m < 1e-12f) return Identity();
    return Quaternion(x / m, y / m, z / m, w / m);
  }

  Quaternion operator*(Quaternion o) const {
    return Quaternion(w * o.x + x * o.w + y * o.z - z * o.y, w * o.y + y * o.w + z * o.x - x * o.z,
                      w * o.z + z * o.w + x * o.y - y * o.x, w * o.w - x * o.x - y * o.y - z * o.z);
  }
  Vector3 operator*(Vector3 v) const {
    // v' = v + 2w(q x v) + 2 q x (q x v)
    const Vector3 q(x, y, z);
    const Vector3 t = Cross(q, v) * 2.0f;
    return v + t * w + Cross(q, t);
  }

  // Rotations are equal when they turn every vector the same way (q and -q included).
  bool operator==(Quaternion o) const;
  bool operator!=(Quaternion o) const { return !(*this == o); }
  std::string ToString() const;
};

// The identity rotation leaves plain values bit for bit. Turning by it (zero vector part of
// either sign, w = 1) adds and subtracts only zeros, which leave a finite value as it is unless
// it is -0, whose sign they may flip; so for a plain value (finite, not -0) skipping the product
// gives the product's very bits. The scene graph skips holders that keep no turn this way.
inline bool IsPlain(float f) {
  const auto u = std::bit_cast<uint32_t>(f);
  return (u & 0x7f800000u) != 0x7f800000u && u != 0x80000000u;
}
// The tests of all parts are taken together, without a branch for each.
inline bool IsPlain(Vector3 v) { return (int{IsPlain(v.x)} & int{IsPlain(v.y)} & int{IsPlain(v.z)}) != 0; }
inline bool IsPlain(Quaternion q) {
  return (int{IsPlain(q.x)} & int{IsPlain(q.y)} & int{IsPlain(q.z)} & int{IsPlain(q.w)}) != 0;
}
// The same bits in every part (-0 and +0 differ, a NaN equals itself). Each part goes to an
// integer register on its own: comparing the whole as one block of memory would store the
// parts one by one and load them back as wider words, which the processor cannot forward.
inline bool SameBits(Vector3 a, Vector3 b) {
  return ((std::bit_cast<uint32_t>(a.x) ^ std::bit_cast<uint32_t>(b.x)) |
          (std::bit_cast<uint32_t>(a.y) ^ std::bit_cast<uint32_t>(b.y)) |
          (std::bit_cast<uint32_t>(a.z) ^ std::bit_cast<uint32_t>(b.z))) == 0;
}
inline bool SameBits(Quaternion a, Quaternion b) {
  return ((std::bit_cast<uint32_t>(a.x) ^ std::bit_cast<uint32_t>(b.x)) |
          (std::bit_cast<uint32_t>(a.y) ^ std::bit_cast<uint32_t>(b.y)) |
          (std::bit_cast<uint32_t>(a.z) ^ std::bit_cast<uint32_t>(b.z)) |
          (std::bit_cast<uint32_t>(a.w) ^ std::bit_cast<uint32_t>(b.w))) == 0;
}
// Identity() or its Inverse(), to the bit.
inline bool IsExactIdentity(Quaternion q) {
  const uint32_t v = std::bit_cast<uint32_t>(q.x) | std::bit_cast<uint32_t>(q.y) | std::bit_cast<uint32_t>(q.z);
  return (v & 0x7fffffffu) == 0 && std::bit_cast<uint32_t>(q.w) == 0x3f800000u;
}

inline float DotQ(Quaternion a, Quaternion b) { return a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w; }
// The angle in degrees between two rotations.
float Angle(Quaternion a, Quaternion b);

// An angle in degrees wrapped into [0, 360). Inline: every tracked pose wraps its angles.
inline float WrapDegrees(double degrees) {
  // The common ranges without fmod, to the same bits: within (-360, 360) fmod returns its
  // argument, and on [360, 720) subtracting 360 is exact (Sterbenz), as fmod is.
  double r;
  if (degrees > -360.0 && degrees < 360.0) {
    r = degrees;
  } else if (degrees >= 360.0 && degrees < 720.0) {
    r = degrees - 360.0;
  } else {
    r = std::fmod(degrees, 360.0);
  }
  if (r < 0) r += 360.0;
  auto f = static_cast<float>(r);
  // A value a hair below 360 rounds to 360.0f in single precision; it reads back as 0.
  if (f >= 360.0f) f = 0.0f;
  return f;
}

constexpr float kDeg2Rad = 0.017453292f;
constexpr float kRad2Deg = 57.29578f;
constexpr float kPi = 3.1415927f;

}  // namespace engine
