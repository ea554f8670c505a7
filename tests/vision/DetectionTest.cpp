#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <map>
#include <opencv2/imgproc.hpp>
#include <random>

#include "VisionTestSupport.h"
#include "platform/vision/detail/PlanarTracker.h"
#include "platform/vision/detail/VocabularyTree.h"

using engine::TrackingStatus;
using vision_test::Facing;
using vision_test::MeanCornerError;
using vision_test::Placed;

namespace {

cv::Mat Grey(const cv::Mat& bgr) {
  cv::Mat g;
  cv::cvtColor(bgr, g, cv::COLOR_BGR2GRAY);
  return g;
}

const engine::CameraIntrinsics kVga = engine::CameraIntrinsics::FromFieldOfView(60, 640, 480);

}  // namespace

// The vocabulary tree, allowed to compare every row, gives per query the nearest row of each of
// the `neighbours` nearest targets within `maxDistance`, nearest first, each with the nearest
// distance of another target: what a search over all the rows gives. The rows lie near the
// queries (a few bits flipped) and far, of many targets, so that targets enter the list, move
// up in it and drop out of it in every order.
TEST(Detection, TheIndexGivesTheNearestRowOfEachOfTheNearestTargets) {
  std::mt19937_64 random(24);
  std::vector<std::array<uint64_t, 4>> queries(40);
  for (auto& q : queries)
    for (auto& w : q) w = random();
  std::vector<engine::FeatureRow> rows(3000);
  for (size_t i = 0; i < rows.size(); ++i) {
    engine::FeatureRow& r = rows[i];
    r.target = static_cast<uint32_t>(random() % 60);
    const auto& near = queries[random() % queries.size()];
    for (int w = 0; w < 4; ++w) r.bits[w] = i % 3 == 0 ? random() : near[w];
    for (int flips = static_cast<int>(random() % 40); flips > 0; --flips)
      r.bits[random() % 4] ^= 1ull << (random() % 64);
    r.x8 = r.y8 = 0;
  }
  engine::VocabularyTree::Options every;
  every.margin = 256;  // every branch is left for later: the search compares every row
  engine::VocabularyTree tree(every);
  tree.Build(rows);
  cv::Mat query(static_cast<int>(queries.size()), 32, CV_8UC1);
  for (size_t q = 0; q < queries.size(); ++q) std::memcpy(query.ptr(static_cast<int>(q)), queries[q].data(), 32);

  struct Case {
    int maxDistance, neighbours;
  };
  for (const Case c : {Case{256, 1}, Case{256, 3}, Case{20, 8}, Case{256, 8}, Case{0, 2}}) {
    std::vector<engine::DescriptorMatch> got;
    tree.Match(query, engine::DescriptorIndex::Search{c.maxDistance, c.neighbours, 1 << 20}, got);
    std::vector<engine::DescriptorMatch> want;
    for (int q = 0; q < query.rows; ++q) {
      std::map<uint32_t, int> nearest;  // per target its nearest distance
      for (const engine::FeatureRow& r : rows) {
        const int d = engine::Hamming256(queries[static_cast<size_t>(q)].data(), r.bits);
        auto [it, added] = nearest.emplace(r.target, d);
        if (!added) it->second = std::min(it->second, d);
      }
      std::vector<int> distances;
      for (const auto& [target, d] : nearest) distances.push_back(d);
      std::sort(distances.begin(), distances.end());
      for (int k = 0; k < std::min<int>(c.neighbours, static_cast<int>(distances.size())); ++k) {
        if (distances[static_cast<size_t>(k)] > c.maxDistance) break;
        want.push_back({q, -1, distances[static_cast<size_t>(k)], k == 0 ? distances[1] : distances[0]});
      }
    }
    ASSERT_EQ(got.size(), want.size()) << c.maxDistance << " " << c.neighbours;
    for (size_t i = 0; i < got.size(); ++i) {
      const engine::DescriptorMatch& m = got[i];
      SCOPED_TRACE(testing::Message() << "within " << c.maxDistance << ", " << c.neighbours << " targets, match " << i);
      EXPECT_EQ(m.query, want[i].query);
      EXPECT_EQ(m.distance, want[i].distance);
      EXPECT_EQ(m.other, want[i].other);
      ASSERT_GE(m.train, 0);
      ASSERT_LT(m.train, static_cast<int>(rows.size()));
      EXPECT_EQ(
          engine::Hamming256(queries[static_cast<size_t>(m.query)].data(), rows[static_cast<size_t>(m.train)].bits),
          m.distance);
      // One match per target and query.
      for (size_t j = 0; j < i; ++j) {
        if (got[j].query == m.query)
          EXPECT_NE(rows[static_cast<size_t>(got[j].train)].target, rows[static_cast<size_t>(m.train)].target);
      }
    }
  }
}

