#include "Recording.h"

#include <cstdio>
#include <cstdlib>

#include "platform/base/Files.h"

namespace guide_program {

bool RecordingArgs::Take(int argc, char** argv, int& i, std::string& error) {
  const std::string arg = argv[i];
  std::string* text = arg == "--frames" ? &frames : arg == "--video" ? &video : arg == "--audio-out" ? &audio : nullptr;
  if (!text && arg != "--every" && arg != "--size") return false;
  if (i + 1 >= argc) {
    error = arg + " needs a value";
    return true;
  }
  const std::string value = argv[++i];
  if (text) {
    *text = value;
  } else if (arg == "--every") {
    every = std::atoi(value.c_str());
    if (every <= 0) error = "--every needs a whole number of frames above 0, not \"" + value + "\"";
  } else if (std::sscanf(value.c_str(), "%dx%d", &width, &height) != 2 || width < 16 || height < 16 || width > 7680 ||
             height > 4320) {
    error = "--size needs WIDTHxHEIGHT (16x16 to 7680x4320), not \"" + value + "\"";
  }
  return true;
}

engine::RecordOptions RecordOptionsFor(const AppHost& host, const RecordingArgs& args) {
  engine::RecordOptions o;
  o.framesDir = args.frames;
  o.videoPath = args.video;
  o.audioPath = args.audio;
  o.contactSheetPath = args.contactSheet;
  o.every = args.every;
  o.width = args.width;
  o.height = args.height;
  const std::string content = host.Options().contentDir;
  o.render.targetsFolder = content + "/targets";
  // The panorama pages are served from the demo city: their titles come from the files.
  const std::string base = host.AssetBase();
  o.render.pageTitle = [content, base](const std::string& url) -> std::string {
    const std::string prefix = base + "/pano/";
    if (base.empty() || url.compare(0, prefix.size(), prefix) != 0) return "";
    std::string rest = url.substr(prefix.size());
    if (const size_t q = rest.find_first_of("?#"); q != std::string::npos) rest.resize(q);
    if (rest.find("..") != std::string::npos) return "";
    auto page = engine::files::ReadAll(content + "/server/pano/" + rest);
    if (!page) return "";
    const std::string html(page->begin(), page->end());
    const size_t a = html.find("<title>"), b = html.find("</title>");
    return a != std::string::npos && b != std::string::npos && b > a ? html.substr(a + 7, b - a - 7) : "";
  };
  return o;
}

}  // namespace guide_program
