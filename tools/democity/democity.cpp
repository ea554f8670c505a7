// democity: makes the demo city as a city folder from its list of spots: for every spot a picture
// (the display name on a landscape), a narration (spoken by espeak-ng's Mandarin voice where it
// is installed, else a generated chime), a target image for the camera tracker, a model and a
// panorama rendered from it; the UI sprites and sounds; and city.json, which names them all.
// kqcity builds the guide's packs, pages, target database and scenes from it.
//
//   democity --spots content/democity/spots.json --out build/dev/cities/democity
//            [--espeak PATH|none] [--font PATH|none]
//
// Everything it writes is derived and lives under --out; nothing it makes is committed. The
// build names the synthesiser and the font it found, so that what made the content is part of
// what the build tracks; without the options they are looked up here.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "JpegWriter.h"
#include "Panorama.h"
#include "Raster.h"
#include "platform/audio/WavWriter.h"
#include "platform/base/Files.h"
#include "platform/base/Value.h"

extern char** environ;

namespace fs = std::filesystem;
using democity::Raster;
using democity::Rgba;
using engine::Value;

namespace {

struct Spot {
  std::string key;
  std::string name;
  std::string abstract;
};

uint64_t Hash(const std::string& s) {
  uint64_t h = 1469598103934665603ULL;
  for (unsigned char c : s) h = (h ^ c) * 1099511628211ULL;
  return h;
}

Rgba Hue(double h, double s, double v) {
  const double c = v * s, x = c * (1 - std::fabs(std::fmod(h / 60.0, 2) - 1)), m = v - c;
  double r = 0, g = 0, b = 0;
  if (h < 60)
    r = c, g = x;
  else if (h < 120)
    r = x, g = c;
  else if (h < 180)
    g = c, b = x;
  else if (h < 240)
    g = x, b = c;
  else if (h < 300)
    r = x, b = c;
  else
    r = c, b = x;
  return {static_cast<uint8_t>((r + m) * 255), static_cast<uint8_t>((g + m) * 255), static_cast<uint8_t>((b + m) * 255),
          255};
}

bool Fail(const std::string& message) {
  std::fprintf(stderr, "democity: %s\n", message.c_str());
  return false;
}

// True when the step went well; else its error is reported.
bool Check(const engine::Status& st) { return st ? true : Fail(st.error()); }

bool WriteText(const fs::path& path, const std::string& text) {
  fs::create_directories(path.parent_path());
  return Check(engine::files::WriteAllAtomic(path.string(), text));
}

// The spot's picture: its display name over a landscape in the spot's own colours.
bool MakePicture(const Spot& s, const std::string& font, const fs::path& out) {
  const uint64_t h = Hash(s.key);
  const double hue = double(h % 360);
  Raster r(600, 400, {255, 255, 255, 255});
  r.VerticalGradient(Hue(hue, 0.35, 0.98), Hue(std::fmod(hue + 40, 360), 0.55, 0.85));
  r.FillCircle(480, 90, 40, {255, 240, 200, 255});
  std::mt19937 rng(static_cast<uint32_t>(h));
  for (int i = 0; i < 5; ++i) {
    const int cx = int(rng() % 600), w = 140 + int(rng() % 160), hh = 90 + int(rng() % 120);
    r.FillTriangle(cx - w, 330, cx + w, 330, cx, 330 - hh,
                   Hue(std::fmod(hue + 180 + i * 12, 360), 0.45, 0.45 + 0.08 * i));
  }
  r.FillRect(0, 330, 600, 70, Hue(std::fmod(hue + 200, 360), 0.4, 0.35));
  const bool drew = r.Text(font, s.name, 300, 215, s.name.size() > 27 ? 40 : 52, {20, 20, 30, 255});
  if (!drew) r.FillRect(100, 180, 400, 40, {20, 20, 30, 255});  // no font on this machine
  r.Text(font, s.key, 300, 380, 22, {240, 240, 240, 255});
  fs::create_directories(out.parent_path());
  return Check(r.WritePng(out.string()));
}

// A target image for a camera tracker: detail at every scale, spread over the whole picture and
// never repeating, so that it is found far away and near, and rates high for trackability
// (kqtarget score): large shapes that still show when the print is small in the picture, many
// small ones for the corners seen up close, a frame and the spot's name.
bool MakeTarget(const Spot& s, const std::string& font, const fs::path& out) {
  const uint64_t h = Hash("target:" + s.key);
  std::mt19937 rng(static_cast<uint32_t>(h ^ (h >> 32)));
  Raster r(640, 480, {250, 250, 245, 255});
  auto shape = [&](int minSize, int spread) {
    const Rgba c = Hue(double(rng() % 360), 0.5 + (rng() % 50) / 100.0, 0.15 + (rng() % 80) / 100.0);
    const int x = int(rng() % 640), y = int(rng() % 480), size = minSize + int(rng() % spread);
    switch (rng() % 4) {
      case 0:
        r.FillRect(x, y, size, int(size * (0.3 + (rng() % 100) / 60.0)), c);
        break;
      case 1:
        r.FillCircle(x, y, size / 2, c);
        break;
      case 2:
        r.FillTriangle(x, y, x + size, y + int(rng() % 30), x + int(rng() % 30), y + size, c);
        break;
      default:
        r.Line(x, y, x + int(rng() % 120) - 60, y + int(rng() % 120) - 60, 2 + int(rng() % 5), c);
        break;
    }
  };
  for (int i = 0; i < 40; ++i) shape(40, 80);
  for (int i = 0; i < 160; ++i) shape(14, 30);
  for (int i = 0; i < 420; ++i) shape(4, 12);
  r.FillRect(0, 0, 640, 14, {0, 0, 0, 255});
  r.FillRect(0, 466, 640, 14, {0, 0, 0, 255});
  r.FillRect(0, 0, 14, 480, {0, 0, 0, 255});
  r.FillRect(626, 0, 14, 480, {0, 0, 0, 255});
  r.FillRect(170, 400, 300, 56, {255, 255, 255, 230});
  r.Text(font, s.name, 320, 440, s.name.size() > 27 ? 22 : 30, {0, 0, 0, 255});
  fs::create_directories(out.parent_path());
  return Check(r.WritePng(out.string()));
}

std::string FindOnPath(const std::string& program) {
  const char* path = std::getenv("PATH");
  std::string p = path ? path : "/usr/bin:/bin";
  size_t start = 0;
  while (start <= p.size()) {
    const size_t end = p.find(':', start);
    const std::string dir = p.substr(start, end == std::string::npos ? std::string::npos : end - start);
    const fs::path candidate = fs::path(dir.empty() ? "." : dir) / program;
    if (::access(candidate.c_str(), X_OK) == 0) return candidate.string();
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return "";
}

// Runs a program with arguments (no shell involved) and waits for it.
bool Run(const std::vector<std::string>& args) {
  std::vector<char*> argv;
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  pid_t pid;
  const int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return false;
  int status = 0;
  if (::waitpid(pid, &status, 0) < 0) return false;
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// 16-bit mono PCM samples as a WAV file.
bool WriteWav(const fs::path& out, int rate, const std::vector<int16_t>& pcm) {
  fs::create_directories(out.parent_path());
  auto wav = engine::WavWriter::Open(out.string(), rate, 1);
  if (!wav) return Fail(wav.error());
  return Check((*wav)->Append(pcm.data(), pcm.size())) && Check((*wav)->Close());
}

// A chime of a few seconds, as 16-bit mono PCM WAV, for machines without a speech synthesiser.
bool MakeTone(const Spot& s, const fs::path& out) {
  const int rate = 22050;
  const double seconds = 3.0;
  const uint64_t h = Hash(s.key);
  const double base = 330 + double(h % 220);
  std::vector<int16_t> pcm(size_t(rate * seconds));
  for (size_t i = 0; i < pcm.size(); ++i) {
    const double t = double(i) / rate;
    const double note = t < 1 ? base : t < 2 ? base * 1.25 : base * 1.5;
    const double env = std::exp(-3.0 * std::fmod(t, 1.0));
    pcm[i] = static_cast<int16_t>(12000 * env * std::sin(2 * M_PI * note * t));
  }
  return WriteWav(out, rate, pcm);
}

bool MakeNarration(const Spot& s, const std::string& espeak, const fs::path& out, bool& spoken) {
  fs::create_directories(out.parent_path());
  spoken = false;
  if (!espeak.empty()) {
    const std::string text = s.name + "。" + s.abstract;
    if (Run({espeak, "-v", "cmn", "-s", "165", "-w", out.string(), text}) && fs::exists(out) &&
        fs::file_size(out) > 1000) {
      spoken = true;
      return true;
    }
  }
  return MakeTone(s, out);
}

// A rounded button face with a label (none when the label is empty), made at the size the
// scenes lay it out at: a face drawn into a rectangle of another shape would stretch its label.
bool MakeButton(const std::string& font, const fs::path& out, const std::string& label, Rgba face, Rgba text, int width,
                int height) {
  Raster r(width, height, {0, 0, 0, 0});
  constexpr int kRound = 8;
  r.FillRect(kRound, 0, width - 2 * kRound, height, face);
  r.FillRect(0, kRound, width, height - 2 * kRound, face);
  for (auto [cx, cy] : {std::pair{kRound, kRound},
                        {width - 1 - kRound, kRound},
                        {kRound, height - 1 - kRound},
                        {width - 1 - kRound, height - 1 - kRound}}) {
    r.FillCircle(cx, cy, kRound, face);
  }
  if (!label.empty()) r.Text(font, label, width / 2, height / 2 + 11, 28, text);
  fs::create_directories(out.parent_path());
  return Check(r.WritePng(out.string()));
}

// One frame of the guide character: a round figure whose right arm waves (frames of
// `waving`) or whose mouth talks (frames of `talking`).
bool MakeWawa(const fs::path& out, int frame, bool waving) {
  Raster r(200, 260, {0, 0, 0, 0});
  const Rgba skin{255, 220, 190, 255}, coat{220, 60, 60, 255}, dark{40, 30, 30, 255};
  r.FillCircle(100, 200, 60, coat);                // body
  r.FillCircle(100, 90, 55, skin);                 // head
  r.FillRect(45, 40, 110, 22, {30, 30, 30, 255});  // hair
  r.FillCircle(80, 85, 6, dark);
  r.FillCircle(120, 85, 6, dark);
  const double armAngle = waving ? -0.3 - 0.35 * std::sin(frame * M_PI / 4) : 0.9;
  const int handX = 150 + int(45 * std::cos(armAngle)), handY = 180 - int(80 * std::sin(-armAngle + 1.2));
  r.Line(140, 185, handX, handY, 14, coat);
  r.FillCircle(handX, handY, 11, skin);
  r.Line(60, 185, 35, 235, 14, coat);
  const int mouth = waving ? 4 : 3 + 7 * (frame % 3);
  r.FillRect(88, 115 - mouth / 2, 24, mouth, {160, 40, 40, 255});
  fs::create_directories(out.parent_path());
  return Check(r.WritePng(out.string()));
}

// The sprites and sounds the authored scenes name: button looks, the guide character, the scan
// tip, panels, the start-up picture; a click and an ambient loop.
bool MakeUiContent(const std::string& font, const fs::path& ui) {
  const Rgba blue{40, 110, 200, 230}, grey{120, 120, 130, 230}, gold{230, 170, 40, 240}, white{255, 255, 255, 255};
  // Each face at the size its buttons have in the scenes (most are 160 x 72).
  const struct {
    const char* name;
    const char* label;
    Rgba face;
    int width = 160, height = 72;
  } buttons[] = {
      {"ui_list_closed", "景点列表", blue, 200, 72},
      {"ui_list_open", "收起列表", gold, 200, 72},
      {"ui_yanhua_off", "烟花", grey},
      {"ui_yanhua_on", "烟花", gold},
      {"ui_audio_on", "讲解开", gold},
      {"ui_audio_off", "讲解关", grey},
      {"ui_back", "返回", blue},
      {"ui_quit", "退出", grey},
      {"ui_model", "模型", blue},
      {"ui_abstract", "简介", blue},
      {"ui_panorama", "全景", blue},
      {"ui_maximize", "全屏", blue, 140, 64},
      {"ui_close", "关闭", grey},
      {"ui_agree", "同意", blue, 240, 80},
      {"ui_decline", "暂不使用", grey, 240, 80},
      {"ui_privacy", "协议及政策", grey, 240, 60},
      {"ui_entry", "", blue, 440, 76},  // a list entry's face: the entry's own text names the place
      {"ui_retry", "重新检查", grey, 240, 72},
      {"ui_ask", "重新授权", blue, 240, 72},
  };
  for (const auto& b : buttons) {
    if (!MakeButton(font, ui / (std::string(b.name) + ".png"), b.label, b.face, white, b.width, b.height)) return false;
  }
  for (int i = 0; i < 8; ++i) {
    if (!MakeWawa(ui / ("wawa_huishou_" + std::to_string(i) + ".png"), i, true)) return false;
  }
  for (int i = 0; i < 6; ++i) {
    if (!MakeWawa(ui / ("wawa_jieshuo_" + std::to_string(i) + ".png"), i, false)) return false;
  }
  {
    Raster r(480, 120, {0, 0, 0, 150});
    r.Text(font, "请将摄像头对准景点图片", 240, 72, 34, white);
    if (!Check(r.WritePng((ui / "ui_scan_tip.png").string()))) return false;
  }
  {
    Raster r(300, 300, {0, 0, 0, 0});
    for (int k = 0; k < 4; ++k) {
      const int x = k % 2 ? 260 : 0, y = k / 2 ? 260 : 0;
      r.FillRect(x, y, 40, 8, {80, 220, 255, 255});
      r.FillRect(x + (k % 2 ? 32 : 0), y, 8, 40, {80, 220, 255, 255});
    }
    r.FillRect(20, 146, 260, 6, {80, 220, 255, 200});
    if (!Check(r.WritePng((ui / "ui_scanner.png").string()))) return false;
  }
  {
    Raster r(64, 64, {255, 255, 255, 200});
    if (!Check(r.WritePng((ui / "ui_panel.png").string()))) return false;
    // The panel of a dialog: opaque, so that nothing of what it covers shows through it.
    Raster dialog(64, 64, {244, 245, 248, 255});
    if (!Check(dialog.WritePng((ui / "ui_dialog.png").string()))) return false;
    Raster border(64, 64, {0, 0, 0, 0});
    border.FillRect(0, 0, 64, 6, gold);
    border.FillRect(0, 58, 64, 6, gold);
    border.FillRect(0, 0, 6, 64, gold);
    border.FillRect(58, 0, 6, 64, gold);
    if (!Check(border.WritePng((ui / "ui_border.png").string()))) return false;
    // At the shape of a target's plane (250 x 180 units), which it covers.
    Raster plane(250, 180, {60, 160, 255, 110});
    plane.Text(font, "点击查看", 125, 104, 40, white);
    if (!Check(plane.WritePng((ui / "ui_plane.png").string()))) return false;
  }
  {
    // The start-up picture's gradient alone: it covers screens of every shape, so the scenes
    // write its title and subtitle over it as texts, which keep their shape.
    Raster r(64, 1080, {0, 0, 0, 255});
    r.VerticalGradient({20, 60, 120, 255}, {10, 20, 40, 255});
    if (!Check(r.WritePng((ui / "ui_startup.png").string()))) return false;
  }
  // A short click and a soft ambient loop, as 16-bit mono PCM.
  auto tone = [&](const fs::path& out, double seconds, double freq, double decay) {
    const int rate = 22050;
    std::vector<int16_t> pcm(size_t(rate * seconds));
    for (size_t i = 0; i < pcm.size(); ++i) {
      const double t = double(i) / rate;
      pcm[i] = static_cast<int16_t>(9000 * std::exp(-decay * t) * std::sin(2 * M_PI * freq * t));
    }
    return WriteWav(out, rate, pcm);
  };
  return tone(ui / "click.wav", 0.08, 1800, 60) && tone(ui / "ambient.wav", 3.0, 220, 0.8);
}

// JSON helpers that build values member by member (braced lists of variants trip a false
// warning of the compiler).
Value Arr3(double x, double y, double z) {
  Value::Array a;
  a.reserve(3);
  a.emplace_back(x);
  a.emplace_back(y);
  a.emplace_back(z);
  return Value(std::move(a));
}

Value Obj(std::vector<std::pair<std::string, Value>> members) {
  Value::Object o;
  for (auto& m : members) o.push_back(std::move(m));
  return Value(std::move(o));
}

// A box of the given size standing on y = 0, as mesh data (8 corners, 12 triangles).
Value BoxMesh(float w, float h, float d) {
  const float x = w / 2, z = d / 2;
  Value::Array v;
  for (float yy : {0.0f, h}) {
    for (auto [xx, zz] : {std::pair{-x, -z}, {x, -z}, {x, z}, {-x, z}}) v.push_back(Arr3(xx, yy, zz));
  }
  const int tris[] = {0, 2, 1, 0, 3, 2, 4, 5, 6, 4, 6, 7, 0, 1, 5, 0, 5, 4,
                      1, 2, 6, 1, 6, 5, 2, 3, 7, 2, 7, 6, 3, 0, 4, 3, 4, 7};
  Value::Array t;
  for (int i : tris) t.emplace_back(i);
  std::vector<std::pair<std::string, Value>> m;
  m.emplace_back("vertices", Value(std::move(v)));
  m.emplace_back("triangles", Value(std::move(t)));
  return Obj(std::move(m));
}

Value Component(const char* type, Value fields = Value()) {
  std::vector<std::pair<std::string, Value>> m;
  m.emplace_back("type", Value(type));
  if (!fields.IsNull()) m.emplace_back("fields", std::move(fields));
  return Obj(std::move(m));
}

Value Node(const std::string& name, Value::Array components, Value::Array children, Value position = Arr3(0, 0, 0)) {
  std::vector<std::pair<std::string, Value>> m;
  m.emplace_back("name", Value(name));
  m.emplace_back("position", std::move(position));
  if (!components.empty()) m.emplace_back("components", Value(std::move(components)));
  if (!children.empty()) m.emplace_back("children", Value(std::move(children)));
  return Obj(std::move(m));
}

Value::Array List(std::vector<Value> items) {
  Value::Array a;
  for (auto& i : items) a.push_back(std::move(i));
  return a;
}

// The spot's model for the model view: a ground plate, a building whose proportions come from
// the key, and a sign that turns to face the camera. Authored at scale 0.01: it grows to full
// size in 50 frames.
Value ModelTemplate(const Spot& s) {
  std::mt19937 rng(static_cast<uint32_t>(Hash("model:" + s.key)));
  const float height = 160 + float(rng() % 200), width = 120 + float(rng() % 120), depth = 100 + float(rng() % 100);
  Value::Array floors;
  const int levels = 1 + int(rng() % 3);
  for (int i = 0; i < levels; ++i) {
    const float k = 1.0f - 0.22f * float(i);
    floors.push_back(Node("Level" + std::to_string(i),
                          List({Component("MeshData", BoxMesh(width * k, height / float(levels), depth * k))}), {},
                          Arr3(0, height / float(levels) * float(i), 0)));
  }
  Value::Array parts;
  parts.push_back(Node("Diban", List({Component("Diban"), Component("MeshData", BoxMesh(420, 6, 420))}), {}));
  parts.push_back(Node("Building", {}, std::move(floors), Arr3(0, 6, 0)));
  parts.push_back(
      Node("Sign", List({Component("RotateByCamera")}),
           List({Node("Board", List({Component("AppearAnimation"), Component("MeshData", BoxMesh(200, 60, 4))}), {})}),
           Arr3(0, height + 40, 0)));
  Value model = Node(s.key, {}, std::move(parts));
  Value::Object root = model.AsObject();
  root.emplace_back("scale", Arr3(0.01, 0.01, 0.01));
  return Value(std::move(root));
}

// A spot's panorama, rendered from its model.
bool MakePanorama(const Spot& s, const std::string& font, int panoramaWidth, const fs::path& out) {
  const Value model = ModelTemplate(s);
  democity::PanoramaRequest request;
  request.key = s.key;
  request.name = s.name;
  request.model = &model;
  request.font = font;
  request.width = panoramaWidth;
  auto image = democity::RenderPanorama(request);
  if (!image) return Fail(image.error());
  fs::create_directories(out.parent_path());
  if (auto st = democity::WriteJpeg(out.string(), image->rgb, image->width, image->height, 88); !st) {
    return Fail(st.error());
  }
  return true;
}

bool ReadSpots(const std::string& path, std::string& city, std::vector<Spot>& spots) {
  auto doc = engine::Value::ReadJsonFile(path);
  if (!doc) return Fail(doc.error());
  const engine::Value* name = doc->Find("name");
  city = name && name->IsString() ? name->AsString() : "";
  const engine::Value* list = doc->Find("spots");
  if (!list || !list->IsArray()) return Fail(path + ": needs \"spots\"");
  for (const auto& v : list->AsArray()) {
    const engine::Value* k = v.Find("key");
    const engine::Value* n = v.Find("name");
    const engine::Value* abstract = v.Find("abstract");
    if (!k || !k->IsString() || !n || !n->IsString() || !abstract || !abstract->IsString()) {
      return Fail(path + ": every spot needs \"key\", \"name\" and \"abstract\"");
    }
    spots.push_back({k->AsString(), n->AsString(), abstract->AsString()});
  }
  return true;
}

// The city file of the demo city: every spot with the files made for it, the tours kept under
// other folder names, the app's look.
Value CityFile(const std::string& city, const std::vector<Spot>& spots,
               const std::vector<std::pair<std::string, std::string>>& tours) {
  Value::Array list;
  for (const Spot& s : spots) {
    Value::Array targets;
    targets.push_back(Obj({{"photo", Value(s.key + "/target.png")}, {"width", Value(250)}}));
    list.push_back(Obj({{"key", Value(s.key)},
                        {"name", Value(s.name)},
                        {"text", Value(s.abstract)},
                        {"targets", Value(std::move(targets))},
                        {"narration", Value(s.key + "/narration.wav")},
                        {"picture", Value(s.key + "/picture.png")},
                        {"model", Value(s.key + "/model.json")},
                        {"panorama", Value(s.key + "/panorama.jpg")}}));
  }
  Value::Array extra;
  for (const auto& [folder, title] : tours) {
    extra.push_back(Obj({{"folder", Value(folder)},
                         {"title", Value(title)},
                         {"panorama", Value("tours/" + folder + "/panorama.jpg")}}));
  }
  return Obj({{"format", Value("guide-city")},
              {"version", Value(1)},
              {"name", Value(city)},
              {"ui", Value("ui")},
              {"spots", Value(std::move(list))},
              {"tours", Value(std::move(extra))}});
}

}  // namespace

constexpr const char* kUsage =
    "usage: democity --spots spots.json --out CITY_DIR [--panorama-width N] [--espeak PATH|none]\n"
    "                [--font PATH|none]\n"
    "  Makes the demo city as a city folder under CITY_DIR (city.json, and per spot its target,\n"
    "  picture, narration, model and panorama; the tours kept under other names; the UI sprites\n"
    "  and sounds in ui/), for kqcity to build. --panorama-width is the panoramas' width in pixels\n"
    "  (64 to 16384, default 2048); --espeak names the speech synthesiser (none: a chime), --font\n"
    "  the CJK font (none: pictures without names); by default both are looked up.\n";

int main(int argc, char** argv) {
  std::string spotsPath, out, width = "2048", espeak = "?", font = "?";
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--help" || a == "-h") {
      std::fputs(kUsage, stdout);
      return 0;
    }
    std::string* value = a == "--spots"            ? &spotsPath
                         : a == "--out"            ? &out
                         : a == "--panorama-width" ? &width
                         : a == "--espeak"         ? &espeak
                         : a == "--font"           ? &font
                                                   : nullptr;
    if (!value || i + 1 >= argc) {
      std::fprintf(stderr, "democity: %s \"%s\" (try --help)\n", value ? "no value after" : "unknown argument",
                   a.c_str());
      return 2;
    }
    *value = argv[++i];
  }
  int panoramaWidth = 0;
  const auto [end, ec] = std::from_chars(width.data(), width.data() + width.size(), panoramaWidth);
  if (ec != std::errc() || end != width.data() + width.size() || panoramaWidth < 64 || panoramaWidth > 16384) {
    std::fprintf(stderr, "democity: --panorama-width: \"%s\" is no width from 64 to 16384 (try --help)\n",
                 width.c_str());
    return 2;
  }
  if (spotsPath.empty() || out.empty()) {
    std::fputs(kUsage, stderr);
    return 2;
  }
  std::vector<Spot> spots;
  std::string city;
  if (!ReadSpots(spotsPath, city, spots)) return 1;
  const fs::path root(out);
  if (font == "?") font = democity::FindCjkFont();
  if (espeak == "?") espeak = FindOnPath("espeak-ng");
  if (font == "none") font.clear();
  if (espeak == "none") espeak.clear();
  if (font.empty()) std::fprintf(stderr, "democity: no CJK font; pictures carry no names\n");
  if (espeak.empty()) std::fprintf(stderr, "democity: no espeak-ng; narration is a chime\n");