// Every target of the demo city is found in the first clean frame that shows it, its corners
// within 2 pixels of the truth.
TEST(Detection, EveryTargetIsFoundInACleanFrame) {
  const engine::TargetDatabase* db = vision_test::DemoDatabase();
  ASSERT_TRUE(db);
  engine::PlanarTracker tracker(*db, kVga);
  for (size_t i = 0; i < db->Size(); ++i) {
    const std::string& name = db->Targets()[i].name;
    const footage::Frame f = vision_test::RenderFrame(kVga, {{name, Facing(340, 8, -10)}}, i + 1);
    tracker.Reset();
    ASSERT_TRUE(tracker.Process(Grey(f.bgr), 0).ok());
    const engine::TargetState& s = tracker.State(static_cast<int>(i));
    EXPECT_EQ(s.status, TrackingStatus::Detected) << name;
    EXPECT_LT(MeanCornerError(s.corners, f.truth[0].corners), 2.0) << name;
    for (size_t j = 0; j < db->Size(); ++j) {
      if (j != i) {
        EXPECT_EQ(tracker.State(static_cast<int>(j)).status, TrackingStatus::NoPose) << name << " / " << j;
      }
    }
  }
}

// Frames of a street with prints that are not in the database find nothing.
TEST(Detection, FramesWithoutTargetsFindNothing) {
  const engine::TargetDatabase* db = vision_test::DemoDatabase();
  ASSERT_TRUE(db);
  engine::PlanarTracker tracker(*db, kVga);
  std::vector<std::unique_ptr<footage::Picture>> decoys;
  for (uint64_t seed : {71, 72, 73})
    decoys.push_back(std::make_unique<footage::Picture>(footage::MakeTargetPicture(seed)));
  const footage::FootageRenderer renderer(kVga);
  for (int f = 0; f < 24; ++f) {
    std::vector<footage::PlacedPicture> pictures;
    footage::PlacedPicture back;
    back.picture = vision_test::Pictures().Clutter(100 + f % 4);
    back.printedWidth = 3000;
    back.pose = {engine::Vector3(static_cast<float>(40 * f - 400), 0, 1200), {270, 0, 0}};
    pictures.push_back(back);
    footage::PlacedPicture decoy;
    decoy.picture = decoys[static_cast<size_t>(f % 3)].get();
    decoy.pose = Facing(300 + 10 * f, f % 5 * 8.0, f % 7 * 6.0 - 20);
    pictures.push_back(decoy);
    footage::Effects fx;
    fx.noise = 2;
    fx.noiseSeed = static_cast<uint64_t>(f);
    ASSERT_TRUE(tracker.Process(Grey(renderer.Render(pictures, {}, fx).bgr), f / 30.0).ok());
    for (size_t i = 0; i < db->Size(); ++i) {
      EXPECT_EQ(tracker.State(static_cast<int>(i)).status, TrackingStatus::NoPose) << "frame " << f << ": " << i;
    }
  }
}

// A print at a tenth of the frame and prints tilted by 60 degrees are found within three frames,
// their corners within 3 pixels.
TEST(Detection, SmallAndStronglyTiltedTargetsAreFound) {
  const engine::TargetDatabase* db = vision_test::DemoDatabase();
  ASSERT_TRUE(db);
  struct Case {
    const char* what;
    engine::TargetPose pose;
  };
  const Case cases[] = {
      {"a tenth of the frame", Facing(515)},
      {"a tenth, tilted 30 degrees", Facing(480, 30, 0)},
      {"tilted 60 degrees back", Facing(300, 60, 0)},
      {"turned 60 degrees aside", Facing(300, 0, 60)},
  };
  const int id = db->Find("baiheguan");
  for (const Case& c : cases) {
    engine::PlanarTracker tracker(*db, kVga);
    double error = -1;
    int frames = 0;
    for (; frames < 3 && error < 0; ++frames) {
      const footage::Frame f = vision_test::RenderFrame(kVga, {{"baiheguan", c.pose}}, 40 + frames);
      ASSERT_TRUE(tracker.Process(Grey(f.bgr), frames / 30.0).ok());
      const engine::TargetState& s = tracker.State(id);
      if (engine::IsFoundStatus(s.status) || s.status == TrackingStatus::Limited)
        error = MeanCornerError(s.corners, f.truth[0].corners);
      if (frames == 0) {
        EXPECT_GT(f.truth[0].area, 0.09) << c.what;
      }
    }
    EXPECT_GE(error, 0) << c.what << ": not found in 3 frames";
    EXPECT_LT(error, 3.0) << c.what;
  }
}

