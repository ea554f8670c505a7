/*
 * Renders one frame as a camera with an open shutter and a row-by-row readout gathers it, and
 * works out where the named prints really are in it. Expose samples the scene at many instants,
 * has Draw paint just the rows exposed at each one, and averages the results row by row. Draw
 * layers the background, then the prints in list order, then the covers. The truth is taken from
 * the same scene function afterwards, so that function must give the same answer whenever it is
 * asked about the same time.
 */
#include "ShutterRenderer.h"

#include <algorithm>
#include <cmath>
#include <opencv2/imgproc.hpp>

#include "CameraModel.h"

namespace realset {

namespace {

// Shoelace formula: the corners must run round the quad in order, but either direction works
// because the sign is dropped. A 4 by 3 rectangle sums to 24 and gives 12.
double QuadArea(const engine::Corners& c) {
  double a = 0;
  for (size_t i = 0; i < 4; ++i) a += c[i].x * c[(i + 1) % 4].y - c[(i + 1) % 4].x * c[i].y;
  return std::abs(a) * 0.5;
}

// Fixed-point coordinates for fillPoly, which must be given the same shift. With shift 4 a point
// is kept to 1/16 pixel: 10.3 becomes 165.
std::vector<cv::Point> ToFixed(const std::vector<cv::Point2d>& pts, double dy, int shift) {
  std::vector<cv::Point> out;
  for (const auto& p : pts) out.emplace_back(cvRound(p.x * (1 << shift)), cvRound((p.y + dy) * (1 << shift)));
  return out;
}

cv::Matx33d Shift(double dx, double dy) { return {1, 0, dx, 0, 1, dy, 0, 0, 1}; }

// A plain scale with no half-pixel offset, because pyrDown keeps the even pixels: pixel 3 of level
// 2 sits on pixel 12 of level 0.
cv::Matx33d FromLevel(int level) {
  const double s = std::ldexp(1.0, level);
  return {s, 0, 0, 0, s, 0, 0, 0, 1};
}

// Every corner of the print well in front of the camera: only then is it drawn as a plane.
bool InFront(const Print& p) {
  const engine::TargetGeometry g{p.picture->Width(), p.picture->Height(), p.printedWidth};
  const cv::Matx33d toLocal = engine::PictureToLocal(g);
  const engine::Quaternion q = engine::Quaternion::Euler(p.pose.eulerAngles);
  for (const auto& c : engine::PictureCorners(g)) {
    const cv::Point2d l = engine::ApplyHomography(toLocal, c);
    const engine::Vector3 w =
        q * engine::Vector3(static_cast<float>(l.x), 0, static_cast<float>(l.y)) + p.pose.position;
    // A corner close to the camera plane or behind it would blow up or change sign in the
    // perspective division, and the quad would be nonsense.
    if (w.z <= 1) return false;
  }
  return true;
}

// Blends `colour` (CV_32FC3) into `out` where `weight` (CV_32F, 0..1) says, times `light`.
void Blend(cv::Mat& out, const cv::Mat& colour, const cv::Mat& weight, const cv::Mat* light, cv::Vec3f tint) {
  for (int y = 0; y < out.rows; ++y) {
    float* o = out.ptr<float>(y);
    const float* c = colour.ptr<float>(y);
    const float* w = weight.ptr<float>(y);
    const float* l = light ? light->ptr<float>(y) : nullptr;
    for (int x = 0; x < out.cols; ++x) {
      const float a = std::clamp(w[x], 0.0f, 1.0f);
      // Pixels with no weight are left untouched, so layers beneath show through unchanged.
      if (a <= 0) continue;
      const float k = l ? l[x] : 1.0f;
      for (int ch = 0; ch < 3; ++ch) o[x * 3 + ch] = o[x * 3 + ch] * (1 - a) + c[x * 3 + ch] * k * tint[ch] * a;
    }
  }
}

const Print* FindPrint(const Moment& m, const std::string& name) {
  for (const auto& p : m.prints) {
    if (p.name == name) return &p;
  }
  return nullptr;
}

}  // namespace

LinearPicture::LinearPicture(const cv::Mat& bgr8, bool mips) {
  levels_.push_back(LinearFrom8Bit(bgr8));
  // Halving stops once the shorter side is under 32: a shorter side of 100 gives levels of 100, 50
  // and 25. Without mips only level 0 exists.
  while (mips && std::min(levels_.back().cols, levels_.back().rows) >= 32) {
    cv::Mat next;
    cv::pyrDown(levels_.back(), next);
    levels_.push_back(next);
  }
  // One all-ones picture per level. Warped like the picture, it becomes the print's coverage, with
  // soft edges.
  for (const auto& l : levels_) ones_.emplace_back(l.size(), CV_32F, cv::Scalar(1));
}

// Uses the same homography as Draw, so the reported corners line up with the drawn pixels.
engine::Corners PrintCorners(const Print& p, const engine::CameraIntrinsics& k) {
  const engine::TargetGeometry g{p.picture->Width(), p.picture->Height(), p.printedWidth};
  return engine::TransformCorners(engine::HomographyOfPose(p.pose, g, k), engine::PictureCorners(g));
}

// Paints frame rows y0 up to but not including y1; row 0 of `out` is frame row y0, so everything
// placed in frame coordinates is first moved up by y0.
void ShutterRenderer::Draw(const Moment& m, int y0, int y1, cv::Mat& out) const {
  const int W = k_.width, rows = y1 - y0;
  out.create(rows, W, CV_32FC3);
  out.setTo(cv::Scalar(0.2, 0.2, 0.2));
  const cv::Matx33d band = Shift(0, -y0);
  const cv::Rect bandRect(0, 0, W, rows);
  if (m.background && m.background->Width() > 0) {
    cv::warpPerspective(m.background->Level(0), out, band * m.backgroundToFrame, out.size(), cv::INTER_LINEAR,
                        cv::BORDER_REFLECT);
  }
  cv::Mat colour, weight, light;
  for (const Print& p : m.prints) {
    if (!p.picture || p.picture->Width() <= 0 || !InFront(p)) continue;
    const engine::TargetGeometry g{p.picture->Width(), p.picture->Height(), p.printedWidth};
    const cv::Matx33d h = engine::HomographyOfPose(p.pose, g, k_);
    const engine::Corners c = engine::TransformCorners(h, engine::PictureCorners(g));
    std::vector<cv::Point2f> quad;
    for (const auto& q : c) quad.emplace_back(static_cast<float>(q.x), static_cast<float>(q.y - y0));
    // One pixel wider on every side, so the interpolated edge is not cut off, then clipped to the
    // band.
    const cv::Rect box = (cv::boundingRect(quad) + cv::Size(2, 2) - cv::Point(1, 1)) & bandRect;
    if (box.area() <= 0) continue;
    // Frame pixels per picture pixel, averaged over the print. At 0.3, log2(1 / 0.3) is 1.74, so
    // level 1 is used and the warp still shrinks to 0.6; rounding down keeps detail rather than
    // blurring it.
    const double scale = std::sqrt(QuadArea(c) / (static_cast<double>(g.pictureWidth) * g.pictureHeight));
    const int level =
        std::clamp(scale > 0 ? static_cast<int>(std::floor(std::log2(1.0 / scale))) : 0, 0, p.picture->Levels() - 1);
    // Read from the right: level pixel to full picture, to frame, to band, to box.
    const cv::Matx33d toBox = Shift(-box.x, -box.y) * band * h * FromLevel(level);
    // Colour repeats past the border while the coverage below falls to zero there, so edge pixels
    // fade into the background without a dark rim.
    cv::warpPerspective(p.picture->Level(level), colour, toBox, box.size(), cv::INTER_LINEAR, cv::BORDER_REPLICATE);
    cv::warpPerspective(p.picture->Coverage(level), weight, toBox, box.size(), cv::INTER_LINEAR, cv::BORDER_CONSTANT,
                        0);
    const bool lit = p.lightLeft != 1 || p.lightRight != 1;
    if (lit) {
      // The light across the print: a ramp in picture x, warped like the picture.
      const cv::Mat& level0 = p.picture->Coverage(level);
      // Made at the chosen level's size so that toBox fits it too. With light 0.5 on the left and
      // 1.5 on the right, a quarter of the way across gets 0.75.
      cv::Mat ramp(level0.size(), CV_32F);
      for (int x = 0; x < ramp.cols; ++x) {
        const double u = ramp.cols > 1 ? static_cast<double>(x) / (ramp.cols - 1) : 0.5;
        ramp.col(x).setTo(p.lightLeft + (p.lightRight - p.lightLeft) * u);
      }
      cv::warpPerspective(ramp, light, toBox, box.size(), cv::INTER_LINEAR, cv::BORDER_REPLICATE);
    }
    // `into` shares its pixels with `out`, so blending into it changes the band itself.
    cv::Mat into = out(box);
    Blend(into, colour, weight, lit ? &light : nullptr, {1, 1, 1});
  }
  for (const Cover& cover : m.covers) {
    if (!cover.texture || cover.polygon.size() < 3) continue;
    std::vector<cv::Point2f> poly;
    for (const auto& q : cover.polygon) poly.emplace_back(static_cast<float>(q.x), static_cast<float>(q.y - y0));
    const cv::Rect box = (cv::boundingRect(poly) + cv::Size(2, 2) - cv::Point(1, 1)) & bandRect;
    if (box.area() <= 0) continue;
    cv::warpPerspective(cover.texture->Level(0), colour, Shift(-box.x, -box.y) * band * cover.textureToFrame,
                        box.size(), cv::INTER_LINEAR, cv::BORDER_REFLECT);
    // Drawn in 8 bits because fillPoly smooths edges only on 8-bit images, then scaled to weights
    // from 0 to 1.
    cv::Mat mask8(box.size(), CV_8U, cv::Scalar(0));
    std::vector<cv::Point2d> local;
    for (const auto& q : cover.polygon) local.emplace_back(q.x - box.x, q.y - y0 - box.y);
    cv::fillPoly(mask8, std::vector<std::vector<cv::Point>>{ToFixed(local, 0, 4)}, 255, cv::LINE_AA, 4);
    mask8.convertTo(weight, CV_32F, 1.0 / 255);
    cv::Mat into = out(box);
    Blend(into, colour, weight, nullptr, cover.tint);
  }
}

Exposed ShutterRenderer::Expose(const Scene& scene, const Exposure& e) const {
  const int W = k_.width, H = k_.height;
  // The floor on the shutter keeps the window and the step above zero, so the divisions below are
  // sound even for a zero exposure.
  const double shutter = std::max(e.shutter, 0.0005), readout = std::max(e.readout, 0.0);
  const double window = shutter + readout;
  // How far anything moves over the window: the prints' corners and the background's.
  const Moment first = scene(e.start), last = scene(e.start + window);
  double motion = 0;
  auto frameCorners = [&](const cv::Matx33d& h, int w, int hgt) {
    return engine::TransformCorners(h, engine::PictureCorners({w, hgt, 1}));
  };
  if (first.background && last.background) {
    const auto a = frameCorners(first.backgroundToFrame, first.background->Width(), first.background->Height());
    const auto b = frameCorners(last.backgroundToFrame, last.background->Width(), last.background->Height());
    for (size_t i = 0; i < 4; ++i) motion = std::max(motion, cv::norm(a[i] - b[i]));
  }
  // Prints are paired by index here, so the scene should list them in the same order at every
  // time.
  for (size_t i = 0; i < first.prints.size() && i < last.prints.size(); ++i) {
    if (!first.prints[i].picture || !InFront(first.prints[i]) || !InFront(last.prints[i])) continue;
    const auto a = PrintCorners(first.prints[i], k_), b = PrintCorners(last.prints[i], k_);
    for (size_t c = 0; c < 4; ++c) motion = std::max(motion, std::min(cv::norm(a[c] - b[c]), 4.0 * W));
  }
  // At least two instants inside every row's exposure, and at most about 0.75 px of motion
  // between two instants.
  double step = shutter / 2;
  if (motion > 0) step = std::min(step, window * 0.75 / motion);
  // With a shutter of 0.01 and a readout of 0.02 the window is 0.03: a still scene takes 6
  // instants, 30 px of motion takes 40. The cap bounds the cost; beyond 120 px of motion the
  // instants lie more than 0.75 px apart.
  const int instants = std::clamp(static_cast<int>(std::ceil(window / step)), 1, 160);
  step = window / instants;

  Exposed out;
  out.instants = instants;
  out.light = cv::Mat::zeros(H, W, CV_32FC3);
  std::vector<int> count(static_cast<size_t>(H), 0);
  cv::Mat band;
  for (int i = 0; i < instants; ++i) {
    const double t = e.start + (i + 0.5) * step;
    // Rows whose exposure [start + readout (y + 0.5) / H, ... + shutter) holds t.
    int y0 = 0, y1 = H;
    if (readout > 0) {
      // With H 100, readout 0.02, shutter 0.01 and t 0.015 after the start, y0 is 25 and y1 is 75:
      // row 25 is about to close and row 74 has just opened.
      y0 = std::max(0, static_cast<int>(std::floor((t - shutter - e.start) / readout * H - 0.5)) + 1);
      y1 = std::min(H, static_cast<int>(std::floor((t - e.start) / readout * H - 0.5)) + 1);
      // Exactness at the band's edges: keep only rows whose window holds t.
      while (y0 < y1 && !(e.start + readout * (y0 + 0.5) / H + shutter > t)) ++y0;
      while (y1 > y0 && !(e.start + readout * (y1 - 0.5) / H <= t)) --y1;
    }
    if (y1 <= y0) continue;
    Draw(scene(t), y0, y1, band);
    out.light.rowRange(y0, y1) += band;
    for (int y = y0; y < y1; ++y) ++count[static_cast<size_t>(y)];
  }
  for (int y = 0; y < H; ++y) {
    const int n = count[static_cast<size_t>(y)];
    // Rows are seen by differing numbers of instants, so each is divided by its own count;
    // otherwise brightness would vary down the frame.
    if (n > 1) out.light.row(y) *= 1.0 / n;
  }

  // The truth, at the middle of each corner's row's exposure.
  const double middle = e.start + readout / 2 + shutter / 2;
  const Moment mid = scene(middle);
  const double frameArea = static_cast<double>(W) * H;
  std::vector<cv::Mat> shows;
  for (size_t i = 0; i < mid.prints.size(); ++i) {
    const Print& p = mid.prints[i];
    if (!p.picture || !InFront(p)) continue;
    const engine::Corners midCorners = PrintCorners(p, k_);
    // Drawn even for unnamed prints, since they hide earlier ones too though they get no truth of
    // their own.
    std::vector<cv::Point2d> quad(midCorners.begin(), midCorners.end());
    // Whatever is drawn later hides what is behind it.
    for (auto& m : shows) cv::fillPoly(m, std::vector<std::vector<cv::Point>>{ToFixed(quad, 0, 4)}, 0, cv::LINE_8, 4);
    if (p.name.empty()) continue;
    footage::TargetTruth t;
    t.name = p.name;
    t.pose = p.pose;
    t.area = QuadArea(midCorners) / frameArea;
    for (size_t c = 0; c < 4; ++c) {
      cv::Point2d at = midCorners[c];
      // The corner's row sets the time it is exposed, and that time moves the corner, so the two
      // are settled by repetition from the mid-frame position. Corners outside the frame use the
      // time of its nearest edge.
      for (int iteration = 0; iteration < 4; ++iteration) {
        const double row = std::clamp((at.y + 0.5) / H, 0.0, 1.0);
        const Moment then = scene(e.start + readout * row + shutter / 2);
        const Print* same = FindPrint(then, p.name);
        if (!same) break;
        at = PrintCorners(*same, k_)[c];
      }
      t.corners[c] = at;
    }
    out.truth.push_back(t);
    cv::Mat m(H, W, CV_8UC1, cv::Scalar(0));
    cv::fillPoly(m, std::vector<std::vector<cv::Point>>{ToFixed(quad, 0, 4)}, 255, cv::LINE_8, 4);
    // Pushed together with the truth entry, so shows[i] always belongs to out.truth[i]; the
    // visibility loop relies on this.
    shows.push_back(m);
  }
  for (const Cover& c : mid.covers) {
    for (auto& m : shows)
      cv::fillPoly(m, std::vector<std::vector<cv::Point>>{ToFixed(c.polygon, 0, 4)}, 0, cv::LINE_8, 4);
  }
  for (size_t i = 0; i < out.truth.size(); ++i) {
    const double full = out.truth[i].area * frameArea;
    // The mask ends at the frame but the full area does not, so a print half outside the frame is
    // at most about 0.5 visible. The limit of 1 absorbs the boundary pixels fillPoly adds.
    out.truth[i].visible = full > 0 ? std::min(1.0, cv::countNonZero(shows[i]) / full) : 0;
  }
  return out;
}

}  // namespace realset
