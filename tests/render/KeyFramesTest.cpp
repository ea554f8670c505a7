// The contact sheet's choice of moments, on pictures made in code: a stretch between notable
// changes is one moment (its last frame), a passing state none, a near-duplicate is skipped,
// a still stretch whose picture moves on gives a moment now and then.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "platform/record/KeyFrames.h"

namespace {

constexpr int kW = 64, kH = 36;

// A picture of one grey, with a lighter square of `side` pixels at (x, y).
engine::FrameImage Picture(uint8_t grey, int side = 0, int x = 0, int y = 0) {
  engine::FrameImage f;
  f.width = kW;
  f.height = kH;
  f.rgba.assign(size_t(kW) * kH * 4, grey);
  for (int yy = y; yy < y + side && yy < kH; ++yy) {
    for (int xx = x; xx < x + side && xx < kW; ++xx) {
      for (int c = 0; c < 3; ++c) f.rgba[(size_t(yy) * kW + size_t(xx)) * 4 + size_t(c)] = uint8_t(grey + 120);
    }
  }
  return f;
}

// Vertical stripes, 7 pixels dark and 7 light, moved `shift` pixels to the right.
engine::FrameImage Stripes(int shift) {
  engine::FrameImage f = Picture(40);
  for (int y = 0; y < kH; ++y) {
    for (int x = 0; x < kW; ++x) {
      if (((x + 1400 - shift) / 7) % 2) {
        for (int c = 0; c < 3; ++c) f.rgba[(size_t(y) * kW + size_t(x)) * 4 + size_t(c)] = 200;
      }
    }
  }
  return f;
}

engine::KeyFrameSettings Small() {
  engine::KeyFrameSettings s;
  s.thumbWidth = kW;
  s.thumbHeight = kH;
  return s;
}

std::vector<double> Times(const engine::KeyFrames& k) {
  std::vector<double> t;
  for (const auto& m : k.Moments()) t.push_back(m.time);
  return t;
}

}  // namespace

TEST(KeyFrames, EachStretchThatHeldIsOneMomentAndRepeatsAreSkipped) {
  // A start-up picture across three notes, a panel for a passing frame, then the AR view with a
  // label; frames every 0.1 s. The start-up picture is taken once, at its first stretch's end;
  // the passing state never; the last stretch when the run ends.
  engine::KeyFrames k(Small());
  const engine::FrameImage startup = Picture(20), flash = Picture(200), ar = Picture(90), labelled = Picture(90, 12);
  const std::vector<double> changes = {0.3, 0.6, 1.0, 1.1, 1.6};
  size_t next = 0;
  for (int i = 0; i <= 25; ++i) {
    const double t = i / 10.0;
    while (next < changes.size() && changes[next] <= t + 1e-9) k.Changed(changes[next++]);
    k.Frame(t < 1.0 ? startup : t < 1.1 ? flash : t < 1.6 ? ar : labelled, t);
  }
  k.Finish();
  const std::vector<double> times = Times(k);
  ASSERT_EQ(times.size(), 3u);
  EXPECT_DOUBLE_EQ(times[0], 0.2);  // the start-up picture, before the first note
  EXPECT_DOUBLE_EQ(times[1], 1.5);  // the AR view, before the label came
  EXPECT_DOUBLE_EQ(times[2], 2.5);  // the label, when the run ended
}

TEST(KeyFrames, ANearDuplicateIsSkippedAClearChangeIsNot) {
  // Each picture holds 0.5 s after a change. A square of 2 x 2 pixels (0.17 % of the picture)
  // is no new moment; one of 8 x 8 (2.8 %) is.
  struct Case {
    int side;
    size_t moments;
  };
  for (const Case c : {Case{2, 1}, Case{8, 2}}) {
    SCOPED_TRACE(c.side);
    engine::KeyFrames k(Small());
    for (int i = 0; i <= 10; ++i) {
      const double t = i / 10.0;
      if (i == 5) k.Changed(t);
      k.Frame(i < 5 ? Picture(60) : Picture(60, c.side, 30, 10), t);
    }
    k.Finish();
    EXPECT_EQ(k.Moments().size(), c.moments);
  }
}

TEST(KeyFrames, AStillStretchWhosePictureMovesOnGivesMomentsNowAndThen) {
  // No change for 10 s while the picture slides (a camera walking): a moment every 3 s once it
  // has moved on, and the end.
  engine::KeyFrames k(Small());
  for (int i = 0; i <= 100; ++i) {
    const double t = i / 10.0;
    k.Frame(Stripes(i * 2), t);
  }
  k.Finish();
  EXPECT_GE(k.Moments().size(), 3u);
  EXPECT_LE(k.Moments().size(), 5u);
}
