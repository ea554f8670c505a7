/*
 * Builds, checks, converts and stores the numbers that describe a camera's picture. Reading runs
 * from Read through FromValue, which checks each field and hands the result to CheckPlausible, so
 * numbers from a file reach a caller only after passing it; FromFieldOfView and Resized make no
 * such check. The screen mappings share ScreenScale and turn y over, since picture rows count
 * downwards and the screen upwards.
 */
#include "platform/base/CameraIntrinsics.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "platform/base/Files.h"

namespace engine {

namespace {
constexpr double kPiD = 3.14159265358979323846;
}

CameraIntrinsics CameraIntrinsics::FromFieldOfView(double verticalDegrees, int width, int height) {
  CameraIntrinsics k;
  k.width = width;
  k.height = height;
  // Half the height over the tangent of half the angle: 90 degrees over 480 rows gives 240 / tan
  // 45 = 240 pixels. Using it for both axes makes the pixels square.
  k.fy = k.fx = 0.5 * height / std::tan(verticalDegrees * 0.5 * kPiD / 180.0);
  // The middle between the first and last pixel centres: 319.5 for a width of 640.
  k.cx = (width - 1) * 0.5;
  k.cy = (height - 1) * 0.5;
  return k;
}

bool CameraIntrinsics::IsValid() const {
  // The distortion is not looked at here, so a NaN in it passes; CheckPlausible's comparisons
  // catch that.
  return width > 0 && height > 0 && std::isfinite(fx) && std::isfinite(fy) && fx > 0 && fy > 0 && std::isfinite(cx) &&
         std::isfinite(cy);
}

Status CameraIntrinsics::CheckPlausible() const {
  // Must come first: the steps below divide by fx and fy.
  if (!IsValid()) return Error{"the focal lengths must be positive"};
  char text[200];
  if (!(cx >= -0.5 && cx <= width - 0.5 && cy >= -0.5 && cy <= height - 0.5)) {
    std::snprintf(text, sizeof text, "the principal point (%.6g, %.6g) lies outside the %dx%d picture", cx, cy, width,
                  height);
    return Error{text};
  }
  // The angle between the left and right edges as if the principal point were centred: width 640
  // with fx 320 gives 2 atan(1), or 90 degrees.
  const double horizontal = 2 * std::atan(0.5 * width / fx) * 180.0 / kPiD;
  const double vertical = VerticalFieldOfView();
  if (!(horizontal >= kMinFieldOfView && horizontal <= kMaxFieldOfView && vertical >= kMinFieldOfView &&
        vertical <= kMaxFieldOfView)) {
    std::snprintf(text, sizeof text,
                  "the focal lengths give a field of view of %.3g x %.3g degrees; a camera's lies between %g and %g",
                  horizontal, vertical, kMinFieldOfView, kMaxFieldOfView);
    return Error{text};
  }
  const auto [k1, k2, p1, p2, k3] = distortion;
  // Written as a negated "within range" so that NaN, for which every comparison is false, is
  // refused too.
  if (!(std::abs(p1) <= kMaxTangential && std::abs(p2) <= kMaxTangential)) {
    std::snprintf(text, sizeof text, "the tangential distortion (%.3g, %.3g) is beyond a lens's (at most %g)", p1, p2,
                  kMaxTangential);
    return Error{text};
  }
  // Radially a point at distance r from the centre (in focal lengths) goes to r (1 + k1 r^2 +
  // k2 r^4 + k3 r^6): a lens keeps that factor near 1 and the map growing with r, never folding
  // the picture over itself. Checked out to the nearer edges of the picture only: a fit's
  // higher terms run wild in the corners that its photos seldom reach (a calibration of an
  // ideal pinhole gave k2 1.05, k3 -9.7, fine in the middle and folded at the corners), and
  // the tracker works with it all the same.
  const double reach = std::min(0.5 * width / fx, 0.5 * height / fy);
  // The map is sampled at 64 radii up to the reach; the centre is left out because its factor is 1
  // whatever the terms are.
  constexpr int kSteps = 64;
  for (int i = 1; i <= kSteps; ++i) {
    const double r2 = std::pow(reach * i / kSteps, 2);
    const double factor = 1 + r2 * (k1 + r2 * (k2 + r2 * k3));
    // The derivative of r * factor, which turns negative where the map folds back. With k1 = -0.5
    // alone and r = 1 the factor 0.5 would pass, but the growth is 1 - 1.5 = -0.5 and the lens is
    // refused.
    const double growth = 1 + r2 * (3 * k1 + r2 * (5 * k2 + r2 * 7 * k3));
    if (!(factor >= 1 / kMaxRadialScale && factor <= kMaxRadialScale && growth > 0)) {
      std::snprintf(text, sizeof text,
                    "the radial distortion (k1 %.3g, k2 %.3g, k3 %.3g) is no lens's: in the picture's middle it %s", k1,
                    k2, k3, growth > 0 ? "scales distances more than 4 times" : "folds the picture over itself");
      return Error{text};
    }
  }
  return Status::Ok();
}

bool CameraIntrinsics::HasDistortion() const {
  return std::any_of(distortion.begin(), distortion.end(), [](double d) { return d != 0; });
}

double CameraIntrinsics::VerticalFieldOfView() const { return 2 * std::atan(0.5 * height / fy) * 180.0 / kPiD; }

CameraIntrinsics CameraIntrinsics::Resized(int w, int h) const {
  CameraIntrinsics k = *this;
  // The present width and height are divisors, so the picture must already have a size. The casts
  // keep the ratios from being cut to whole numbers.
  const double sx = static_cast<double>(w) / width, sy = static_cast<double>(h) / height;
  k.width = w;
  k.height = h;
  k.fx = fx * sx;
  k.fy = fy * sy;
  // Pixel centres sit at integers: the picture's edge -0.5 stays the edge.
  k.cx = (cx + 0.5) * sx - 0.5;
  // Halving 480 rows takes a centred 239.5 to 240 * 0.5 - 0.5 = 119.5, the centre of 240 rows;
  // plain scaling would give 119.75.
  k.cy = (cy + 0.5) * sy - 0.5;
  return k;
}

double CameraIntrinsics::ScreenScale(int screenW, int screenH) const {
  // A picture without a size maps at scale 1 rather than dividing by zero.
  if (width <= 0 || height <= 0) return 1;
  // The larger ratio covers the screen: 640x480 on 1280x720 gives max(2, 1.5) = 2, so the picture
  // is 960 high and loses 120 rows at the top and at the bottom.
  return std::max(static_cast<double>(screenW) / width, static_cast<double>(screenH) / height);
}

ScreenProjection CameraIntrinsics::ForScreen(int screenW, int screenH) const {
  const double s = ScreenScale(screenW, screenH);
  ScreenProjection p;
  p.fx = s * fx;
  p.fy = s * fy;
  p.cx = 0.5 * screenW + s * (cx + 0.5 - 0.5 * width);
  // The offset from the picture's middle is subtracted because y turns over; a centred principal
  // point lands at half the screen height.
  p.cy = 0.5 * screenH - s * (cy + 0.5 - 0.5 * height);
  return p;
}

Vector2 CameraIntrinsics::PictureToScreen(Vector2 picture, int screenW, int screenH) const {
  const double s = ScreenScale(screenW, screenH);
  return {static_cast<float>(0.5 * screenW + s * (picture.x + 0.5 - 0.5 * width)),
          static_cast<float>(0.5 * screenH - s * (picture.y + 0.5 - 0.5 * height))};
}

Vector2 CameraIntrinsics::ScreenToPicture(Vector2 screen, int screenW, int screenH) const {
  // Undoes PictureToScreen term by term. The scale is a divisor here, so the screen needs a
  // positive size.
  const double s = ScreenScale(screenW, screenH);
  return {static_cast<float>((screen.x - 0.5 * screenW) / s + 0.5 * width - 0.5),
          static_cast<float>((0.5 * screenH - screen.y) / s + 0.5 * height - 0.5)};
}

Result<CameraIntrinsics> CameraIntrinsics::FromValue(const Value& doc, const std::string& source) {
  auto fail = [&](const std::string& why) { return Error{source + ": " + why}; };
  if (!doc.IsObject()) return fail("a camera calibration is a JSON object");
  if (const Value* f = doc.Find("format"); !f || !f->IsString() || f->AsString() != "guide-camera") {
    return fail("not a camera calibration (\"format\" must be \"guide-camera\")");
  }
  if (const Value* v = doc.Find("version"); !v || !v->IsNumber() || v->AsNumber() != 1) {
    return fail("unsupported calibration version (this build reads version 1)");
  }
  CameraIntrinsics k;
  // Writes to `out` only when the key holds a finite number.
  auto number = [&](const char* key, double& out) -> bool {
    const Value* v = doc.Find(key);
    if (!v || !v->IsNumber() || !std::isfinite(v->AsNumber())) return false;
    out = v->AsNumber();
    return true;
  };
  // The size is read as doubles first, so that fractions and values too large for an int are
  // refused before the casts below.
  double w = 0, h = 0;
  for (auto [key, out] :
       {std::pair{"width", &w}, {"height", &h}, {"fx", &k.fx}, {"fy", &k.fy}, {"cx", &k.cx}, {"cy", &k.cy}}) {
    if (!number(key, *out)) return fail(std::string("needs a number \"") + key + "\"");
  }
  if (w < 1 || h < 1 || w > 65536 || h > 65536 || w != std::floor(w) || h != std::floor(h)) {
    return fail("\"width\" and \"height\" must be whole numbers from 1 to 65536");
  }
  k.width = static_cast<int>(w);
  k.height = static_cast<int>(h);
  // Without this key the distortion keeps its zeros, an ideal pinhole.
  if (const Value* d = doc.Find("distortion")) {
    if (!d->IsArray() || d->Size() != 5) return fail("\"distortion\" must hold 5 numbers (k1, k2, p1, p2, k3)");
    for (size_t i = 0; i < 5; ++i) {
      const Value& n = d->AsArray()[i];
      if (!n.IsNumber() || !std::isfinite(n.AsNumber())) return fail("\"distortion\" must hold 5 numbers");
      k.distortion[i] = n.AsNumber();
    }
  }
  if (auto st = k.CheckPlausible(); !st) return fail(st.error());
  return k;
}

Result<CameraIntrinsics> CameraIntrinsics::Read(const std::string& path) {
  auto doc = Value::ReadJsonFile(path);
  if (!doc) return Error{doc.error()};
  return FromValue(*doc, path);
}

Value CameraIntrinsics::ToValue(double rms) const {
  Value::Array d;
  for (double v : distortion) d.emplace_back(v);
  Value::Object o{{"format", "guide-camera"},
                  {"version", 1},
                  {"width", width},
                  {"height", height},
                  {"fx", fx},
                  {"fy", fy},
                  {"cx", cx},
                  {"cy", cy},
                  {"distortion", Value(std::move(d))}};
  // FromValue does not look at this entry, so the error is lost when a calibration is read and
  // written again.
  if (rms >= 0) o.emplace_back("rms", rms);
  return Value(std::move(o));
}

Status CameraIntrinsics::Write(const std::string& path, double rms) const {
  return files::WriteAllAtomic(path, ToValue(rms).Dump() + "\n");
}

}  // namespace engine
