#include <gtest/gtest.h>

#include "platform/base/Quaternion.h"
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
