/*
 * Turns trace events into the lines a person reads as the trace is written. TimelineLine maps one
 * event to its line by testing its kind, and gives an empty string for events that get none.
 * PrintTimeline adds a sink to the trace that asks it for each event's line and prints the
 * non-empty ones behind the event's time. The sink also remembers, for each image object, the
 * sprite sequence shown last, and drops further frames of the same animation before a line is
 * made.
 */
#include "Timeline.h"

#include <map>
#include <memory>
#include <string_view>

namespace guide_program {

namespace {

// The part after the last slash: "Canvas/Quit" gives "Quit", and a path without a slash comes back
// whole.
std::string Last(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Adds no padding itself: callers pass a label already filled up to ten characters, which is what
// keeps the texts in one column.
std::string Line(const char* what, const std::string& text) { return std::string(what) + text; }

}  // namespace

// Depends on nothing but the event, so it can be called in any order. Kinds with a second
// condition, such as a drag past its start or the back key going up, fall through to the empty
// result at the end.
std::string TimelineLine(const engine::TraceEvent& e) {
  const std::string& k = e.kind;
  if (k == "scene.load") return Line("scene     ", e.Get("scene"));
  if (k == "scene.error") return Line("ERROR     ", e.Get("error"));
  if (k == "log") {
    if (e.Get("level") == "error") return Line("ERROR     ", e.Get("text"));
    return Line("log       ", e.Get("text"));
  }
  if (k == "note") return Line("--        ", e.Get("text"));
  if (k == "step.failed") return Line("FAILED    ", e.Get("step") + ": " + e.Get("error"));
  if (k == "expect")
    return Line(e.Get("ok") == "true" ? "ok        " : "NOT OK    ", e.Get("step") + ": " + e.Get("detail"));
  if (k == "permission.check") return Line("system    ", "camera permission is " + e.Get("answer"));
  if (k == "permission.request") return Line("dialog    ", "asks for the camera; the user answers " + e.Get("answer"));
  if (k == "tracker.init") return Line("camera    ", "AR tracker initialised");
  if (k == "tracker.start") return Line("camera    ", "camera on, tracking");
  if (k == "tracker.stop") return Line("camera    ", "camera off");
  if (k == "tracker.status") return Line("tracker   ", e.Get("target") + " " + e.Get("status"));
  if (k == "tracker.objectTracker")
    return Line("tracker   ", e.Get("active") == "true" ? "tracking on" : "tracking off");
  if (k == "object.active") return Line(e.Get("active") == "true" ? "shows     " : "hides     ", e.Get("object"));
  if (k == "ui.image") {
    // An image event without a sprite field gets no line, while one with an empty sprite says that
    // the image shows nothing.
    if (e.Has("sprite"))
      return Line("picture   ",
                  Last(e.Get("object")) + " shows " + (e.Get("sprite").empty() ? "nothing" : e.Get("sprite")));
    return "";
  }
  if (k == "ui.text") return Line("text      ", Last(e.Get("object")) + ": " + e.Get("text"));
  if (k == "ui.press") return Line("press     ", e.Get("control"));
  if (k == "ui.toggle") return Line("toggle    ", e.Get("control") + (e.Get("on") == "true" ? " on" : " off"));
  if (k == "gui.press") return Line("press     ", "[" + e.Get("label") + "]");
  if (k == "gesture.tap") {
    return Line("tap       ",
                e.Get("selection").empty() ? "(" + e.Get("x") + ", " + e.Get("y") + ")" : e.Get("selection"));
  }
  // The phase is accepted in both spellings; later phases of the same drag are left out, so one
  // drag makes one line.
  if (k == "gesture.drag" && (e.Get("phase") == "started" || e.Get("phase") == "Started")) {
    return Line("drag      ", e.Get("selection").empty() ? "on the screen" : "on " + e.Get("selection"));
  }
  if (k == "input.backKey" && e.Get("phase") == "down") return Line("key       ", "back");
  if (k == "webview.touch") return Line("web       ", "touched at (" + e.Get("x") + ", " + e.Get("y") + ")");
  if (k == "webview.load") return Line("web       ", "loads " + e.Get("url"));
  if (k == "webview.show") return Line("web       ", "shown");
  if (k == "webview.destroy") return Line("web       ", "closed");
  if (k == "webview.backKey") return Line("web       ", "back key");
  if (k == "webview.message") return Line("web       ", "page says \"" + e.Get("path") + "\"");
  if (k == "audio.play")
    return Line("sound     ", e.Get("clip") + " (" + e.Get("length") + " s) on " + Last(e.Get("source")));
  // A sound that stops without being cut gets no line.
  if (k == "audio.stop" && e.Get("cut") == "true") return Line("sound     ", "stops " + e.Get("clip"));
  if (k == "camera.fly") return Line("camera    ", "flies to " + e.Get("model"));
  if (k == "camera.arrive") return Line("camera    ", "arrived");
  if (k == "camera.reset") return Line("camera    ", "back at the origin");
  if (k == "download.start") return Line("network   ", "fetch " + e.Get("url"));
  if (k == "download.failed") return Line("network   ", "FAILED " + e.Get("url") + " " + e.Get("error"));
  if (k == "cache.write") return Line("cache     ", "stored " + e.Get("path"));
  if (k == "app.quit") return Line("app       ", "quits");
  // Joins all fields of the dump as key=value. Raw ones are printed as they are and plain text is
  // quoted, as in object="Canvas/Quit" exists=true.
  if (k == "dump") {
    std::string s;
    for (const auto& f : e.fields)
      s += (s.empty() ? "" : " ") + f.key + "=" + (f.raw ? f.value : engine::JsonQuote(f.value));
    return Line("state     ", s);
  }
  return "";
}

namespace {
// "wawa_jieshuo_3" -> "wawa_jieshuo_": the frames of one animated sequence.
std::string SequenceOf(const std::string& sprite) {
  // Walks back over the digits at the end. A name that does not end in a digit is returned
  // unchanged, which is how the sink below recognises a still picture.
  size_t end = sprite.size();
  while (end > 0 && sprite[end - 1] >= '0' && sprite[end - 1] <= '9') --end;
  return end == sprite.size() ? sprite : sprite.substr(0, end);
}
}  // namespace

void PrintTimeline(engine::Trace& trace, std::FILE* out) {
  // The frames of an animation (sprites that differ only in their number) make one line: the
  // first frame of each sequence an image shows.
  auto sequences = std::make_shared<std::map<std::string, std::string>>();
  // The sink is kept by the trace after this function returns, so it shares ownership of the map.
  // The output file is held as a bare pointer and has to stay open as long as events may come.
  trace.AddSink([out, sequences](const engine::TraceEvent& e) {
    if (e.kind == "ui.image" && e.Has("sprite")) {
      const std::string seq = SequenceOf(e.Get("sprite"));
      std::string& last = (*sequences)[e.Get("object")];
      const bool animated = seq != e.Get("sprite");
      // On one image, wawa_1 prints a line and stores "wawa_"; wawa_2 and wawa_3 match it and are
      // dropped.
      if (animated && last == seq) return;
      // A still picture clears the memory, so the same animation shown again after it gets a new
      // line.
      last = animated ? seq : "";
    }
    const std::string line = TimelineLine(e);
    if (line.empty()) return;
    std::fprintf(out, "%8.2fs  %s\n", e.time, line.c_str());
  });
}

}  // namespace guide_program
