/*
 * Turns a reference picture into a target entry: ORB features with their descriptors, plus the
 * model made from the grey picture. BuildTarget extracts features from a series of shrunken copies
 * and then from slanted views, each time mapping the positions back to pixels of the full picture.
 * Keypoints and descriptor rows are appended in the same order throughout, because row i must
 * describe keypoint i when the rows are joined at the end.
 */
#include "platform/vision/detail/TargetBuilder.h"

#include <algorithm>
#include <cmath>
#include <opencv2/features2d.hpp>
#include <opencv2/imgproc.hpp>

#include "platform/vision/detail/TargetModel.h"

namespace engine {

namespace {
// Features need a 31-pixel patch around them; a replicated border lets the picture's edges in.
constexpr int kPad = 20;
// The picture turned by `angle` and squeezed across by 1 / tilt (blurred first so the squeeze
// does not alias), its features mapped back into the picture's pixels.
void AddSlantedView(TargetEntry& e, double angle, const TargetBuildOptions& options, std::vector<cv::Mat>& rows) {
  const cv::Mat& picture = e.picture;
  const double c = std::cos(angle), s = std::sin(angle);
  // Turned: p' = R p + shift, with the turned picture's bounding box at the origin.
  const std::vector<cv::Point2d> corners = {
      {-0.5, -0.5}, {picture.cols - 0.5, -0.5}, {picture.cols - 0.5, picture.rows - 0.5}, {-0.5, picture.rows - 0.5}};
  // The corners are the outer edges of the border pixels, half a pixel beyond their centres, so
  // the box covers whole pixels.
  double minX = 1e9, minY = 1e9, maxX = -1e9, maxY = -1e9;
  for (const auto& p : corners) {
    const double x = c * p.x - s * p.y, y = s * p.x + c * p.y;
    minX = std::min(minX, x), maxX = std::max(maxX, x), minY = std::min(minY, y), maxY = std::max(maxY, y);
  }
  // The shift puts the box's edge at -0.5, which keeps pixel centres at integers. A picture 60
  // pixels high turned by 90 degrees has minX = -59.5, hence a shift of 59: row 0 lands in column
  // 59 and row 59 in column 0.
  const cv::Matx23d turn(c, -s, -minX - 0.5, s, c, -minY - 0.5);
  const cv::Size turnedSize(static_cast<int>(std::ceil(maxX - minX)), static_cast<int>(std::ceil(maxY - minY)));
  cv::Mat turned, valid;
  cv::warpAffine(picture, turned, turn, turnedSize, cv::INTER_LINEAR, cv::BORDER_CONSTANT, cv::Scalar(128));
  // A white picture warped the same way marks which pixels come from the picture and which from
  // the grey fill; nearest sampling keeps the mask at 0 or 255.
  cv::warpAffine(cv::Mat(picture.size(), CV_8UC1, cv::Scalar(255)), valid, turn, turnedSize, cv::INTER_NEAREST,
                 cv::BORDER_CONSTANT, cv::Scalar(0));
  const double t = options.tilt;
  // Practically no blur across and all of it down, the direction that is squeezed. A tilt of 2
  // gives a sigma of 0.8 * sqrt(3), about 1.39; the tilt must exceed 1, which BuildTarget checks.
  cv::GaussianBlur(turned, turned, cv::Size(0, 0), 0.01, 0.8 * std::sqrt(t * t - 1));
  for (double scale : options.tiltScales) {
    const cv::Size viewSize(std::max(1, static_cast<int>(std::lround(turnedSize.width * scale))),
                            std::max(1, static_cast<int>(std::lround(turnedSize.height * scale / t))));
    // Breaking off takes the scales to be listed from large to small, as a larger one further on
    // would not be reached.
    if (viewSize.width < 48 || viewSize.height < 48) break;
    cv::Mat view, mask;
    cv::resize(turned, view, viewSize, 0, 0, cv::INTER_AREA);
    cv::resize(valid, mask, viewSize, 0, 0, cv::INTER_NEAREST);
    // No feature whose patch reaches past the picture's edge.
    cv::erode(mask, mask, cv::getStructuringElement(cv::MORPH_RECT, cv::Size(31, 31)));
    std::vector<cv::KeyPoint> kps;
    cv::Mat desc;
    // Smaller views are asked for fewer features: 200 at scale 0.5 makes 100, but never below 40.
    const int n = std::max(40, static_cast<int>(std::lround(options.tiltFeatures * scale)));
    MakeOrb(n, 1)->detectAndCompute(view, mask, kps, desc);
    // Taken from the rounded sizes, not from scale and tilt, so that rounding does not shift the
    // mapped positions.
    const double sx = static_cast<double>(viewSize.width) / turnedSize.width;
    const double sy = static_cast<double>(viewSize.height) / turnedSize.height;
    for (size_t i = 0; i < kps.size(); ++i) {
      cv::KeyPoint k = kps[i];
      // View -> turned (pixel centres at integers) -> picture.
      const double tx = (k.pt.x + 0.5) / sx - 0.5, ty = (k.pt.y + 0.5) / sy - 0.5;
      // Undoes the turn: take off the shift, then multiply by the transposed rotation.
      const double ux = tx - turn(0, 2), uy = ty - turn(1, 2);
      const float x = static_cast<float>(c * ux + s * uy), y = static_cast<float>(-s * ux + c * uy);
      if (x < 0 || y < 0 || x > picture.cols - 1 || y > picture.rows - 1) continue;
      k.pt = {x, y};
      k.size = static_cast<float>(k.size / scale);
      // Tells slanted views from the plain levels, which count from 0: a view turned by 45 degrees
      // carries 145.
      k.octave = 100 + static_cast<int>(std::lround(angle * 180 / CV_PI));
      e.keypoints.push_back(k);
      // A row shares the matrix's counted memory, so it stays valid after desc is gone.
      rows.push_back(desc.row(static_cast<int>(i)));
    }
  }
}

}  // namespace

// Both callers ask for a single level, since they scale the picture themselves and need to know
// each feature's scale.
cv::Ptr<cv::ORB> MakeOrb(int features, int levels, float scaleFactor) {
  return cv::ORB::create(features, scaleFactor, levels, 31, 0, 2, cv::ORB::HARRIS_SCORE, 31, 20);
}

cv::Mat ToGrey(const cv::Mat& picture) {
  // The result shares the caller's pixels here, which is why BuildTarget clones it.
  if (picture.channels() == 1) return picture;
  cv::Mat grey;
  cv::cvtColor(picture, grey, picture.channels() == 4 ? cv::COLOR_BGRA2GRAY : cv::COLOR_BGR2GRAY);
  return grey;
}

Result<TargetEntry> BuildTarget(std::string name, const cv::Mat& picture, double printedWidth,
                                const TargetBuildOptions& options) {
  if (picture.empty() || picture.depth() != CV_8U) return Error{"target \"" + name + "\": no 8-bit picture"};
  TargetEntry e;
  e.name = std::move(name);
  e.picture = ToGrey(picture).clone();
  e.geometry = {e.picture.cols, e.picture.rows, printedWidth};
  std::vector<cv::Mat> rows;
  try {
    // A step outside 0 to 1 becomes 0, which ends the loop after the full-size level instead of
    // letting it run on.
    const double step = options.scaleStep > 0 && options.scaleStep < 1 ? options.scaleStep : 0;
    int level = 0;
    // Width 640, step 0.5 and a smallest width of 100 give levels of 640, 320 and 160. The full
    // size is tried however narrow it is.
    for (double s = 1.0; s > 0 && (level == 0 || e.picture.cols * s >= options.smallestWidth); s *= step, ++level) {
      cv::Mat scaled;
      if (s == 1.0) {
        scaled = e.picture;
      } else {
        cv::resize(e.picture, scaled, cv::Size(), s, s, cv::INTER_AREA);
      }
      if (scaled.cols < 24 || scaled.rows < 24) break;
      const double sx = static_cast<double>(scaled.cols) / e.picture.cols;
      const double sy = static_cast<double>(scaled.rows) / e.picture.rows;
      cv::Mat padded;
      // ORB keeps its keypoints 31 pixels off the padded edge, so with this padding they begin 11
      // pixels inside the scaled picture.
      cv::copyMakeBorder(scaled, padded, kPad, kPad, kPad, kPad, cv::BORDER_REPLICATE);
      const int n = std::max(60, static_cast<int>(std::lround(options.features * s)));
      std::vector<cv::KeyPoint> kps;
      cv::Mat desc;
      MakeOrb(n, 1)->detectAndCompute(padded, cv::noArray(), kps, desc);
      for (size_t i = 0; i < kps.size(); ++i) {
        cv::KeyPoint k = kps[i];
        // The padding comes off, then pixel centres are scaled about their half-pixel offset: x =
        // 60 at sx = 0.5 gives 40.5 / 0.5 - 0.5 = 80.5.
        const float x = static_cast<float>((k.pt.x - kPad + 0.5) / sx - 0.5);
        const float y = static_cast<float>((k.pt.y - kPad + 0.5) / sy - 0.5);
        if (x < 0 || y < 0 || x > e.picture.cols - 1 || y > e.picture.rows - 1) continue;
        k.pt = {x, y};
        k.size = static_cast<float>(k.size / s);
        k.octave = level;
        e.keypoints.push_back(k);
        rows.push_back(desc.row(static_cast<int>(i)));
      }
    }
    for (int d = 0; d < options.tiltDirections && options.tilt > 1; ++d) {
      // Half a turn is enough, since squeezing along a direction and along its opposite is the
      // same. Four directions give 0, 45, 90 and 135 degrees.
      AddSlantedView(e, CV_PI * d / options.tiltDirections, options, rows);
    }
  } catch (const cv::Exception& ex) {
    return Error{"target \"" + e.name + "\": feature extraction failed: " + ex.what()};
  }
  if (!rows.empty()) {
    cv::vconcat(rows, e.descriptors);
  } else {
    // Joining an empty list would throw, so a picture without features gets a matrix of no rows
    // but the usual width.
    e.descriptors = cv::Mat(0, TargetDatabase::kDescriptorBytes, CV_8UC1);
  }
  try {
    e.model = MakeTargetModel(e.picture);
  } catch (const cv::Exception& ex) {
    return Error{"target \"" + e.name + "\": its model cannot be made: " + ex.what()};
  }
  return e;
}

}  // namespace engine
