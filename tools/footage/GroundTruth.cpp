/*
 * Turns the ground truth of a footage sequence into JSON text and back. Write builds the document
 * by hand so that each frame takes one line, while Read parses it, checks it and fills a
 * FootageTruth, giving up at the first thing it cannot accept. The two must agree on key names,
 * nesting and the version number, so a change to one needs the same change in the other. Read
 * takes the camera before the frames, because the limit on corner positions comes from the picture
 * size.
 */
#include "GroundTruth.h"

#include <cctype>
#include <cmath>
#include <cstdio>

#include "platform/base/Files.h"
#include "platform/base/Trace.h"
#include "platform/base/Value.h"

namespace footage {

namespace {

// Fixed notation with four decimals: 12.34567 becomes "12.3457", so what Read gets back can differ
// from the original by up to 0.00005. The buffer size passed to snprintf cuts an overlong number
// short instead of writing past the end.
void Num(std::string& out, double v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.4f", v);
  out += buf;
}

}  // namespace

// Walks the pattern by hand from its first percent sign: an optional zero with one or two width
// digits, then a "d". "frame_%05d.png" and "%d.png" pass; "%5d" fails because a width needs the
// leading zero, and "%0d" because the zero needs a width.
bool IsFramePattern(const std::string& pattern) {
  const size_t at = pattern.find('%');
  if (at == std::string::npos) return false;
  size_t i = at + 1;
  if (i < pattern.size() && pattern[i] == '0') {
    ++i;
    const size_t digits = i;
    while (i < pattern.size() && std::isdigit(static_cast<unsigned char>(pattern[i]))) ++i;
    if (i == digits || i - digits > 2) return false;
  }
  // A second percent sign anywhere later is refused, even a doubled one, since printf would take
  // it for another conversion or an escape.
  return i < pattern.size() && pattern[i] == 'd' && pattern.find('%', i + 1) == std::string::npos;
}

// The whole text is put together in memory and handed over in one call, whose status is the
// result. Strings go through JsonQuote, so quotes or backslashes in a name cannot break the
// document.
engine::Status FootageTruth::Write(const std::string& path) const {
  std::string o = "{\"format\": \"guide-footage\", \"version\": 1, \"name\": " + engine::JsonQuote(name) +
                  ", \"what\": " + engine::JsonQuote(what) + ", \"fps\": ";
  Num(o, fps);
  o += ", \"video\": " + engine::JsonQuote(video) + ", \"frames\": " + engine::JsonQuote(frames) +
       ", \"camera\": " + intrinsics.ToValue().Dump() + ",\n \"truth\": [\n";
  for (size_t f = 0; f < truth.size(); ++f) {
    o += "  {\"still\": ";
    o += truth[f].still ? "true" : "false";
    o += ", \"targets\": [";
    for (size_t i = 0; i < truth[f].targets.size(); ++i) {
      const TargetTruth& t = truth[f].targets[i];
      o += i ? ", " : "";
      o += "{\"name\": " + engine::JsonQuote(t.name) + ", \"corners\": [";
      for (size_t c = 0; c < 4; ++c) {
        o += c ? ", [" : "[";
        Num(o, t.corners[c].x);
        o += ", ";
        Num(o, t.corners[c].y);
        o += "]";
      }
      o += "], \"position\": [";
      Num(o, t.pose.position.x);
      o += ", ";
      Num(o, t.pose.position.y);
      o += ", ";
      Num(o, t.pose.position.z);
      o += "], \"euler\": [";
      Num(o, t.pose.eulerAngles.x);
      o += ", ";
      Num(o, t.pose.eulerAngles.y);
      o += ", ";
      Num(o, t.pose.eulerAngles.z);
      o += "], \"visible\": ";
      Num(o, t.visible);
      o += ", \"area\": ";
      Num(o, t.area);
      o += "}";
    }
    // JSON allows no comma after the last element, so the last frame closes without one.
    o += f + 1 < truth.size() ? "]},\n" : "]}\n";
  }
  o += " ]}\n";
  return engine::files::WriteAllAtomic(path, o);
}

engine::Result<FootageTruth> FootageTruth::Read(const std::string& path) {
  auto doc = engine::Value::ReadJsonFile(path);
  if (!doc) return engine::Error{doc.error()};
  auto fail = [&](const std::string& why) { return engine::Error{path + ": " + why}; };
  const engine::Value& d = *doc;
  // IsObject is tested first, so the lookups run only on an object, and each value is tested for
  // its type before it is read.
  if (!d.IsObject() || !d.Find("format") || !d.Find("format")->IsString() ||
      d.Find("format")->AsString() != "guide-footage") {
    return fail("not the ground truth of generated footage");
  }
  if (const engine::Value* v = d.Find("version"); !v || !v->IsNumber() || v->AsNumber() != 1) {
    return fail(v ? "unsupported ground truth version (this build reads version 1)" : "no \"version\"");
  }
  FootageTruth t;
  // A missing key or one of another type reads as an empty string, so these descriptive fields
  // never make a file unreadable.
  auto str = [&](const char* key) {
    const engine::Value* v = d.Find(key);
    return v && v->IsString() ? v->AsString() : std::string();
  };
  t.name = str("name");
  t.what = str("what");
  t.video = str("video");
  t.frames = str("frames");
  // Written as a negated range, so that a value which compares false with everything, such as NaN,
  // is refused too.
  if (const engine::Value* v = d.Find("fps"); !v || !v->IsNumber() || !(v->AsNumber() > 0 && v->AsNumber() <= 1000)) {
    return fail("needs \"fps\", the frames per second: a number above 0 and at most 1000");
  }
  t.fps = d.Find("fps")->AsNumber();
  // An empty pattern is accepted: it means that there are no numbered pictures.
  if (!t.frames.empty() && !IsFramePattern(t.frames)) {
    return fail("\"frames\" must name the numbered pictures with one %d or %0Nd, as \"frame_%05d.png\"");
  }
  const engine::Value* cam = d.Find("camera");
  if (!cam) return fail("no \"camera\"");
  auto k = engine::CameraIntrinsics::FromValue(*cam, path + " camera");
  if (!k) return engine::Error{k.error()};
  t.intrinsics = *k;
  const engine::Value* frames = d.Find("truth");
  if (!frames || !frames->IsArray() || frames->Size() == 0) return fail("no \"truth\" array of frames");
  // Corners lie in or near the picture; beyond a hundred times its size they are nobody's.
  const double reachX = 100.0 * t.intrinsics.width, reachY = 100.0 * t.intrinsics.height;
  // For a 640x480 camera a corner may lie up to 64000 pixels across and 48000 down, on either side
  // of zero.
  auto inReach = [&](const cv::Point2d& c) {
    return std::isfinite(c.x) && std::isfinite(c.y) && std::abs(c.x) <= reachX && std::abs(c.y) <= reachY;
  };
  // Gives 0 for an absent array, a short one or an element that is no number. A target without
  // "position" or "euler" therefore loads with zeros there, whereas the corner array itself must
  // have four entries.
  auto vec = [](const engine::Value* v, size_t i) {
    return v && v->IsArray() && v->Size() > i && v->AsArray()[i].IsNumber() ? v->AsArray()[i].AsNumber() : 0.0;
  };
  for (const engine::Value& f : frames->AsArray()) {
    FrameTruth ft;
    if (const engine::Value* s = f.Find("still"); s && s->IsBool()) ft.still = s->AsBool();
    const engine::Value* targets = f.Find("targets");
    if (!targets || !targets->IsArray()) return fail("a frame without \"targets\"");
    for (const engine::Value& tv : targets->AsArray()) {
      TargetTruth tt;
      if (const engine::Value* n = tv.Find("name"); n && n->IsString()) tt.name = n->AsString();
      const engine::Value* corners = tv.Find("corners");
      if (!corners || !corners->IsArray() || corners->Size() != 4) return fail("a target without 4 corners");
      for (size_t c = 0; c < 4; ++c) {
        tt.corners[c] = {vec(&corners->AsArray()[c], 0), vec(&corners->AsArray()[c], 1)};
        if (!inReach(tt.corners[c])) {
          // The current frame is appended only after its targets have passed, so the size so far
          // is its index, counted from 0.
          return fail("frame " + std::to_string(t.truth.size()) + ": target \"" + tt.name +
                      "\" has a corner far outside the picture");
        }
      }
      const engine::Value* p = tv.Find("position");
      const engine::Value* e = tv.Find("euler");
      tt.pose.position = {static_cast<float>(vec(p, 0)), static_cast<float>(vec(p, 1)), static_cast<float>(vec(p, 2))};
      tt.pose.eulerAngles = {static_cast<float>(vec(e, 0)), static_cast<float>(vec(e, 1)),
                             static_cast<float>(vec(e, 2))};
      // Both fields keep their default of 0 when the file leaves them out, and 0 passes the range
      // check below.
      if (const engine::Value* v = tv.Find("visible"); v && v->IsNumber()) tt.visible = v->AsNumber();
      if (const engine::Value* v = tv.Find("area"); v && v->IsNumber()) tt.area = v->AsNumber();
      // "visible" is a share of the print; "area" the print's size against the picture's, which
      // passes 1 when a print close to the camera reaches past the picture's edges.
      if (!(tt.visible >= 0 && tt.visible <= 1 && tt.area >= 0 && std::isfinite(tt.area))) {
        return fail("frame " + std::to_string(t.truth.size()) + ": target \"" + tt.name +
                    "\": \"visible\" is a share, from 0 to 1, and \"area\" a size of 0 or more");
      }
      ft.targets.push_back(tt);
    }
    t.truth.push_back(std::move(ft));
  }
  return t;
}

}  // namespace footage