  int spoken = 0;
  for (const Spot& s : spots) {
    const fs::path dir = root / s.key;
    bool said = false;
    if (!MakePicture(s, font, dir / "picture.png") || !MakeTarget(s, font, dir / "target.png") ||
        !MakeNarration(s, espeak, dir / "narration.wav", said) ||
        !WriteText(dir / "model.json", ModelTemplate(s).Dump()) ||
        !MakePanorama(s, font, panoramaWidth, dir / "panorama.jpg")) {
      return 1;
    }
    spoken += said ? 1 : 0;
  }
  if (!MakeUiContent(font, root / "ui")) return 1;
  // Tours kept under other folder names than their keys.
  const std::vector<std::pair<std::string, std::string>> mapped = {
      {"bailixiumeiyongjiang", "百里秀美邕江"}, {"fangtedongmengshenhua", "方特东盟神画"}, {"yuanboyuan", "园博园"}};
  for (const auto& [folder, title] : mapped) {
    if (!MakePanorama({folder, title, ""}, font, panoramaWidth, root / "tours" / folder / "panorama.jpg")) return 1;
  }
  if (!WriteText(root / "city.json", CityFile(city, spots, mapped).Dump())) return 1;
  std::printf("democity: %zu spots (%d narrated by espeak-ng) in %s\n", spots.size(), spoken, out.c_str());
  return 0;
}
