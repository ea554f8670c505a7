// kqtarget detect tells what the tracker sees in single pictures: the targets, their corners,
// status and inliers, as text or JSON, and a drawn copy of each picture.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <opencv2/imgcodecs.hpp>
#include <sstream>

#include "VisionTestSupport.h"
#include "platform/base/Value.h"

namespace {

std::string RunDetect(const std::string& args, int* rc) {
  testing_support::TempDir out;
  const std::string tool = vision_test::BinaryDir() + "/tools/kqtarget/kqtarget";
  *rc = std::system((tool + " detect " + args + " > " + out.File("out.txt") + " 2> " + out.File("err.txt")).c_str());
  std::ifstream in(out.File("out.txt"));
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// A picture with a print and one with none, then a file that is no picture: the print's
// corners come back within 2 px of the truth (in text and JSON), the empty picture has no
// target, the bad file an error (and a failing exit), and the drawn copies are written.
TEST(KqtargetDetect, PrintsTheCornersOfWhatItFinds) {
  const engine::CameraIntrinsics k = engine::CameraIntrinsics::FromFieldOfView(60, 640, 480);
  const footage::Frame print = vision_test::RenderFrame(k, {{"longhushan", vision_test::Facing(360, 10, -15)}}, 3);
  const footage::Frame empty = vision_test::RenderFrame(k, {}, 4);
  testing_support::TempDir dir;
  ASSERT_TRUE(cv::imwrite(dir.File("print.png"), print.bgr));
  ASSERT_TRUE(cv::imwrite(dir.File("empty.png"), empty.bgr));
  std::ofstream(dir.File("bad.png")) << "not a picture";
  const std::string files = dir.File("print.png") + " " + dir.File("empty.png") + " " + dir.File("bad.png");

  int rc = 0;
  const std::string json =
      RunDetect("--db " + vision_test::DatabasePath() + " --json --draw " + dir.File("drawn") + " " + files, &rc);
  EXPECT_NE(rc, 0);
  auto doc = engine::Value::ParseJson(json, "kqtarget detect");
  ASSERT_TRUE(doc.ok()) << doc.error() << "\n" << json;
  const engine::Value* pictures = doc->Find("pictures");
  ASSERT_TRUE(pictures && pictures->IsArray() && pictures->Size() == 3) << json;
  const engine::Value& first = pictures->AsArray()[0];
  const engine::Value* targets = first.Find("targets");
  ASSERT_TRUE(targets && targets->Size() == 1) << json;
  const engine::Value& found = targets->AsArray()[0];
  EXPECT_EQ(found.Find("name")->AsString(), "longhushan");
  EXPECT_EQ(found.Find("status")->AsString(), "Detected");
  EXPECT_GE(found.Find("inliers")->AsNumber(), 12);
  const engine::Value* corners = found.Find("corners");
  ASSERT_TRUE(corners && corners->Size() == 4);
  for (size_t c = 0; c < 4; ++c) {
    const cv::Point2d got(corners->AsArray()[c].AsArray()[0].AsNumber(), corners->AsArray()[c].AsArray()[1].AsNumber());
    EXPECT_LT(cv::norm(got - print.truth[0].corners[c]), 2.0) << "corner " << c;
  }
  EXPECT_GT(first.Find("ms")->AsNumber(), 0);
  EXPECT_EQ(pictures->AsArray()[1].Find("targets")->Size(), 0u);
  EXPECT_TRUE(pictures->AsArray()[2].Find("error"));
  const cv::Mat drawn = cv::imread(dir.File("drawn/print.png"));
  EXPECT_EQ(drawn.size(), print.bgr.size());
  EXPECT_GT(cv::norm(drawn, print.bgr, cv::NORM_L1), 0);  // the outline is on it
  EXPECT_FALSE(cv::imread(dir.File("drawn/empty.png")).empty());

  // As text: the target's line with its corners.
  const std::string text = RunDetect("--db " + vision_test::DatabasePath() + " " + dir.File("print.png"), &rc);
  EXPECT_EQ(rc, 0);
  EXPECT_NE(text.find("1 target found"), std::string::npos) << text;
  EXPECT_NE(text.find("longhushan"), std::string::npos) << text;
  const size_t at = text.find("corners (");
  ASSERT_NE(at, std::string::npos) << text;
  double v[8] = {};
  ASSERT_EQ(std::sscanf(text.c_str() + at, "corners (%lf, %lf) (%lf, %lf) (%lf, %lf) (%lf, %lf)", &v[0], &v[1], &v[2],
                        &v[3], &v[4], &v[5], &v[6], &v[7]),
            8)
      << text;
  for (size_t c = 0; c < 4; ++c)
    EXPECT_LT(cv::norm(cv::Point2d(v[2 * c], v[2 * c + 1]) - print.truth[0].corners[c]), 2.0);
}

}  // namespace
