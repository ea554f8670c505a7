/*
 * Draws synthetic camera frames of flat printed pictures, with ground truth for the named ones,
 * and paints random pictures and cluttered scenes from a seed. Picture keeps a chain of ever
 * smaller copies. For each print, Render picks one copy, warps it through the homography of the
 * print's pose onto an enlarged canvas, paints the occluders on top and averages the canvas down
 * to frame size. Motion blur and then exposure with noise act on the reduced frame. Corners and
 * visible share are worked out beside the drawing, at frame scale, so the effects do not alter
 * them.
 */
#include "FootageRenderer.h"

#include <algorithm>
#include <cmath>
#include <opencv2/imgproc.hpp>
#include <random>

namespace footage {

namespace {

// Supersampled pixel coordinates: the centre of picture pixel u is at ss (u + 0.5) - 0.5.
cv::Point2d ToBig(cv::Point2d p, int ss) { return {ss * (p.x + 0.5) - 0.5, ss * (p.y + 0.5) - 0.5}; }

// Shoelace formula; the absolute value makes the result the same for either winding of the
// corners.
double QuadArea(const engine::Corners& c) {
  double a = 0;
  for (size_t i = 0; i < 4; ++i) a += c[i].x * c[(i + 1) % 4].y - c[(i + 1) % 4].x * c[i].y;
  return std::abs(a) * 0.5;
}

// Fixed-point coordinates for OpenCV's drawing calls, which must be given the same shift. With
// shift 4 a unit is 1/16 pixel, so 10.5 becomes 168.
std::vector<cv::Point> ToFixed(const std::vector<cv::Point2d>& pts, int shift) {
  std::vector<cv::Point> out;
  for (const auto& p : pts) out.emplace_back(cvRound(p.x * (1 << shift)), cvRound(p.y * (1 << shift)));
  return out;
}

// Linear motion blur: a box filter along the direction of motion (the picture turned so that
// the motion runs along x when it does not already run along an axis).
void MotionBlur(cv::Mat& bgr, double length, double degrees) {
  const int n = std::max(1, static_cast<int>(std::lround(length)));
  // Motion at a and a + 180 degrees blurs alike, so the angle is folded into 0 to 180: -30 becomes
  // 150.
  double a = std::fmod(degrees, 180.0);
  if (a < 0) a += 180;
  if (a < 10 || a > 170) {
    cv::blur(bgr, bgr, cv::Size(n, 1), cv::Point(-1, -1), cv::BORDER_REPLICATE);
    return;
  }
  if (std::abs(a - 90) < 10) {
    cv::blur(bgr, bgr, cv::Size(1, n), cv::Point(-1, -1), cv::BORDER_REPLICATE);
    return;
  }
  const cv::Point2f centre(bgr.cols * 0.5f, bgr.rows * 0.5f);
  // With y pointing down, this matrix takes the direction (cos a, sin a) onto the x axis, so the
  // row filter below runs along the motion.
  const cv::Mat turn = cv::getRotationMatrix2D(centre, a, 1.0);
  cv::Mat turned, back;
  cv::warpAffine(bgr, turned, turn, bgr.size(), cv::INTER_LINEAR, cv::BORDER_REFLECT);
  cv::blur(turned, turned, cv::Size(n, 1), cv::Point(-1, -1), cv::BORDER_REPLICATE);
  cv::warpAffine(turned, back, turn, bgr.size(), cv::INTER_LINEAR | cv::WARP_INVERSE_MAP, cv::BORDER_REFLECT);
  // The turn loses the corners; keep the unblurred picture there.
  cv::Mat valid(bgr.size(), CV_8UC1, cv::Scalar(255)), validBack;
  // An all-white mask makes the same trip out and back with a black border, so it ends up zero
  // where pixels left the frame on the way.
  cv::warpAffine(valid, validBack, turn, bgr.size(), cv::INTER_NEAREST, cv::BORDER_CONSTANT, 0);
  cv::warpAffine(validBack, valid, turn, bgr.size(), cv::INTER_NEAREST | cv::WARP_INVERSE_MAP, cv::BORDER_CONSTANT, 0);
  back.copyTo(bgr, valid);
}

// A table of Gaussian noise, made once; frames take it from an offset drawn from their seed.
const std::vector<float>& NoiseTable() {
  // The generator's seed is fixed, so the table is the same in each run. Its length must stay a
  // power of two, because Expose wraps indices with size - 1 as a bit mask.
  static const std::vector<float> table = [] {
    std::vector<float> t(1 << 20);
    cv::RNG rng(12345);
    for (auto& v : t) v = static_cast<float>(rng.gaussian(1.0));
    return t;
  }();
  return table;
}

// Exposure (value * gain + bias) and sensor noise of standard deviation `noise`, in one pass.
void Expose(cv::Mat& bgr, double gain, double bias, double noise, uint64_t seed) {
  const std::vector<float>& table = NoiseTable();
  const size_t mask = table.size() - 1;
  // Adding 1 keeps seed 0 from giving a zero product; the multiplication spreads neighbouring
  // seeds to distant offsets.
  size_t at = static_cast<size_t>((seed + 1) * 0x9e3779b97f4a7c15ull >> 20) & mask;
  const float g = static_cast<float>(gain), b = static_cast<float>(bias), s = static_cast<float>(noise);
  for (int y = 0; y < bgr.rows; ++y) {
    uint8_t* row = bgr.ptr<uint8_t>(y);
    const int n = bgr.cols * bgr.channels();
    // A fresh random stride per row keeps the table's repeats from lining up.
    at = (at * 2862933555777941757ull + 3037000493ull) & mask;
    for (int i = 0; i < n; ++i) {
      // The index runs over channels as well as pixels, so blue, green and red get separate noise
      // values.
      const float v = row[i] * g + b + s * table[(at + static_cast<size_t>(i)) & mask];
      // Adding 0.5 before the truncating cast rounds to nearest: 99.6 becomes 100. The clamp must
      // come first, since casting an out-of-range float to uint8_t is undefined.
      row[i] = static_cast<uint8_t>(std::clamp(v + 0.5f, 0.0f, 255.0f));
    }
  }
}

}  // namespace

// Halves the picture until its shorter side is below 32: 512 gives 256, 128, 64, 32 and 16, six
// levels in all. An empty picture leaves a single empty level.
Picture::Picture(cv::Mat bgr) {
  levels_.push_back(std::move(bgr));
  while (std::min(levels_.back().cols, levels_.back().rows) >= 32) {
    cv::Mat next;
    cv::pyrDown(levels_.back(), next);
    levels_.push_back(next);
  }
}

FootageRenderer::FootageRenderer(engine::CameraIntrinsics intrinsics, int supersample)
    : intrinsics_(intrinsics), ss_(std::max(1, supersample)) {
  // Uses the clamped ss_, so the canvas is at least as large as the frame.
  big_ = intrinsics_.Resized(intrinsics_.width * ss_, intrinsics_.height * ss_);
}

Frame FootageRenderer::Render(const std::vector<PlacedPicture>& pictures, const std::vector<Occluder>& occluders,
                              const Effects& effects) const {
  const int W = intrinsics_.width, H = intrinsics_.height;
  cv::Mat big(big_.height, big_.width, CV_8UC3, cv::Scalar(90, 90, 90));
  const cv::Rect bigRect(0, 0, big.cols, big.rows);

  // Pointers into the caller's vector, valid for the length of this call. Entries without a
  // picture, with an empty one or not in front of the camera are dropped here.
  std::vector<const PlacedPicture*> order;
  for (const auto& p : pictures) {
    if (p.picture && p.picture->Width() > 0 && p.pose.position.z > 0) order.push_back(&p);
  }

  Frame frame;
  std::vector<cv::Mat> coverage;  // per truth entry: where it shows, at 1x
  // Clears a polygon from the masks of the prints recorded so far. A print must call this before
  // its own mask is pushed, or it would erase itself.
  auto cover = [&](const std::vector<cv::Point2d>& polygon) {
    if (coverage.empty()) return;
    const auto fixed = ToFixed(polygon, 4);
    for (auto& m : coverage) cv::fillPoly(m, std::vector<std::vector<cv::Point>>{fixed}, 0, cv::LINE_8, 4);
  };

  for (const PlacedPicture* p : order) {
    const engine::TargetGeometry g{p->picture->Width(), p->picture->Height(), p->printedWidth};
    // Every corner must lie in front of the camera for the print to be drawn as a plane.
    const cv::Matx33d toLocal = engine::PictureToLocal(g);
    const engine::Quaternion q = engine::Quaternion::Euler(p->pose.eulerAngles);
    bool inFront = true;
    for (const auto& c : engine::PictureCorners(g)) {
      // The print lies in its local plane y = 0, so the mapped picture point supplies x and z
      // before rotation and translation.
      const cv::Point2d l = engine::ApplyHomography(toLocal, c);
      const engine::Vector3 w =
          q * engine::Vector3(static_cast<float>(l.x), 0, static_cast<float>(l.y)) + p->pose.position;
      inFront = inFront && w.z > 1;
    }
    if (!inFront) continue;
    const cv::Matx33d hBig = engine::HomographyOfPose(p->pose, g, big_);
    const engine::Corners cornersBig = engine::TransformCorners(hBig, engine::PictureCorners(g));
    std::vector<cv::Point2d> quadBig(cornersBig.begin(), cornersBig.end());
    // Clipping to the canvas keeps big(box) valid later and limits the warp to what can be seen.
    const cv::Rect box = cv::boundingRect(std::vector<cv::Point2f>(quadBig.begin(), quadBig.end())) & bigRect;

    // Truth, at 1x.
    const engine::Corners corners =
        engine::TransformCorners(engine::HomographyOfPose(p->pose, g, intrinsics_), engine::PictureCorners(g));
    std::vector<cv::Point2d> quad(corners.begin(), corners.end());
    // Named prints get a truth entry and a mask, pushed together so that both lists share an
    // index. Unnamed prints merely hide others.
    if (!p->name.empty()) {
      cover(quad);  // a print hides the prints behind it
      TargetTruth t;
      t.name = p->name;
      t.corners = corners;
      t.pose = p->pose;
      // Area as a fraction of the frame, from the unclipped corners, so it counts parts outside
      // the picture.
      t.area = QuadArea(corners) / (static_cast<double>(W) * H);
      frame.truth.push_back(t);
      cv::Mat m(H, W, CV_8UC1, cv::Scalar(0));
      cv::fillPoly(m, std::vector<std::vector<cv::Point>>{ToFixed(quad, 4)}, 255, cv::LINE_8, 4);
      coverage.push_back(m);
    } else {
      cover(quad);
    }
    // Comes after the truth is recorded, so a named print wholly outside the frame is still
    // reported, with nothing visible.
    if (box.area() <= 0) continue;

    const double scale = std::sqrt(QuadArea(cornersBig) / (static_cast<double>(g.pictureWidth) * g.pictureHeight));
    // Picks the last halving that is still no smaller than the drawn size, against aliasing. At
    // scale 0.3, log2(3.33) is 1.74, giving level 1; enlarged prints come out negative and are
    // clamped to 0.
    int level = scale > 0 ? static_cast<int>(std::floor(std::log2(1.0 / scale))) : 0;
    level = std::clamp(level, 0, p->picture->Levels() - 1);
    const double s = std::ldexp(1.0, level);
    const cv::Matx33d shift(1, 0, -box.x, 0, 1, -box.y, 0, 0, 1);
    // Read right to left: level pixels to full-picture pixels, then to the canvas, then to the
    // box. Scaling alone is enough because pyrDown keeps every second pixel from the first on, so
    // pixel x of level 1 sits at 2x.
    const cv::Matx33d m = shift * hBig * cv::Matx33d(s, 0, 0, 0, s, 0, 0, 0, 1);
    cv::Mat warped;
    // Replicating the border keeps a foreign colour from bleeding into the print's edge; the mask
    // below cuts the outline.
    cv::warpPerspective(p->picture->Level(level), warped, m, box.size(), cv::INTER_LINEAR, cv::BORDER_REPLICATE);
    cv::Mat mask(box.size(), CV_8UC1, cv::Scalar(0));
    std::vector<cv::Point2d> local;
    for (const auto& c : quadBig) local.emplace_back(c.x - box.x, c.y - box.y);
    cv::fillPoly(mask, std::vector<std::vector<cv::Point>>{ToFixed(local, 4)}, 255, cv::LINE_8, 4);
    warped.copyTo(big(box), mask);
  }

  for (const auto& o : occluders) {
    std::vector<cv::Point2d> polyBig;
    for (const auto& pt : o.polygon) polyBig.push_back(ToBig(pt, ss_));
    // Occluder polygons are in frame pixels: they are enlarged for drawing, while cover takes them
    // as they are.
    cv::fillPoly(big, std::vector<std::vector<cv::Point>>{ToFixed(polyBig, 4)}, o.colour, cv::LINE_AA, 4);
    cover(o.polygon);
  }

  for (size_t i = 0; i < frame.truth.size(); ++i) {
    const double full = frame.truth[i].area * W * H;
    // The mask holds what is inside the frame and unhidden: 500 pixels left of an area of 2000
    // give 0.25. The cap is needed because fillPoly also paints boundary pixels, so the count can
    // exceed the area.
    frame.truth[i].visible = full > 0 ? std::min(1.0, cv::countNonZero(coverage[i]) / full) : 0;
  }

  if (ss_ > 1) {
    cv::resize(big, frame.bgr, cv::Size(W, H), 0, 0, cv::INTER_AREA);
  } else {
    frame.bgr = big;
  }
  // Runs before Expose, since blurring afterwards would smooth the noise away. Lengths are in
  // frame pixels, and 1.5 is where rounding first gives a filter wider than one pixel.
  if (effects.blurLength >= 1.5) MotionBlur(frame.bgr, std::min(effects.blurLength, 40.0), effects.blurAngle);
  if (effects.gain != 1 || effects.bias != 0 || effects.noise > 0) {
    Expose(frame.bgr, effects.gain, effects.bias, effects.noise, effects.noiseSeed);
  }
  return frame;
}

// Paints from coarse to fine, so small items land on top of large ones. Adding or reordering a
// random draw changes what follows it for a given seed.
cv::Mat MakeClutter(int width, int height, uint64_t seed) {
  std::mt19937_64 rng(seed * 7919 + 17);
  auto uni = [&](double a, double b) { return std::uniform_real_distribution<double>(a, b)(rng); };
  auto colour = [&] { return cv::Scalar(uni(20, 235), uni(20, 235), uni(20, 235)); };
  cv::Mat m(height, width, CV_8UC3);
  // Large soft areas: walls, sky, pavement.
  const cv::Scalar a = colour(), b = colour();
  for (int y = 0; y < height; ++y) m.row(y).setTo(a + (b - a) * (static_cast<double>(y) / height));
  // Sizes follow the width: at 1280 the unit is 20, so the large rectangles have sides of 40 to
  // 280 pixels.
  const double unit = width / 64.0;
  for (int i = 0; i < 60; ++i) {
    const cv::Point p(static_cast<int>(uni(0, width)), static_cast<int>(uni(0, height)));
    const cv::Size s(static_cast<int>(uni(2, 14) * unit), static_cast<int>(uni(2, 14) * unit));
    cv::rectangle(m, cv::Rect(p, s), colour(), cv::FILLED, cv::LINE_AA);
  }
  for (int i = 0; i < 500; ++i) {
    const cv::Point p(static_cast<int>(uni(0, width)), static_cast<int>(uni(0, height)));
    switch (rng() % 5) {
      case 0:
        cv::circle(m, p, static_cast<int>(uni(0.3, 3) * unit), colour(), cv::FILLED, cv::LINE_AA);
        break;
      case 1:
        cv::line(m, p, p + cv::Point(static_cast<int>(uni(-6, 6) * unit), static_cast<int>(uni(-6, 6) * unit)),
                 colour(), std::max(1, static_cast<int>(uni(0.1, 0.6) * unit)), cv::LINE_AA);
        break;
      case 2: {
        static const char* words[] = {"OPEN", "BUS 42", "CAFE", "EXIT", "SALE", "NO. 7", "PARK", "TICKETS"};
        // The modulus must match the number of words in the table.
        cv::putText(m, words[rng() % 8], p, cv::FONT_HERSHEY_SIMPLEX, uni(0.02, 0.08) * unit * 2, colour(),
                    std::max(1, static_cast<int>(uni(0.05, 0.25) * unit)), cv::LINE_AA);
        break;
      }
      case 3:
        cv::rectangle(m,
                      cv::Rect(p, cv::Size(static_cast<int>(uni(0.3, 4) * unit), static_cast<int>(uni(0.3, 4) * unit))),
                      colour(), cv::FILLED, cv::LINE_AA);
        break;
      default: {
        std::vector<cv::Point> tri{
            p, p + cv::Point(static_cast<int>(uni(-4, 4) * unit), static_cast<int>(uni(-4, 4) * unit)),
            p + cv::Point(static_cast<int>(uni(-4, 4) * unit), static_cast<int>(uni(-4, 4) * unit))};
        cv::fillConvexPoly(m, tri, colour(), cv::LINE_AA);
      }
    }
  }
  cv::GaussianBlur(m, m, cv::Size(0, 0), 0.6);
  return m;
}

cv::Mat MakeTargetPicture(uint64_t seed, int width, int height) {
  std::mt19937_64 rng(seed * 104729 + 3);
  auto uni = [&](double a, double b) { return std::uniform_real_distribution<double>(a, b)(rng); };
  cv::Mat m(height, width, CV_8UC3, cv::Scalar(245, 250, 250));
  auto shape = [&](double minSize, double spread) {
    // A one-pixel image lets cvtColor do the conversion; 8-bit hue in OpenCV runs to 180, not 360.
    cv::Mat hsv(1, 1, CV_8UC3, cv::Scalar(uni(0, 180), uni(120, 255), uni(40, 240)));
    cv::Mat bgr;
    cv::cvtColor(hsv, bgr, cv::COLOR_HSV2BGR);
    const cv::Scalar c(bgr.at<cv::Vec3b>(0)[0], bgr.at<cv::Vec3b>(0)[1], bgr.at<cv::Vec3b>(0)[2]);
    const cv::Point p(static_cast<int>(uni(0, width)), static_cast<int>(uni(0, height)));
    const int s = static_cast<int>(minSize + uni(0, spread));
    switch (rng() % 4) {
      case 0:
        cv::rectangle(m, cv::Rect(p, cv::Size(s, static_cast<int>(s * uni(0.3, 2)))), c, cv::FILLED);
        break;
      case 1:
        cv::circle(m, p, s / 2, c, cv::FILLED);
        break;
      case 2: {
        std::vector<cv::Point> tri{p, p + cv::Point(s, static_cast<int>(uni(0, 30))),
                                   p + cv::Point(static_cast<int>(uni(0, 30)), s)};
        cv::fillConvexPoly(m, tri, c);
        break;
      }
      default:
        cv::line(m, p, p + cv::Point(static_cast<int>(uni(-60, 60)), static_cast<int>(uni(-60, 60))), c,
                 2 + static_cast<int>(rng() % 5));
    }
  };
  // Large shapes first, then medium and small, so fine detail stays visible. Sizes are in pixels
  // here and do not scale with the picture.
  for (int i = 0; i < 40; ++i) shape(40, 80);
  for (int i = 0; i < 160; ++i) shape(14, 30);
  for (int i = 0; i < 420; ++i) shape(4, 12);
  // The stroke is centred on the picture's edge, so about half of its 28 pixels show. Frame and
  // label come last, so the shapes cannot cover them.
  cv::rectangle(m, cv::Rect(0, 0, width, height), cv::Scalar(0, 0, 0), 28);
  cv::rectangle(m, cv::Rect(width / 2 - 150, height - 80, 300, 56), cv::Scalar(255, 255, 255), cv::FILLED);
  cv::putText(m, "T" + std::to_string(seed), cv::Point(width / 2 - 60, height - 40), cv::FONT_HERSHEY_DUPLEX, 1.0,
              cv::Scalar(0, 0, 0), 2, cv::LINE_AA);
  return m;
}

}  // namespace footage
