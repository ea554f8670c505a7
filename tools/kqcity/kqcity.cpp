// kqcity: builds a city guide from a city folder (docs/authoring.md).
//
//   kqcity build CITY_DIR --out OUT [--jobs N] [--min-score N] [--espeak PATH|none] [--ui DIR]
//                [--panorama-width N] [--three FILE] [--viewer DIR] [--scene-script FILE]
//                [--app-scenes DIR|none]
//
// Writes under OUT the server layout (packs and tour pages), guide-package.zip, targets.kqtdb,
// targets/ (the target pictures), scenes/ (the AR scene, its catalogue and the app's own
// scenes), ui/ (the app's look), and report.txt and report.html. Every problem of the folder is
// said with its file and what to do; then nothing that depends on it is written, and the exit
// status is 1.
#include <unistd.h>

#include <charconv>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>

#include "CityBuilder.h"
#include "platform/base/Files.h"

namespace {

constexpr const char* kUsage =
    "usage: kqcity build CITY_DIR --out OUT [options]\n"
    "  Builds everything the guide serves and reads from the city folder CITY_DIR (its city.json\n"
    "  and the files it names; docs/authoring.md): the asset packs and tour pages in the server\n"
    "  layout OUT/server, OUT/guide-package.zip, OUT/targets.kqtdb, the AR scene and its catalogue\n"
    "  in OUT/scenes, the app's look in OUT/ui, and OUT/report.txt and OUT/report.html. Only what\n"
    "  changed since the last build into OUT is made again.\n"
    "options:\n"
    "  --jobs N             spots built side by side (default: the machine's cores)\n"
    "  --min-score N        the lowest trackability score a target photo may have (default 75)\n"
    "  --espeak PATH|none   the speech synthesiser for spots without a recording (default: espeak-ng)\n"
    "  --ui DIR             the app's look (sprites, sounds) when the city names none\n"
    "  --panorama-width N   the widest panorama served (default 4096)\n"
    "  --three FILE         three.min.js of the panorama viewer (default Debian's libjs-three)\n"
    "  --viewer DIR         the viewer's pano.js, pano.css, warm.html, warm.js and icon.svg\n"
    "  --scene-script FILE  the AR scene's authoring script (make_ar_scene.py)\n"
    "  --app-scenes DIR|none  the app's own scenes, copied beside the AR scene\n";

std::string FindOnPath(const std::string& program) {
  const char* path = std::getenv("PATH");
  std::string p = path ? path : "/usr/bin:/bin";
  size_t start = 0;
  while (start <= p.size()) {
    const size_t end = p.find(':', start);
    const std::string dir = p.substr(start, end == std::string::npos ? std::string::npos : end - start);
    std::string candidate = (dir.empty() ? std::string(".") : dir) + "/" + program;
    if (::access(candidate.c_str(), X_OK) == 0) return candidate;
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return "";
}

// The installed share folder beside the executable when it holds the builder's files, else "".
std::filesystem::path InstalledShare() {
  std::error_code ec;
  const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return {};
  const std::filesystem::path share = self.parent_path().parent_path() / "share" / "guide";
  return std::filesystem::exists(share / "kqcity" / "make_ar_scene.py", ec) ? share : std::filesystem::path();
}

bool Number(const std::string& text, int lo, int hi, int& out) {
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
  return ec == std::errc() && end == text.data() + text.size() && out >= lo && out <= hi;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc >= 2 && (!std::strcmp(argv[1], "--help") || !std::strcmp(argv[1], "-h"))) {
    std::fputs(kUsage, stdout);
    return 0;
  }
  if (argc < 3 || std::strcmp(argv[1], "build") != 0) {
    std::fputs(kUsage, stderr);
    return 2;
  }
  kqcity::BuildOptions o;
  o.cityDir = argv[2];
  o.three = "/usr/share/javascript/three/three.min.js";
  // What the builder needs beside the city: installed beside the program (bin/../share/guide),
  // else in the sources it was built from.
  const std::filesystem::path share = InstalledShare();
  if (!share.empty()) {
    o.viewer = (share / "kqcity/viewer").string();
    o.sceneScript = (share / "kqcity/make_ar_scene.py").string();
    o.appScenes = (share / "scenes").string();
  } else {
    o.viewer = std::string(GUIDE_SOURCE_DIR) + "/tools/democity/viewer";
    o.sceneScript = std::string(GUIDE_SOURCE_DIR) + "/tools/authoring/make_ar_scene.py";
    o.appScenes = std::string(GUIDE_SOURCE_DIR) + "/content/scenes";
  }
  o.jobs = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
  std::string espeak = "?";
  for (int i = 3; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--help" || a == "-h") {
      std::fputs(kUsage, stdout);
      return 0;
    }
    if (i + 1 >= argc) {
      std::fprintf(stderr, "kqcity: no value after \"%s\" (try --help)\n", a.c_str());
      return 2;
    }
    const std::string v = argv[++i];
    bool ok = true;
    if (a == "--out")
      o.out = v;
    else if (a == "--jobs")
      ok = Number(v, 1, 256, o.jobs);
    else if (a == "--min-score")
      ok = Number(v, 0, 100, o.minScore);
    else if (a == "--panorama-width")
      ok = Number(v, 64, 16384, o.panoramaWidth);
    else if (a == "--espeak")
      espeak = v;
    else if (a == "--ui")
      o.ui = v;
    else if (a == "--three")
      o.three = v;
    else if (a == "--viewer")
      o.viewer = v;
    else if (a == "--scene-script")
      o.sceneScript = v;
    else if (a == "--app-scenes")
      o.appScenes = v == "none" ? "" : v;
    else {
      std::fprintf(stderr, "kqcity: unknown argument \"%s\" (try --help)\n", a.c_str());
      return 2;
    }
    if (!ok) {
      std::fprintf(stderr, "kqcity: %s: \"%s\" is out of range (try --help)\n", a.c_str(), v.c_str());
      return 2;
    }
  }
  if (o.out.empty()) {
    std::fputs(kUsage, stderr);
    return 2;
  }
  o.espeak = espeak == "?" ? FindOnPath("espeak-ng") : espeak == "none" ? std::string() : espeak;
  const kqcity::BuildReport report = kqcity::BuildCity(o);
  const std::string text = kqcity::ReportText(report);
  std::fputs(text.c_str(), report.problems.Empty() ? stdout : stderr);
  if (std::filesystem::is_directory(o.out)) {
    engine::files::WriteAllAtomic(o.out + "/report.txt", text);
    engine::files::WriteAllAtomic(o.out + "/report.html", kqcity::ReportHtml(report));
  }
  return report.problems.Empty() ? 0 : 1;
}
