#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>

#include "platform/base/Quaternion.h"
#include "platform/base/Trig.h"
#include "platform/base/Vector.h"
#include "support/TestSupport.h"

using engine::Quaternion;
using engine::Vector3;

using testing_support::ExpectNear;

namespace {

// Euler angles set and read back land in [0, 360), also across the 0/360 seam.
TEST(Euler, ReadBackWrapsIntoRange) {
  struct Case {
    Vector3 set;
    Vector3 read;
  } cases[] = {
      {{359, 0, 0}, {359, 0, 0}},   {{1, 0, 0}, {1, 0, 0}},         {{-1, 0, 0}, {359, 0, 0}},
      {{0, 359, 0}, {0, 359, 0}},   {{0, -90, 0}, {0, 270, 0}},     {{0, 0, 359}, {0, 0, 359}},
      {{30, 45, 60}, {30, 45, 60}}, {{20, 180, 10}, {20, 180, 10}}, {{0, 360, 0}, {0, 0, 0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.set.ToString());
    ExpectNear(Quaternion::Euler(c.set).EulerAngles(), c.read);
  }
}

// Roll applies first, then pitch, then yaw; positive yaw turns forward towards +x and positive
// pitch turns forward downwards.
TEST(Euler, ConventionsOfTheAxes) {
  ExpectNear(Quaternion::Euler(0, 90, 0) * Vector3::Forward(), {1, 0, 0});
  ExpectNear(Quaternion::Euler(90, 0, 0) * Vector3::Forward(), {0, -1, 0});
  ExpectNear(Quaternion::Euler(0, 0, 90) * Vector3::Right(), {0, 1, 0});
  const Quaternion zxy = Quaternion::Euler(0, 30, 0) * Quaternion::Euler(20, 0, 0) * Quaternion::Euler(0, 0, 10);
  EXPECT_TRUE(Quaternion::Euler(20, 30, 10) == zxy);
}

// The distance of two doubles of one sign in units in the last place.
int64_t UlpsApart(double a, double b) {
  if (std::signbit(a) != std::signbit(b)) return a == b ? 0 : std::numeric_limits<int64_t>::max();
  const auto ia = static_cast<int64_t>(std::bit_cast<uint64_t>(std::fabs(a)));
  const auto ib = static_cast<int64_t>(std::bit_cast<uint64_t>(std::fabs(b)));
  return ia > ib ? ia - ib : ib - ia;
}

// Within two ulps of the library over the angles poses take (a few turns either way), within
// 1e-15 up to the reduction's limit; the library's own values beyond it; signed zeros kept.
TEST(SinCos, AgreesWithTheLibrary) {
  std::mt19937_64 random(7);
  std::uniform_real_distribution<double> turns(-8 * M_PI, 8 * M_PI);
  std::uniform_real_distribution<double> exponent(-30, std::log2(1e5));
  int64_t worst = 0;
  for (int i = 0; i < 200000; ++i) {
    const double a = turns(random);
    const engine::SinCos sc = engine::SinCosOf(a);
    worst = std::max({worst, UlpsApart(sc.sin, std::sin(a)), UlpsApart(sc.cos, std::cos(a))});
    const double b = std::exp2(exponent(random)) * (i % 2 ? 1 : -1);
    const engine::SinCos far = engine::SinCosOf(b);
    ASSERT_NEAR(far.sin, std::sin(b), 1e-15) << b;
    ASSERT_NEAR(far.cos, std::cos(b), 1e-15) << b;
  }
  EXPECT_LE(worst, 2);
  const double quarter = M_PI / 2;
  for (double a : {0.0, quarter, M_PI, 3 * quarter, -quarter, -M_PI, 1e-300, 1e5, -3e7}) {
    SCOPED_TRACE(a);
    const engine::SinCos sc = engine::SinCosOf(a);
    EXPECT_NEAR(sc.sin, std::sin(a), 1e-15);
    EXPECT_NEAR(sc.cos, std::cos(a), 1e-15);
  }
  EXPECT_TRUE(std::signbit(engine::SinCosOf(-0.0).sin));
  EXPECT_EQ(engine::SinCosOf(-0.0).cos, 1.0);
  EXPECT_TRUE(std::isnan(engine::SinCosOf(std::numeric_limits<double>::infinity()).sin));
  EXPECT_TRUE(std::isnan(engine::SinCosOf(std::nan("")).cos));
}

TEST(Quaternion, LookRotationPointsForwardAtTarget) {
  const Vector3 dir = Vector3(1, 2, -3).Normalized();
  ExpectNear(Quaternion::LookRotation(dir) * Vector3::Forward(), dir);
  // Up stays in the vertical plane: no roll.
  EXPECT_NEAR(Quaternion::LookRotation({1, 0, 1}).EulerAngles().z, 0, 1e-3f);
  EXPECT_TRUE(Quaternion::LookRotation({0, 0, 0}) == Quaternion::Identity());
}

TEST(Vector, EqualityIsWithinTheSquaredDistanceOf1eMinus10) {
  EXPECT_TRUE(Vector3(0, 0, 0) == Vector3(0, 0, 5e-6f));
  EXPECT_FALSE(Vector3(0, 0, 0) == Vector3(0, 0, 2e-5f));
  EXPECT_EQ(Vector3(0, 0, 0).Normalized().SqrMagnitude(), 0);
  EXPECT_EQ(engine::FormatFixed2(0.7071f), "0.71");
}

}  // namespace
