#include <gtest/gtest.h>

#include <cstdlib>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "VisionTestSupport.h"
#include "platform/base/Files.h"

namespace {

// A printed chessboard of 10 x 7 squares (9 x 6 inner corners) with a white margin.
cv::Mat Chessboard() {
  constexpr int square = 40, margin = 40;
  cv::Mat m(7 * square + 2 * margin, 10 * square + 2 * margin, CV_8UC3, cv::Scalar(255, 255, 255));
  for (int y = 0; y < 7; ++y) {
    for (int x = 0; x < 10; ++x) {
      if ((x + y) % 2 == 0) {
        cv::rectangle(m, cv::Rect(margin + x * square, margin + y * square, square, square), cv::Scalar(0, 0, 0),
                      cv::FILLED);
      }
    }
  }
  return m;
}

}  // namespace

// kqcalib finds the intrinsics of a camera from photos of a chessboard: rendered through a
// known camera, they come back within 1 % (focal lengths) and 3 pixels (principal point).
TEST(Calibration, KqcalibFindsTheIntrinsicsOfTheCameraThatTookThePhotos) {
  const engine::CameraIntrinsics truth = engine::CameraIntrinsics::FromFieldOfView(50, 640, 480);
  const footage::Picture board(Chessboard());
  const footage::FootageRenderer renderer(truth);
  testing_support::TempDir dir;
  const double tilts[][2] = {{0, 0},    {40, 0},   {-40, 0},   {0, 40},  {0, -40}, {30, 30},
                             {-30, 30}, {30, -30}, {-30, -30}, {15, 40}, {40, 15}, {-40, -15}};
  int n = 0;
  for (const auto& t : tilts) {
    footage::PlacedPicture p;
    p.picture = &board;
    p.printedWidth = 300;
    p.pose = vision_test::Facing(
        520 + 15 * (n % 4), t[0], t[1],
        engine::Vector3(static_cast<float>(20 * (n % 3) - 20), static_cast<float>(15 * (n % 2)), 0));
    // Turned in its plane a little as well.
    p.pose.eulerAngles.z = static_cast<float>(n * 7 % 40);
    footage::Effects fx;
    fx.noise = 1;
    fx.noiseSeed = static_cast<uint64_t>(n);
    const footage::Frame f = renderer.Render({p}, {}, fx);
    ASSERT_TRUE(cv::imwrite(dir.File("photo_" + std::to_string(n++) + ".png"), f.bgr));
  }
  const std::string tool = vision_test::BinaryDir() + "/tools/kqcalib/kqcalib";
  const std::string out = dir.File("camera.json");
  ASSERT_EQ(
      std::system(
          (tool + " --board 9x6 --square 30 --out " + out + " " + dir.Path() + " > " + dir.File("log.txt")).c_str()),
      0);
  auto k = engine::CameraIntrinsics::Read(out);
  ASSERT_TRUE(k.ok()) << k.error();
  EXPECT_EQ(k->width, 640);
  EXPECT_EQ(k->height, 480);
  EXPECT_NEAR(k->fx, truth.fx, 0.01 * truth.fx);
  EXPECT_NEAR(k->fy, truth.fy, 0.01 * truth.fy);
  EXPECT_NEAR(k->cx, truth.cx, 3);
  EXPECT_NEAR(k->cy, truth.cy, 3);
  // Too few photos: an error that says so, and no file.
  testing_support::TempDir few;
  cv::imwrite(few.File("a.png"), cv::imread(dir.File("photo_0.png")));
  EXPECT_NE(
      std::system(
          (tool + " --board 9x6 --out " + few.File("camera.json") + " " + few.Path() + " > /dev/null 2>&1").c_str()),
      0);
  EXPECT_FALSE(engine::files::FileExists(few.File("camera.json")));
}
