/*
 * Builds rotations from angles, axes and directions, blends and compares them, and reads Euler
 * angles back. The builders and Slerp work mostly in double and narrow to float at the end. Euler
 * and EulerAngles are a pair: both assume the order yaw * pitch * roll, so a change to one must be
 * matched in the other. Comparison and blending treat q and -q as the same rotation and expect
 * unit quaternions, as the dot product is the cosine of half the angle between them only then.
 */
#include "platform/base/Quaternion.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "platform/base/Trig.h"

namespace engine {

Quaternion Quaternion::Euler(Vector3 d) {
  // q = qy * qx * qz: roll first, then pitch, then yaw.
  const double hx = d.x * (M_PI / 180.0) * 0.5;
  const double hy = d.y * (M_PI / 180.0) * 0.5;
  const double hz = d.z * (M_PI / 180.0) * 0.5;
  const auto [sx, cx] = SinCosOf(hx);
  const auto [sy, cy] = SinCosOf(hy);
  const auto [sz, cz] = SinCosOf(hz);
  // A yaw of 90 alone gives y = w = sin 45 = 0.7071 and x = z = 0.
  return Quaternion(static_cast<float>(cy * sx * cz + sy * cx * sz), static_cast<float>(sy * cx * cz - cy * sx * sz),
                    static_cast<float>(cy * cx * sz - sy * sx * cz), static_cast<float>(cy * cx * cz + sy * sx * sz));
}

Quaternion Quaternion::AngleAxis(float degrees, Vector3 axis) {
  const Vector3 n = axis.Normalized();
  // An axis without a direction gives no turn at all, whatever the angle.
  if (n.SqrMagnitude() == 0) return Identity();
  const double h = degrees * (M_PI / 180.0) * 0.5;
  const auto s = static_cast<float>(std::sin(h));
  return Quaternion(n.x * s, n.y * s, n.z * s, static_cast<float>(std::cos(h)));
}

Quaternion Quaternion::LookRotation(Vector3 forward, Vector3 up) {
  const Vector3 f = forward.Normalized();
  if (f.SqrMagnitude() == 0) return Identity();
  // The order of the factors fixes the handedness: up +y and forward +z give right +x, and
  // Cross(f, r) below gives +y back.
  Vector3 r = Cross(up, f).Normalized();
  if (r.SqrMagnitude() == 0) {
    // Forward parallel to up: pick any right axis perpendicular to forward.
    r = Cross(Vector3::Forward(), f).Normalized();
    // Reached when forward lies along z as well, so that both products vanish.
    if (r.SqrMagnitude() == 0) r = Vector3::Right();
  }
  const Vector3 u = Cross(f, r);
  // Rotation matrix with columns r, u, f; converted with the standard trace method.
  const double m00 = r.x, m01 = u.x, m02 = f.x;
  const double m10 = r.y, m11 = u.y, m12 = f.y;
  const double m20 = r.z, m21 = u.z, m22 = f.z;
  const double trace = m00 + m11 + m22;
  double qx, qy, qz, qw;
  // Each branch divides by s, four times the size of one component, and the tests pick a component
  // that is not small. A positive trace means w * w > 1/4, so s > 2.
  if (trace > 0) {
    const double s = std::sqrt(trace + 1.0) * 2;
    qw = 0.25 * s;
    qx = (m21 - m12) / s;
    qy = (m02 - m20) / s;
    qz = (m10 - m01) / s;
  } else if (m00 > m11 && m00 > m22) {
    const double s = std::sqrt(1.0 + m00 - m11 - m22) * 2;
    qw = (m21 - m12) / s;
    qx = 0.25 * s;
    qy = (m01 + m10) / s;
    qz = (m02 + m20) / s;
  } else if (m11 > m22) {
    // A half turn of yaw lands here: the diagonal is (-1, 1, -1), s = 4, and the result is (0, 1,
    // 0, 0).
    const double s = std::sqrt(1.0 + m11 - m00 - m22) * 2;
    qw = (m02 - m20) / s;
    qx = (m01 + m10) / s;
    qy = 0.25 * s;
    qz = (m12 + m21) / s;
  } else {
    const double s = std::sqrt(1.0 + m22 - m00 - m11) * 2;
    qw = (m10 - m01) / s;
    qx = (m02 + m20) / s;
    qy = (m12 + m21) / s;
    qz = 0.25 * s;
  }
  return Quaternion(static_cast<float>(qx), static_cast<float>(qy), static_cast<float>(qz), static_cast<float>(qw))
      .Normalized();
}

Quaternion Quaternion::Slerp(Quaternion a, Quaternion b, float t) {
  t = std::clamp(t, 0.0f, 1.0f);
  double cosom = DotQ(a, b);
  // A negative dot means the longer way round; negating b keeps its rotation and takes the shorter
  // arc.
  if (cosom < 0) {
    b = Quaternion(-b.x, -b.y, -b.z, -b.w);
    cosom = -cosom;
  }
  double ka, kb;
  // Near 1 the sine below approaches 0 and the division loses its precision, so the weights become
  // linear. This also keeps a dot rounded above 1 away from acos, which would give NaN.
  if (cosom > 0.9995) {
    ka = 1.0 - t;
    kb = t;
  } else {
    const double omega = std::acos(cosom);
    const double sinom = std::sin(omega);
    // Halfway between the identity and a yaw of 90, omega is 45 degrees and both weights are
    // 0.3827 / 0.7071 = 0.541, giving a yaw of 45.
    ka = std::sin((1.0 - t) * omega) / sinom;
    kb = std::sin(t * omega) / sinom;
  }
  return Quaternion(static_cast<float>(ka * a.x + kb * b.x), static_cast<float>(ka * a.y + kb * b.y),
                    static_cast<float>(ka * a.z + kb * b.z), static_cast<float>(ka * a.w + kb * b.w))
      .Normalized();
}

Vector3 Quaternion::EulerAngles() const {
  const double qx = x, qy = y, qz = z, qw = w;
  // Elements of the rotation matrix R = Ry * Rx * Rz.
  const double m12 = 2 * (qy * qz - qw * qx);
  // m12 is minus the sine of the pitch; rounding can carry it past 1, where asin gives NaN.
  const double sx = std::clamp(-m12, -1.0, 1.0);
  double ex, ey, ez;
  if (std::abs(sx) > 0.9999995) {
    // Pitch of +-90 degrees: yaw and roll turn about the same axis; put it all in yaw.
    ex = std::asin(sx);
    // With roll taken as 0, m00 is the cosine of yaw and m20 minus its sine.
    const double m00 = 1 - 2 * (qy * qy + qz * qz);
    const double m20 = 2 * (qx * qz - qw * qy);
    ey = std::atan2(-m20, m00);
    ez = 0;
  } else {
    ex = std::asin(sx);
    const double m02 = 2 * (qx * qz + qw * qy);
    const double m22 = 1 - 2 * (qx * qx + qy * qy);
    const double m10 = 2 * (qx * qy + qw * qz);
    const double m11 = 1 - 2 * (qx * qx + qz * qz);
    // Both arguments share the factor cos(pitch), which is positive here and cancels; near 90
    // degrees it vanishes, hence the branch above.
    ey = std::atan2(m02, m22);
    ez = std::atan2(m10, m11);
  }
  constexpr double k = 180.0 / M_PI;
  // asin and atan2 give signed angles, so a pitch of -30 reads back as 330.
  return {WrapDegrees(ex * k), WrapDegrees(ey * k), WrapDegrees(ez * k)};
}

// The tolerance makes rotations up to about 0.16 degrees apart equal, so equality does not carry
// over a chain of small steps.
bool Quaternion::operator==(Quaternion o) const { return std::abs(DotQ(*this, o)) > 1.0f - 1e-6f; }

float Angle(Quaternion a, Quaternion b) {
  const float d = std::min(std::abs(DotQ(a, b)), 1.0f);
  // The threshold matches operator==, so rotations that compare equal are exactly 0 apart.
  return d > 1.0f - 1e-6f ? 0.0f : std::acos(d) * 2.0f * kRad2Deg;
}

std::string Quaternion::ToString() const {
  char buf[128];
  std::snprintf(buf, sizeof buf, "(%.5f, %.5f, %.5f, %.5f)", x, y, z, w);
  return buf;
}

}  // namespace engine
