#include "Recording.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>
#include <vector>

#include "RunPicture.h"
#include "Timeline.h"
#include "platform/base/Files.h"
#include "platform/base/Log.h"
#include "platform/record/BrowserPages.h"
#include "platform/record/JpegFile.h"

namespace guide_program {

engine::Status RecordingArgs::Set(const std::string& name, const std::string& value) {
  std::string* text = name == "--frames"      ? &frames
                      : name == "--video"     ? &video
                      : name == "--audio-out" ? &audio
                                              : nullptr;
  if (text) {
    *text = value;
  } else if (name == "--pages") {
    if (value != "browser" && value != "renderer") {
      return engine::Error{"--pages is \"browser\" or \"renderer\", not \"" + value + "\""};
    }
    pages = value;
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

namespace {

std::string Between(const std::string& text, const std::string& open, const std::string& close, size_t from = 0) {
  const size_t a = text.find(open, from);
  if (a == std::string::npos) return "";
  const size_t b = text.find(close, a + open.size());
  return b == std::string::npos ? "" : text.substr(a + open.size(), b - a - open.size());
}

// The text of an HTML element's content: the entities the demo city's pages escape, unescaped.
std::string Unescape(std::string s) {
  static const std::pair<const char*, const char*> entities[] = {
      {"&lt;", "<"}, {"&gt;", ">"}, {"&quot;", "\""}, {"&#39;", "'"}, {"&amp;", "&"}};
  for (const auto& [from, to] : entities) {
    for (size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + 1)) s.replace(at, strlen(from), to);
  }
  return s;
}

// A plain relative path under the panorama folder: letters, digits, '.', '_', '-', '/', and
// no "..": nothing that a server could read as another place.
bool PlainPath(const std::string& rest) {
  if (rest.empty() || rest.find("..") != std::string::npos || rest.front() == '/') return false;
  return std::all_of(rest.begin(), rest.end(),
                     [](unsigned char c) { return std::isalnum(c) || c == '.' || c == '_' || c == '-' || c == '/'; });
}

// The tour pages of the demo city as their viewer first shows them, drawn by the renderer from
// the server layout's files: the panorama's own picture, the page's title bar and its hint
// (docs/panoramas.md). A page the layout does not have, or any other address, is a stand-in
// panel with its title.
class ServerPages : public engine::PageSource {
 public:
  ServerPages(std::string base, std::string content, std::string note)
      : prefix_(base.empty() ? "" : base + "/pano/"),
        folder_(std::move(content) + "/server/pano/"),
        note_(std::move(note)) {}

  // The address's path under the panorama folder, or "" when it is not one of its pages.
  std::string PathOf(const std::string& url) const {
    if (prefix_.empty() || url.compare(0, prefix_.size(), prefix_) != 0) return "";
    const std::string rest = url.substr(prefix_.size());
    return PlainPath(rest) ? rest : "";
  }

  // A page's look is read from its files when it is first asked for, not every frame it
  // shows: the looks of the last few pages are kept (with their pictures, 8 MB each).
  engine::PageLook Look(const std::string& url, int, int) override {
    for (const auto& [u, look] : looks_) {
      if (u == url) return look;
    }
    if (looks_.size() >= 4) looks_.erase(looks_.begin());
    looks_.emplace_back(url, Read(url));
    return looks_.back().second;
  }

  std::string Describe() const override {
    return "drawn by the renderer from the panoramas' own pictures, as their viewer first shows them" +
           (note_.empty() ? "" : " (" + note_ + ")");
  }

 private:
  engine::PageLook Read(const std::string& url) {
    engine::PageLook look;
    look.by = "a stand-in panel (its title and address)";
    const std::string rest = PathOf(url);
    if (rest.empty()) return look;
    auto page = engine::files::ReadAll(folder_ + rest);
    if (!page) return look;
    const std::string html(page->begin(), page->end());
    look.title = Unescape(Between(html, "<title>", "</title>"));
    // The viewer's first view (tools/democity/viewer/pano.js): the picture's middle column,
    // 8 degrees above the horizon, 75 degrees high.
    const std::string src = Between(html, "data-src=\"", "\"");
    const size_t slash = rest.rfind('/');
    const std::string dir = slash == std::string::npos ? "" : rest.substr(0, slash + 1);
    if (src.empty() || !PlainPath(dir + src)) return look;
    auto picture = Picture(dir + src);
    if (!picture) {
      engine::LogWarning("recording: the panorama of " + url + " cannot be drawn: " + picture.error());
      return look;
    }
    look.kind = engine::PageLook::Kind::Panorama;
    look.picture = *picture;
    look.longitude = 180;
    look.latitude = 8;
    look.fieldOfView = 75;
    look.title = Unescape(Between(html, "<h1>", "</h1>"));
    look.closeLabel = Unescape(Between(html, ">", "</a>", html.find("class=\"close\"")));
    look.hint = Unescape(Between(html, "id=\"hint\">", "</p>"));
    look.by = "the renderer, from the panorama's own picture";
    return look;
  }

  engine::Result<std::shared_ptr<const engine::FrameImage>> Picture(const std::string& path) {
    for (const auto& [p, picture] : pictures_) {
      if (p == path) return picture;
    }
    auto read = engine::ReadJpeg(folder_ + path);
    if (!read) return engine::Error{read.error()};
    // A few pictures are kept (each is 8 MB), the newest.
    if (pictures_.size() >= 4) pictures_.erase(pictures_.begin());
    pictures_.emplace_back(path, *read);
    return std::shared_ptr<const engine::FrameImage>(*read);
  }

  std::string prefix_, folder_, note_;
  std::vector<std::pair<std::string, std::shared_ptr<const engine::FrameImage>>> pictures_;
  std::vector<std::pair<std::string, engine::PageLook>> looks_;
};

// The tour pages tell when their panorama is drawn and the view rests (docs/panoramas.md).
constexpr const char* kTourPageSettled =
    "document.body.getAttribute('data-state') !== 'loading' && !document.querySelector('[data-moving=\"1\"]')";

}  // namespace

std::shared_ptr<engine::PageSource> PagesFor(const AppHost& host, const RecordingArgs& args) {
  const std::string content = host.Options().contentDir, base = host.AssetBase();
  if (args.pages == "renderer") return std::make_shared<ServerPages>(base, content, "");
  engine::BrowserPagesOptions browser;
  auto server = std::make_shared<ServerPages>(base, content, "");
  browser.fallback = server;
  browser.allowed = [server](const std::string& url) { return !server->PathOf(url).empty(); };
  browser.settled = kTourPageSettled;
  auto started = engine::BrowserPages::Start(browser);
  if (started) return *started;
  return std::make_shared<ServerPages>(base, content, "no browser: " + started.error());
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
  o.render = RenderOptionsFor(host);
  o.notable = NoticeableEvents();
  // The pages are drawn when pictures are recorded (a window shows its real web views over
  // the renderer's picture, and starts no browser of ours).
  if (args.Pictures()) o.render.pages = PagesFor(host, args);
  return o;
}

}  // namespace guide_program
