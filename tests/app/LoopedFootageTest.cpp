// The window's footage plays again from its start when it ends, and its frames go on counting:
// the tracker's "newer frame" and the capture's pacing must never see time go back.
#include <gtest/gtest.h>

#include "LoopedFootage.h"
#include "platform/record/PngFile.h"
#include "support/TestSupport.h"

namespace {

// A folder of `count` numbered pictures, picture i filled with the grey 40 * (i + 1).
std::string Pictures(const testing_support::TempDir& dir, int count) {
  for (int i = 0; i < count; ++i) {
    engine::FrameImage image;
    image.width = 16;
    image.height = 12;
    image.rgba.assign(size_t{16} * 12 * 4, static_cast<uint8_t>(40 * (i + 1)));
    EXPECT_TRUE(engine::WritePng(dir.File(std::to_string(i) + ".png"), image));
  }
  return dir.Path();
}

TEST(LoopedFootage, PlaysAgainFromItsStartWithTheFramesCountingOn) {
  testing_support::TempDir dir;
  auto source = guide_program::OpenLooped(Pictures(dir, 3), {});
  ASSERT_TRUE(source) << source.error();
  const double step = 1.0 / (*source)->FrameRate();
  for (int k = 0; k < 7; ++k) {
    auto frame = (*source)->Read();
    ASSERT_TRUE(frame) << "frame " << k << ": " << frame.error();
    EXPECT_EQ(frame->index, k);
    EXPECT_NEAR(frame->time, k * step, 1e-9);
    EXPECT_EQ((*frame->bgr)[0], 40 * (k % 3 + 1)) << "the picture of frame " << k;
    EXPECT_FALSE((*source)->AtEnd());
  }
}

TEST(LoopedFootage, WhatCannotBeOpenedIsTheSourcesOwnError) {
  auto source = guide_program::OpenLooped("/no/such/walk.mp4", {});
  ASSERT_FALSE(source);
  EXPECT_NE(source.error().find("/no/such/walk.mp4"), std::string::npos) << source.error();
}

}  // namespace
