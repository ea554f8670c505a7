// The real-picture evaluation set's generator (tools/realset): its truth is where the picture
// really is, under rolling shutter and motion blur; its camera model's settings do what they
// say; a sequence of the set is the same every time and shows what its name says.
#include <gtest/gtest.h>

#include <cmath>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "CameraModel.h"
#include "RealLibrary.h"
#include "RealSequences.h"
#include "ShutterRenderer.h"
#include "VisionTestSupport.h"

namespace {

using engine::Quaternion;
using engine::Vector3;

// A dark picture with a white square in each corner; their centres.
const cv::Point2d kMarkers[] = {{4, 4}, {235, 4}, {235, 175}, {4, 175}};
cv::Mat MarkerPicture() {
  cv::Mat m(180, 240, CV_8UC3, cv::Scalar(40, 40, 40));
  for (const cv::Point2d c : kMarkers) {
    cv::rectangle(m, cv::Rect(static_cast<int>(c.x) - 4, static_cast<int>(c.y) - 4, 9, 9), cv::Scalar(255, 255, 255),
                  cv::FILLED);
  }
  return m;
}

// The centroid of the light above the print's own level around `near`.
cv::Point2d Centroid(const cv::Mat& light, cv::Point2d near) {
  double sx = 0, sy = 0, sw = 0;
  for (int y = cvRound(near.y) - 9; y <= cvRound(near.y) + 9; ++y) {
    for (int x = cvRound(near.x) - 9; x <= cvRound(near.x) + 9; ++x) {
      if (x < 0 || y < 0 || x >= light.cols || y >= light.rows) continue;
      const cv::Vec3f v = light.at<cv::Vec3f>(y, x);
      const double w = std::max(0.0, (v[0] + v[1] + v[2]) / 3.0 - 0.05);
      sx += w * x;
      sy += w * y;
      sw += w;
    }
  }
  return sw > 0 ? cv::Point2d(sx / sw, sy / sw) : near;
}

// The markers, drawn at speed through a rolling shutter, lie where the truth's corners put
// them: each corner is taken where it was while its own row was exposed, so the truth follows
// the sheared, blurred picture (taken at the frame's middle instant, it is up to 2 px off here).
TEST(RealSet, TheTruthFollowsThePictureThroughRollingShutterAndBlur) {
  const engine::CameraIntrinsics k = engine::CameraIntrinsics::FromFieldOfView(60, 640, 480);
  const realset::LinearPicture picture(MarkerPicture());
  const realset::LinearPicture black(cv::Mat(8, 8, CV_8UC3, cv::Scalar(0, 0, 0)), false);
  struct Case {
    const char* what;
    double speed;    // world units a second, to the right
    double turn;     // degrees a second, in the print's plane
    double shutter;  // seconds
    double readout;  // seconds
  } cases[] = {
      {"still, global shutter", 0, 0, 0.01, 0},
      {"panning, rolling shutter, blurred", 400, 0, 0.012, 0.03},
      {"turning, rolling shutter, blurred", 0, 90, 0.012, 0.03},
      {"both, a long exposure", 250, -60, 0.03, 0.03},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const realset::Scene scene = [&](double t) {
      realset::Moment m;
      m.background = &black;
      m.backgroundToFrame = cv::Matx33d(100, 0, 0, 0, 100, 0, 0, 0, 1);
      realset::Print p;
      p.name = "markers";
      p.picture = &picture;
      p.printedWidth = 250;
      const Quaternion q = Quaternion::Euler(10, -15, 0) * Quaternion::Euler(270, 0, 0) *
                           Quaternion::AngleAxis(static_cast<float>(c.turn * t), Vector3::Up());
      p.pose = {Vector3(static_cast<float>(-40 + c.speed * t), 10, 500), q.EulerAngles()};
      m.prints.push_back(p);
      return m;
    };
    const realset::ShutterRenderer renderer(k);
    const realset::Exposed e = renderer.Expose(scene, {0.1, c.shutter, c.readout});
    ASSERT_EQ(e.truth.size(), 1u);
    EXPECT_NEAR(e.truth[0].visible, 1.0, 1e-9);
    std::vector<cv::Point2f> from, to;
    for (const auto& p : engine::PictureCorners({240, 180, 250})) from.emplace_back(p);
    for (const auto& p : e.truth[0].corners) to.emplace_back(p);
    const cv::Matx33d h(cv::getPerspectiveTransform(from, to));
    for (const cv::Point2d marker : kMarkers) {
      const cv::Point2d expected = engine::ApplyHomography(h, marker);
      const cv::Point2d seen = Centroid(e.light, expected);
      EXPECT_LT(cv::norm(seen - expected), 0.3) << "marker " << marker << " seen at " << seen << ", truth " << expected;
    }
  }
}

// Exposure, white balance and the sensor's noise change the developed frame as they say (a
// Bayer pattern read in the wrong order would swap red and blue).
TEST(RealSet, TheCameraModelsSettingsDoWhatTheySay) {
  const realset::CameraModel camera(64, 48);
  const cv::Mat grey(48, 64, CV_32FC3, cv::Scalar(0.2, 0.2, 0.2));
  auto develop = [&](const realset::CameraSettings& s) {
    const std::vector<uint8_t> jpeg = camera.Develop(grey, s, 7);
    return cv::imdecode(jpeg, cv::IMREAD_COLOR);
  };
  auto mean = [](const cv::Mat& m) { return cv::mean(m(cv::Rect(16, 12, 32, 24))); };
  auto noise = [](const cv::Mat& m) {
    cv::Scalar mu, sigma;
    cv::meanStdDev(m(cv::Rect(16, 12, 32, 24)), mu, sigma);
    return sigma[1];
  };
  realset::CameraSettings plain;
  plain.jpegQuality = 100;
  const cv::Mat base = develop(plain);
  ASSERT_FALSE(base.empty());
  EXPECT_EQ(base.size(), cv::Size(64, 48));
  // The same seed, the same bytes.
  EXPECT_EQ(camera.Develop(grey, plain, 7), camera.Develop(grey, plain, 7));

  realset::CameraSettings warm = plain;
  warm.whiteBalance = {0.5, 1, 1.6};
  const cv::Scalar w = mean(develop(warm));
  EXPECT_GT(w[2], w[1] + 20);  // red over green over blue
  EXPECT_GT(w[1], w[0] + 20);

  realset::CameraSettings dark = plain;
  dark.exposure = 0.25;
  EXPECT_LT(mean(develop(dark))[1], mean(base)[1] * 0.7);

  realset::CameraSettings few = plain;
  few.fullWell = 80;
  EXPECT_GT(noise(develop(few)), 2.5 * noise(base));

  realset::CameraSettings vignetted = plain;
  vignetted.vignetting = 0.6;
  const cv::Mat v = develop(vignetted);
  EXPECT_LT(cv::mean(v(cv::Rect(0, 0, 6, 6)))[1], cv::mean(v(cv::Rect(29, 21, 6, 6)))[1] - 10);
}

// A frame of the set from the packages' pictures: the same bytes every time, whatever was
// rendered before it (tree.avi's container promises 444 frames and holds 68: a count learnt
// from a failed read changed the frames of everything after), one target in it at the size its
// sequence names, in front of a real video's frame.
TEST(RealSet, ASequenceRendersTheSameFrameEveryTimeAtTheSizeItNames) {
  realset::RealLibrary lib("/usr/share/doc/opencv-doc/examples/data", "/usr/share/visp-images-data/ViSP-images");
  const engine::Status loaded = lib.Load();
  ASSERT_TRUE(loaded.ok()) << loaded.error();
  EXPECT_EQ(lib.Targets().size(), 13u);
  auto seq = realset::MakeRealSequence("size20", lib);
  ASSERT_TRUE(seq.ok()) << seq.error();
  EXPECT_EQ(seq->frames, 120);
  // A frame in front of tree.avi.
  int frame = -1;
  for (int f = 3; f < seq->frames && frame < 0; f += 10) {
    if (lib.VideoName(seq->frame(f).video) == "tree") frame = f;
  }
  ASSERT_GE(frame, 0);
  const realset::ShutterRenderer renderer(seq->intrinsics);
  const realset::CameraModel camera(seq->intrinsics.width, seq->intrinsics.height);
  std::vector<std::vector<uint8_t>> runs;
  for (int run = 0; run < 2; ++run) {
    if (run == 1) {
      // Another sequence's backgrounds first: each photograph's, every video read somewhere.
      auto other = realset::MakeRealSequence("size10", lib);
      ASSERT_TRUE(other.ok());
      for (int f = 0; f < other->frames; f += 10) lib.Background(other->frame(f).video, other->frame(f).videoFrame);
      lib.ForgetBackgrounds();
    }
    const realset::RealFrame planned = seq->frame(frame);
    const realset::LinearPicture* background = lib.Background(planned.video, planned.videoFrame);
    const realset::Exposed e =
        renderer.Expose([&](double t) { return planned.scene(t, background); }, planned.exposure);
    runs.push_back(camera.Develop(e.light, planned.camera, static_cast<uint64_t>(frame)));
    ASSERT_EQ(e.truth.size(), 1u);
    double x0 = 1e9, x1 = -1e9;
    for (const auto& c : e.truth[0].corners) {
      x0 = std::min(x0, c.x);
      x1 = std::max(x1, c.x);
    }
    // Tilted and turned up to 20 degrees: its outline spans about a fifth of the width.
    EXPECT_NEAR((x1 - x0) / seq->intrinsics.width, 0.20, 0.04);
    EXPECT_NEAR(e.truth[0].visible, 1.0, 1e-9);
    lib.ForgetBackgrounds();
  }
  EXPECT_EQ(runs[0], runs[1]);
}

}  // namespace
