/*
 * Checks the trackability rating from both sides: demo targets must reach
 * engine::kMinTrackability, and pictures made poor in one particular way must stay below it. Each
 * poor picture is drawn so that one known weakness stands out, and the report's reasons are
 * searched for the words that name it.
 */
#include <gtest/gtest.h>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "VisionTestSupport.h"
#include "platform/vision/detail/Trackability.h"

namespace {

// Matches part of a line, so a reason may carry figures or other text around the words looked for.
bool Says(const engine::TrackabilityReport& r, const std::string& words) {
  for (const auto& line : r.reasons) {
    if (line.find(words) != std::string::npos) return true;
  }
  return false;
}

}  // namespace

// The demo city's targets rate above the threshold the build asks for.
TEST(Trackability, TheDemoTargetsRateHigh) {
  for (const char* name : {"qingxiushan", "yundingguanguang", "jiahecheng"}) {
    const cv::Mat picture = cv::imread(vision_test::TargetsFolder() + "/" + name + ".png");
    ASSERT_FALSE(picture.empty()) << name;
    const engine::TrackabilityReport r = engine::RateTrackability(picture);
    EXPECT_GE(r.score, engine::kMinTrackability) << name;
    // A good picture gets its four reasons too, so the mere presence of reasons does not mean a
    // low rating.
    EXPECT_EQ(r.reasons.size(), 4u);
  }
}

// Pictures that are hard to find rate low, and the reasons name what is missing.
TEST(Trackability, PoorPicturesRateLowAndSayWhy) {
  cv::Mat blank(480, 640, CV_8UC1, cv::Scalar(200));
  // One tile of shapes, repeated: every feature has twins.
  cv::Mat tile(80, 80, CV_8UC1, cv::Scalar(230));
  cv::rectangle(tile, cv::Rect(10, 12, 30, 20), cv::Scalar(30), cv::FILLED);
  cv::circle(tile, cv::Point(55, 55), 14, cv::Scalar(90), cv::FILLED);
  cv::line(tile, cv::Point(5, 70), cv::Point(40, 45), cv::Scalar(10), 3);
  cv::Mat board;
  // Six tiles down and eight across: 6 x 80 by 8 x 80 gives 480 rows and 640 columns, the size of
  // the other pictures.
  cv::repeat(tile, 6, 8, board);
  cv::Mat faint(480, 640, CV_8UC1);
  // The upper bound is exclusive, so the grey values run from 120 to 135; the blur then draws them
  // closer together still.
  cv::randu(faint, 120, 136);
  cv::GaussianBlur(faint, faint, cv::Size(0, 0), 2);
  // A clone, because a plain cv::Mat copy shares its pixels and the detail pasted below would show
  // up in blank as well.
  cv::Mat corner = blank.clone();
  const cv::Mat target = cv::imread(vision_test::TargetsFolder() + "/qingxiushan.png", cv::IMREAD_GRAYSCALE);
  ASSERT_FALSE(target.empty());
  // Writes through a view into corner. The patch covers 160x120 of 640x480, a sixteenth of the
  // area, and the rest stays flat.
  target(cv::Rect(0, 0, 160, 120)).copyTo(corner(cv::Rect(0, 0, 160, 120)));
  struct Case {
    const char* what;
    cv::Mat picture;
    const char* says;
  };
  for (const Case& c :
       {Case{"blank", blank, "too few features"}, Case{"a repeated tile", board, "repetitive texture"},
        Case{"faint noise", faint, "low contrast"}, Case{"detail in a corner", corner, "features bunched"}}) {
    const engine::TrackabilityReport r = engine::RateTrackability(c.picture);
    EXPECT_LT(r.score, engine::kMinTrackability) << c.what;
    EXPECT_TRUE(Says(r, c.says)) << c.what << " should say \"" << c.says << "\"";
  }
}
