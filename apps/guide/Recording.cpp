#include "Recording.h"

#include <cstdio>
#include <cstdlib>

#include "Timeline.h"
#include "platform/base/Files.h"
#include "platform/vision/VisionArTracker.h"

namespace guide_program {

engine::Status RecordingArgs::Set(const std::string& name, const std::string& value) {
  std::string* text = name == "--frames"      ? &frames
                      : name == "--video"     ? &video
                      : name == "--audio-out" ? &audio
                                              : nullptr;
  if (text) {
    *text = value;
  } else if (name == "--every") {
    every = std::atoi(value.c_str());
    if (every <= 0) return engine::Error{"--every needs a whole number of frames above 0, not \"" + value + "\""};
  } else if (name == "--size") {
    if (std::sscanf(value.c_str(), "%dx%d", &width, &height) != 2 || width < 16 || height < 16 || width > 7680 ||
        height > 4320) {
      return engine::Error{"--size needs WIDTHxHEIGHT (16x16 to 7680x4320), not \"" + value + "\""};
    }
  } else {
    return engine::Error{name + " is no recording option"};
  }
  return engine::Status::Ok();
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
  // With a camera, the background is the frame the vision tracker saw (BGR to RGBA, once per
  // camera frame).
  if (engine::VisionArTracker* vision = host.Vision()) {
    auto picture = std::make_shared<engine::FrameImage>();
    auto shownIndex = std::make_shared<int64_t>(-1);
    o.cameraPicture = [vision, picture, shownIndex]() -> const engine::FrameImage* {
      const std::shared_ptr<const engine::CameraFrame> f = vision->ShownFrame();
      if (!f || !f->bgr) return nullptr;
      if (f->index != *shownIndex) {
        *shownIndex = f->index;
        picture->width = f->width;
        picture->height = f->height;
        picture->rgba.resize(static_cast<size_t>(f->width) * static_cast<size_t>(f->height) * 4);
        const uint8_t* in = f->bgr->data();
        uint8_t* out = picture->rgba.data();
        for (size_t i = 0, n = static_cast<size_t>(f->width) * static_cast<size_t>(f->height); i < n; ++i) {
          out[4 * i] = in[3 * i + 2];
          out[4 * i + 1] = in[3 * i + 1];
          out[4 * i + 2] = in[3 * i];
          out[4 * i + 3] = 255;
        }
      }
      return picture.get();
    };
  }
  o.notable = NoticeableEvents();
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
