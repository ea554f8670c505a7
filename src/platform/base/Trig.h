// The sine and cosine of one angle together, in double precision, without a branch on the
// angle's value.
//
// A pose given by Euler angles takes three of them (Quaternion::Euler), for every tracked
// target on every frame. The library's sin and cos are each a call with branches on the
// angle's range, and a trembling pose near a quarter turn takes one side or the other of them
// at random; this one runs the same instructions for every angle of the common range.
//
// The angle is reduced by quarter turns, with pi/2 in three parts (the first two of 33 bits, so
// that k times them is exact for the |k| < 2^16 of the range below), to r in about
// [-pi/4, pi/4], where the Taylor series of sin to r^17 and of cos to r^18 leave a remainder
// below a hundredth of an ulp. The error is within two ulps of the exact value (a test holds it
// to that against the library over the range); angles of 1e5 radians or more, infinities and
// NaN go to the library.
#pragma once

#include <cmath>
#include <cstdint>

#include "platform/base/BitCast.h"

namespace engine {

struct SinCos {
  double sin;
  double cos;
};

inline SinCos SinCosOf(double a) {
  if (!(std::fabs(a) < 1e5)) return {std::sin(a), std::cos(a)};
  constexpr double kTwoOverPi = 0.6366197723675814;
  constexpr double kHalfPi1 = 1.5707963267341256;
  constexpr double kHalfPi2 = 6.077100506303966e-11;
  constexpr double kHalfPi3 = 2.0222662487959506e-21;
  // Adding 1.5 * 2^52 rounds to an integer in the low bits of the sum (round to nearest), which
  // gives both the quarter turns and their count without a call to the library.
  constexpr double kRound = 6755399441055744.0;
  const double rounded = a * kTwoOverPi + kRound;
  const double k = rounded - kRound;
  const uint64_t quarter = std::bit_cast<uint64_t>(rounded);
  const double r = ((a - k * kHalfPi1) - k * kHalfPi2) - k * kHalfPi3;
  const double z = r * r;
  const double z2 = z * z;
  const double z4 = z2 * z2;
  // Both polynomials in z grouped in pairs (Estrin's scheme): short chains of dependent steps.
  const double ps =
      ((-1.0 / 6 + z * (1.0 / 120)) + z2 * (-1.0 / 5040 + z * (1.0 / 362880))) +
      z4 * ((-1.0 / 39916800 + z * (1.0 / 6227020800)) + z2 * (-1.0 / 1307674368000 + z * (1.0 / 355687428096000)));
  const double pc =
      ((-0.5 + z * (1.0 / 24)) + z2 * (-1.0 / 720 + z * (1.0 / 40320))) +
      z4 * (((-1.0 / 3628800 + z * (1.0 / 479001600)) + z2 * (-1.0 / 87178291200 + z * (1.0 / 20922789888000))) +
            z4 * (-1.0 / 6402373705728000));
  const double s = r == 0 ? r : r + r * z * ps;  // the sum would lose the sign of -0
  const double c = 1.0 + z * pc;
  // The quadrant: an odd count swaps sine and cosine; the sine's sign turns in quadrants 2
  // and 3, the cosine's in 1 and 2. Done on the bits, so that no branch depends on the angle.
  const uint64_t sb = std::bit_cast<uint64_t>(s);
  const uint64_t cb = std::bit_cast<uint64_t>(c);
  const uint64_t swap = 0 - (quarter & 1);
  const uint64_t sinBits = ((sb & ~swap) | (cb & swap)) ^ ((quarter & 2) << 62);
  const uint64_t cosBits = ((cb & ~swap) | (sb & swap)) ^ (((quarter + 1) & 2) << 62);
  return {std::bit_cast<double>(sinBits), std::bit_cast<double>(cosBits)};
}

}  // namespace engine
