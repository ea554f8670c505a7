// The evaluation's scoring (tools/trackeval/PoseScore.h): what counts as a shown pose, a wrong
// and confident one, a Limited one, a false report and a found entry.
#include <gtest/gtest.h>

#include "PoseScore.h"

namespace {

using engine::TrackingStatus;

engine::Corners Square(double x, double y) { return {{{x, y}, {x + 200, y}, {x + 200, y + 150}, {x, y + 150}}}; }

// One target in view for four frames, then gone; a second never there. The same truth, a
// different report in each frame.
TEST(PoseScore, SortsReportsByTheirStatusAndError) {
  trackeval::PoseScore score("seq", "tracker", 2, 640, 0.008);
  footage::TargetTruth present;
  present.name = "a";
  present.corners = Square(100, 100);
  present.visible = 1;
  present.area = 0.1;
  footage::TargetTruth gone = present;
  gone.visible = 0.01;
  const struct {
    TrackingStatus status;
    double off;  // pixels the reported corners lie to the right of the truth
    const footage::TargetTruth* truth;
  } frames[] = {
      {TrackingStatus::NoPose, 0, &present},    // not found yet
      {TrackingStatus::Detected, 3, &present},  // shown, within 5 px: the entry is found
      {TrackingStatus::Tracked, 12, &present},  // shown and more than 10 px off
      {TrackingStatus::Limited, 12, &present},  // reported, but not shown: not confident
      {TrackingStatus::Tracked, 0, &gone},      // reported while absent: a false report
  };
  for (const auto& f : frames) {
    std::vector<trackeval::TargetReport> reports(2);
    reports[0] = {f.status, Square(100 + f.off, 100)};
    reports[1] = {f.truth == &present ? TrackingStatus::NoPose : TrackingStatus::Detected, Square(0, 0)};
    score.AddFrame(reports, {f.truth, nullptr}, 1.0);
  }
  EXPECT_EQ(score.Frames(), 5);
  EXPECT_EQ(score.CountingPairs(), 4);
  EXPECT_EQ(score.CountingReported(), 3);
  EXPECT_EQ(score.CountingWithin5(), 1);
  EXPECT_EQ(score.Shown(), 2);
  EXPECT_EQ(score.ShownWithin5(), 1);
  EXPECT_EQ(score.WrongAndConfident(), 1);
  EXPECT_DOUBLE_EQ(score.Worst(), 12);
  EXPECT_EQ(score.Limited(), 1);
  EXPECT_EQ(score.FalseReports(), 2);
  EXPECT_EQ(score.Entries(), 1);
  EXPECT_EQ(score.EntriesFound(), 1);
}

}  // namespace