// A wall of 20 prints at 1280x720: all 20 are tracked at once within a few frames.
TEST(Detection, TwentyTargetsAreTrackedAtOnce) {
  const engine::TargetDatabase* db = vision_test::DemoDatabase();
  ASSERT_TRUE(db);
  const engine::CameraIntrinsics k = engine::CameraIntrinsics::FromFieldOfView(60, 1280, 720);
  std::vector<Placed> wall;
  for (int i = 0; i < 20; ++i) {
    engine::TargetPose p = Facing(800);
    p.position += engine::Vector3(static_cast<float>((i % 5 - 2) * 285), static_cast<float>((1.5 - i / 5) * 215), 0);
    wall.push_back({db->Targets()[static_cast<size_t>(i)].name, p});
  }
  engine::PlanarTracker tracker(*db, k);
  const footage::Frame f = vision_test::RenderFrame(k, wall, 5);
  const cv::Mat grey = Grey(f.bgr);
  int frame = 0;
  for (; frame < 24 && tracker.TrackedCount() < 20; ++frame) ASSERT_TRUE(tracker.Process(grey, frame / 30.0).ok());
  ASSERT_TRUE(tracker.Process(grey, frame / 30.0).ok());  // the last ones found go from Detected to Tracked
  EXPECT_EQ(tracker.TrackedCount(), 20);
  for (int i = 0; i < 20; ++i) {
    const engine::TargetState& s = tracker.State(i);
    EXPECT_EQ(s.status, TrackingStatus::Tracked) << db->Targets()[static_cast<size_t>(i)].name;
    EXPECT_LT(MeanCornerError(s.corners, f.truth[static_cast<size_t>(i)].corners), 2.0) << i;
  }
}

// A print that leaves the view: held as ExtendedTracked when its pose was good, NoPose at once
// when it was Limited (here every pose is, as no pose rests on enough points): a hold would show
// again what Limited had taken away.
TEST(Statuses, ALostTargetIsHeldUnlessItsPoseWasLimited) {
  const engine::TargetDatabase* db = vision_test::DemoDatabase();
  ASSERT_TRUE(db);
  const int id = db->Find("qingxiushan");
  ASSERT_GE(id, 0);
  const footage::Frame seen = vision_test::RenderFrame(kVga, {{"qingxiushan", Facing(330, 10, 5)}});
  const footage::Frame gone = vision_test::RenderFrame(kVga, {});
  const struct {
    int limitedInliers;
    TrackingStatus whileSeen, onLoss;
  } cases[] = {{12, TrackingStatus::Tracked, TrackingStatus::ExtendedTracked},
               {100000, TrackingStatus::Limited, TrackingStatus::NoPose}};
  for (const auto& c : cases) {
    engine::PlanarTrackerOptions options;
    options.limitedInliers = c.limitedInliers;
    options.trackedInliers = c.limitedInliers;
    engine::PlanarTracker tracker(*db, kVga, options);
    for (int f = 0; f < 4; ++f) ASSERT_TRUE(tracker.Process(Grey(seen.bgr), f / 30.0).ok());
    EXPECT_EQ(tracker.State(id).status, c.whileSeen) << c.limitedInliers;
    ASSERT_TRUE(tracker.Process(Grey(gone.bgr), 4 / 30.0).ok());
    EXPECT_EQ(tracker.State(id).status, c.onLoss) << c.limitedInliers;
    EXPECT_EQ(tracker.State(id).hasPose, c.onLoss != TrackingStatus::NoPose) << c.limitedInliers;
  }
}

// At the edge of view a print's points come and go by one or two: the clutter footage turns the
// camera away twice in its first 100 frames, until only a sliver of the print shows (its
// aligned points fall to 10-11 at frames 29 and 86-94). A Limited decision with one threshold
// makes the target blink (Limited and back: the plane hides and shows); entering below one and
// leaving above another holds a status through the dip (the defaults: never Limited here), or
// once Limited holds it until the pose is sound again.
TEST(Statuses, TheLimitedDecisionHasHysteresisAtTheEdgeOfView) {
  const engine::TargetDatabase* db = vision_test::DemoDatabase();
  ASSERT_TRUE(db);
  auto seq = footage::MakeSequence("clutter", vision_test::Pictures());
  ASSERT_TRUE(seq.ok()) << seq.error();
  const footage::FootageRenderer renderer(seq->intrinsics, seq->supersample);
  std::vector<cv::Mat> frames;
  for (int f = 0; f < 100; ++f) {
    const footage::Shot shot = seq->shot(f);
    frames.push_back(Grey(renderer.Render(shot.pictures, shot.occluders, shot.effects).bgr));
  }
  const int id = db->Find("huahuadashijie");
  struct Case {
    const char* what;
    int enterBelow, leaveFrom;  // aligned points
    std::vector<int> changes;   // frames where the target goes Limited or comes back
  };
  const engine::PlanarTrackerOptions defaults;
  const Case cases[] = {
      {"one threshold", 12, 12, {29, 31, 86, 95}},
      {"left higher than entered", 12, 14, {29, 34, 86, 98}},
      {"the defaults", defaults.limitedInliers, defaults.trackedInliers, {}},
  };
  for (const Case& c : cases) {
    engine::PlanarTrackerOptions options;
    options.limitedInliers = c.enterBelow;
    options.trackedInliers = c.leaveFrom;
    engine::PlanarTracker tracker(*db, seq->intrinsics, options);
    std::vector<int> changes;
    bool found = false;
    for (size_t f = 0; f < frames.size(); ++f) {
      ASSERT_TRUE(tracker.Process(frames[f], static_cast<double>(f) / seq->fps).ok());
      const bool now = engine::IsFoundStatus(tracker.State(id).status);
      if (f > 0 && now != found) changes.push_back(static_cast<int>(f));
      found = now;
    }
    EXPECT_EQ(changes, c.changes) << c.what;
  }
}
