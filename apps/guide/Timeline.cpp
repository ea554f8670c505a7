/*
 * Turns the trace events of a running engine into a readable account of the run, printed frame by
 * frame. Each event reaches State::OnEvent through a trace sink; Words makes a sentence of it at
 * once, or records it in maps of what the listed screen elements show. At the end of the frame
 * Print compares those maps with what was last printed, adds sentences for the net change and
 * writes the lines under one time. TimelineLine gives the terse form of an event that a verbose
 * run adds, and NoticeableEvents a filter built on the same table of elements.
 */
#include "Timeline.h"

#include <algorithm>
#include <cstdlib>
#include <map>
#include <memory>
#include <set>
#include <string_view>
#include <vector>

#include "TraceKinds.h"
#include "core/API.h"
#include "core/TraceKinds.h"
#include "platform/device/WebView.h"
#include "platform/scene/Engine.h"
#include "platform/ui/UIImage.h"
#include "ui/UIControl.h"

namespace guide_program {

namespace {

// The part after the last slash: "Canvas/Privacy/Detail" gives "Detail". A path without a slash
// comes back whole, and one that ends in a slash gives "".
std::string Last(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Joins the two as they are. The labels at the call sites carry their own padding to ten
// characters, which keeps the texts in one column.
std::string Line(const char* what, const std::string& text) { return std::string(what) + text; }

}  // namespace

// The tests run from the top and the first match returns. A kind without a test, or one whose
// extra condition fails, falls through to the "" at the end, which OnEvent takes as nothing to
// print. An object event for "Canvas/Wawa" with active "true" gives "shows     Canvas/Wawa".
std::string TimelineLine(const engine::TraceEvent& e) {
  const std::string& k = e.kind;
  if (k == engine::kinds::kSceneLoad) return Line("scene     ", e.Get("scene"));
  if (k == engine::kinds::kSceneError) return Line("ERROR     ", e.Get("error"));
  if (k == engine::kinds::kLog) {
    if (e.Get(engine::keys::kLevel) == "error") return Line("ERROR     ", e.Get(engine::keys::kText));
    return Line("log       ", e.Get(engine::keys::kText));
  }
  if (k == engine::kinds::kNote) return Line("--        ", e.Get(engine::keys::kText));
  if (k == kinds::kStepFailed) return Line("FAILED    ", e.Get("step") + ": " + e.Get("error"));
  if (k == kinds::kExpect)
    return Line(e.Get("ok") == "true" ? "ok        " : "NOT OK    ", e.Get("step") + ": " + e.Get("detail"));
  if (k == engine::kinds::kPermissionCheck) return Line("system    ", "camera permission is " + e.Get("answer"));
  if (k == engine::kinds::kPermissionRequest)
    return Line("dialog    ", "asks for the camera; the user answers " + e.Get("answer"));
  if (k == engine::kinds::kTrackerInit) return Line("camera    ", "AR tracker initialised");
  if (k == engine::kinds::kTrackerStart) return Line("camera    ", "camera on, tracking");
  if (k == engine::kinds::kTrackerStop) return Line("camera    ", "camera off");
  if (k == engine::kinds::kTrackerStatus)
    return Line("tracker   ", e.Get(engine::keys::kTarget) + " " + e.Get(engine::keys::kStatus));
  if (k == engine::kinds::kTrackerObjectTracker)
    return Line("tracker   ", e.Get("active") == "true" ? "tracking on" : "tracking off");
  if (k == engine::kinds::kObjectActive)
    return Line(e.Get("active") == "true" ? "shows     " : "hides     ", e.Get("object"));
  if (k == engine::kinds::kUiImage) {
    // An image event may come without a sprite, for instance with "enabled", and then has no line.
    // A sprite that is present but empty is a different case: it reads "nothing".
    if (e.Has("sprite"))
      return Line("picture   ",
                  Last(e.Get("object")) + " shows " + (e.Get("sprite").empty() ? "nothing" : e.Get("sprite")));
    return "";
  }
  if (k == engine::kinds::kUiText) return Line("text      ", Last(e.Get("object")) + ": " + e.Get(engine::keys::kText));
  if (k == engine::kinds::kUiPress) return Line("press     ", e.Get("control"));
  if (k == engine::kinds::kUiToggle)
    return Line("toggle    ", e.Get("control") + (e.Get("on") == "true" ? " on" : " off"));
  if (k == engine::kinds::kGuiPress) return Line("press     ", "[" + e.Get("label") + "]");
  // With no selection the tap is told by its coordinates instead.
  if (k == engine::kinds::kGestureTap) {
    return Line("tap       ",
                e.Get("selection").empty() ? "(" + e.Get("x") + ", " + e.Get("y") + ")" : e.Get("selection"));
  }
  // One line for a whole drag: its start, under either spelling of the phase. Its other phases
  // fall through to "".
  if (k == engine::kinds::kGestureDrag &&
      (e.Get(engine::keys::kPhase) == "started" || e.Get(engine::keys::kPhase) == "Started")) {
    return Line("drag      ", e.Get("selection").empty() ? "on the screen" : "on " + e.Get("selection"));
  }
  if (k == engine::kinds::kInputBackKey && e.Get(engine::keys::kPhase) == "down") return Line("key       ", "back");
  if (k == engine::kinds::kWebViewTouch)
    return Line("web       ", "touched at (" + e.Get("x") + ", " + e.Get("y") + ")");
  if (k == engine::kinds::kWebViewLoad) return Line("web       ", "loads " + e.Get(engine::keys::kUrl));
  if (k == engine::kinds::kWebViewShow) return Line("web       ", "shown");
  if (k == engine::kinds::kWebViewDestroy) return Line("web       ", "closed");
  if (k == engine::kinds::kWebViewBackKey) return Line("web       ", "back key");
  if (k == engine::kinds::kWebViewMessage) return Line("web       ", "page says \"" + e.Get("path") + "\"");
  if (k == engine::kinds::kAudioPlay)
    return Line("sound     ", e.Get("clip") + " (" + e.Get("length") + " s) on " + Last(e.Get("source")));
  // Without "cut" set to "true" a stop gives no line here.
  if (k == engine::kinds::kAudioStop && e.Get("cut") == "true") return Line("sound     ", "stops " + e.Get("clip"));
  if (k == guide::kinds::kCameraFly) return Line("camera    ", "flies to " + e.Get("model"));
  if (k == guide::kinds::kCameraArrive) return Line("camera    ", "arrived");
  if (k == guide::kinds::kCameraReset) return Line("camera    ", "back at the origin");
  if (k == engine::kinds::kDownloadStart) return Line("network   ", "fetch " + e.Get(engine::keys::kUrl));
  if (k == engine::kinds::kDownloadFailed)
    return Line("network   ", "FAILED " + e.Get(engine::keys::kUrl) + " " + e.Get("error"));
  if (k == guide::kinds::kCacheWrite) return Line("cache     ", "stored " + e.Get("path"));
  if (k == engine::kinds::kAppQuit) return Line("app       ", "quits");
  if (k == kinds::kDump) {
    // Fields in their own order, parted by blanks. A raw value goes in as it stands and the others
    // are quoted, so a raw 3 reads key=3 and a text 3 reads key="3".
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
  // `end` walks back over trailing digits: for "wawa_jieshuo_12" it goes from 15 to 13. A name
  // without trailing digits comes back unchanged, which is how NoticeableEvents tells a single
  // picture from a frame of an animation.
  size_t end = sprite.size();
  while (end > 0 && sprite[end - 1] >= '0' && sprite[end - 1] <= '9') --end;
  return end == sprite.size() ? sprite : sprite.substr(0, end);
}

bool EndsWith(const std::string& s, std::string_view tail) {
  // The size test has to come first: for a shorter `s` the subtraction would wrap around and
  // compare would throw.
  return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

// What a user sees of the app's scenes: its panels and pictures (with the words for their
// coming and going) and its buttons (with their labels), by object path.
struct Element {
  const char* path;
  bool button;
  const char* shown;   // a panel's coming; a button's label
  // Null for the buttons, which SayElements lists by `shown` both when they come and when they go.
  // A panel needs both texts, since Say makes a std::string of either and that must not be built
  // from null.
  const char* hidden;  // a panel's going
};
// The order of the rows is the order in which SayElements reports changes within a frame. A path
// has to equal the object path in the events to the letter; SayElements also names
// "Canvas/Picture/ModelImage" and "Canvas/Wawa" itself, so a change of those two belongs in both
// places.
constexpr Element kElements[] = {
    {"Canvas/Startup", false, "the start-up picture covers the screen", "the start-up picture goes"},
    {"Canvas/Privacy/Consent", false, "the consent panel asks to agree to the user agreement and the privacy policy",
     "the consent panel closes"},
    {"Canvas/Privacy/Detail", false, "the user agreement and the privacy policy open",
     "the user agreement and the privacy policy close"},
    {"Canvas/Privacy/NoPermission", false, "a notice says that the camera is not allowed",
     "the notice about the camera closes"},
    {"Canvas/SceneNames", false, "the title bar shows", "the title bar goes"},
    {"Canvas/Scanner", false, "the scan frame shows: no print in view", "the scan frame goes"},
    {"Canvas/ScanTip", false, "the tip to point the camera at a print shows", "the scan tip goes"},
    {"Canvas/ScenicList", false, "the scenic-spot list opens", "the scenic-spot list closes"},
    {"Canvas/Info", false, "the spot's abstract opens", "the abstract closes"},
    {"Canvas/Loading", false, "a sign says the model is loading", "the loading sign goes"},
    {"Canvas/Picture/ModelImage", false, "the spot's picture shows", "the spot's picture goes"},
    {"Canvas/Wawa", false, "the guide character appears", "the guide character goes"},
    {"Canvas/SinglePanel/Panorama", true, "全景", nullptr},
    {"Canvas/SinglePanel/Abstract", true, "简介", nullptr},
    {"Canvas/SinglePanel/Model", true, "模型", nullptr},
    {"Canvas/SinglePanel/Fireworks", true, "烟花", nullptr},
    {"Canvas/SinglePanel/Narration", true, "讲解", nullptr},
    {"Canvas/CloseModelView", true, "关闭", nullptr},
    {"Canvas/Border/MaxWeb", true, "全屏", nullptr},
    {"Canvas/ListButton", true, "景点列表", nullptr},
    {"Canvas/BackButton", true, "返回", nullptr},
    {"Canvas/QuitButton", true, "退出", nullptr},
    {"Canvas/Privacy/AgreementButton", true, "协议及政策", nullptr},
};

// Null for an object outside the table, which callers use as the test for whether an event
// matters. The pointer leads into the constant table and stays valid.
const Element* ElementAt(const std::string& path) {
  for (const Element& e : kElements) {
    if (path == e.path) return &e;
  }
  return nullptr;
}

// What a button face says (the demo city's button sprites).
const char* FaceLabel(const std::string& sprite) {
  static const std::map<std::string, const char*> faces = {
      {"ui_list_closed", "景点列表"},
      {"ui_list_open", "收起列表"},
      {"ui_yanhua_off", "烟花"},
      {"ui_yanhua_on", "烟花 (lit)"},
      {"ui_audio_on", "讲解开"},
      {"ui_audio_off", "讲解关"},
      {"ui_back", "返回"},
      {"ui_quit", "退出"},
      {"ui_model", "模型"},
      {"ui_abstract", "简介"},
      {"ui_panorama", "全景"},
      {"ui_maximize", "全屏"},
      {"ui_close", "关闭"},
      {"ui_agree", "同意"},
      {"ui_decline", "暂不使用"},
      {"ui_privacy", "协议及政策"},
      {"ui_retry", "重新检查"},
      {"ui_ask", "重新授权"},
  };
  auto it = faces.find(sprite);
  // Null for a sprite that is not listed: a press then falls back on the element's label, and a
  // change of face goes unsaid.
  return it == faces.end() ? nullptr : it->second;
}

// Expects a name as SequenceOf leaves it, with the frame number gone and the underscore kept. Null
// for other sequences makes SayElements use the plain sentence or say nothing.
const char* SequenceWords(const std::string& sequence) {
  if (sequence == "wawa_huishou_") return "waves";
  if (sequence == "wawa_jieshuo_") return "talks";
  return nullptr;
}

// These three count alike as "in view", so a step from one to another is no news in Words. Other
// statuses, an empty one included, count as not in view.
bool Found(const std::string& status) {
  return status == "Detected" || status == "Tracked" || status == "ExtendedTracked";
}

}  // namespace

std::function<bool(const engine::TraceEvent&)> NoticeableEvents() {
  // The filter remembers the last sequence of each object, so its answers depend on the events it
  // was asked about before, in their order. The map sits behind a shared_ptr because a
  // std::function may be copied, and the copies then share one memory.
  auto sequences = std::make_shared<std::map<std::string, std::string>>();
  return [sequences](const engine::TraceEvent& e) {
    const std::string& k = e.kind;
    if (k == engine::kinds::kObjectActive)
      return ElementAt(e.Get("object")) != nullptr || EndsWith(e.Get("object"), "_plane");
    if (k == engine::kinds::kUiImage) {
      if (!ElementAt(e.Get("object"))) return false;
      if (!e.Has("sprite")) return true;
      // The frames of an animation are one picture going on, until another sequence begins.
      std::string& last = (*sequences)[e.Get("object")];
      const std::string sequence = SequenceOf(e.Get("sprite"));
      // "wawa_jieshuo_2" followed by "wawa_jieshuo_3" leaves the sequence "wawa_jieshuo_" as it
      // was, so the second is turned down. A sprite without a frame number equals its own sequence
      // and passes each time, even when it repeats.
      const bool changed = sequence != last || sequence == e.Get("sprite");
      last = sequence;
      return changed;
    }
    // Kinds that pass whatever their fields say; a kind neither tested above nor listed here is
    // turned down.
    static const std::set<std::string> kNoticed = {engine::kinds::kNote,
                                                   engine::kinds::kSceneLoad,
                                                   engine::kinds::kTrackerStatus,
                                                   engine::kinds::kWebViewShow,
                                                   engine::kinds::kWebViewHide,
                                                   engine::kinds::kWebViewDestroy,
                                                   engine::kinds::kWebViewNavigate,
                                                   guide::kinds::kCameraFly,
                                                   guide::kinds::kCameraArrive,
                                                   guide::kinds::kCameraReset,
                                                   engine::kinds::kUiPress,
                                                   engine::kinds::kUiToggle,
                                                   engine::kinds::kGuiPress,
                                                   engine::kinds::kGestureTap,
                                                   engine::kinds::kInputBackKey,
                                                   engine::kinds::kUiText,
                                                   engine::kinds::kAppQuit};
    return kNoticed.count(k) > 0;
  };
}

// The held lines of one frame and two pictures of the screen. Events write to `now`, `sprite` and
// `sequence`; SayElements compares these with their printed counterparts and then copies them
// over. The engine is held by reference and `out` is not closed here, so both have to outlive the
// timeline.
struct Timeline::State {
  engine::Engine& engine;
  std::FILE* out;
  bool verbose;

  // The frame whose lines are held, its time, and its lines: words first, then the details.
  uint64_t frame = UINT64_MAX;
  double time = 0;
  std::vector<std::string> words, details;

  // Whether each element of the scene is shown: as last printed, and now.
  struct Look {
    bool active = false;
    bool enabled = true;
    // Either flag alone hides an element: its object may be inactive, or its image disabled. An
    // element without an image keeps `enabled` at true.
    bool Shown() const { return active && enabled; }
  };
  std::map<std::string, Look> printed, now;
  std::map<std::string, std::string> sprite, printedSprite;  // by object path
  std::map<std::string, std::string> sequence, printedSequence;
  std::set<std::string> found;  // targets whose print is in view
  // Set by the first camera reset that is said and cleared by Print, so several resets in one
  // frame give one sentence.
  bool cameraReset = false;
  // A scene loaded in this frame: its elements are looked at once its first frame has run
  // (its components' starts hide what they hide), from this frame count on.
  uint64_t lookAfter = UINT64_MAX;

  State(engine::Engine& e, std::FILE* o, bool v) : engine(e), out(o), verbose(v) {}

  // A key without an entry is shown as it is, so a sentence still names something.
  std::string NameOf(const std::string& key) const {
    const std::string* name = guide::API::LoadModel_NameDic().Find(key);
    return name ? *name : key;
  }

  // The spot whose tour page is `url`, or "".
  std::string SpotOfPage(std::string url) const {
    // Cuts the address at its query or fragment, whichever comes first, so that a page opened with
    // parameters still equals the plain address that PageAddress gives for its key.
    if (const size_t q = url.find_first_of("?#"); q != std::string::npos) url.resize(q);
    for (const auto& [key, name] : guide::API::LoadModel_NameDic().Entries()) {
      if (guide::UIControl::PageAddress(key) == url) return name;
    }
    return "";
  }

  void Say(std::string line) { words.push_back(std::move(line)); }

  // The elements that a frame showed or hid, as words.
  void SayElements() {
    // Buttons are gathered here and said together after the loop; panels and pictures speak at
    // once. The comparison is between states, not events, so an element hidden and shown again
    // within one frame gives no sentence.
    std::vector<std::string> appear, go;
    for (const Element& el : kElements) {
      // An element not printed before counts as hidden, so that it is news if it is shown now.
      const Look before = printed.count(el.path) ? printed[el.path] : Look{false, true};
      auto it = now.find(el.path);
      // Neither found in the scene nor touched by an event: there is nothing to compare.
      if (it == now.end()) continue;
      const bool shown = it->second.Shown();
      const std::string path = el.path;
      if (shown != before.Shown()) {
        if (el.button) {
          (shown ? appear : go).push_back(el.shown);
        } else if (shown && path == "Canvas/Picture/ModelImage" && EndsWith(sprite[path], "_image")) {
          // Cuts the six characters of "_image" to get the key of the spot: "tower_image" gives
          // "tower". The EndsWith test in the condition is what makes the subtraction safe from
          // wrapping.
          const std::string& s = sprite[path];
          Say("the picture of " + NameOf(s.substr(0, s.size() - 6)) + " shows");
          printedSprite[path] = s;
        } else if (shown && path == "Canvas/Wawa" && SequenceWords(sequence[path])) {
          Say(std::string(el.shown) + " and " + SequenceWords(sequence[path]));
          printedSequence[path] = sequence[path];
        } else {
          Say(shown ? el.shown : el.hidden);
        }
      } else if (shown) {
        // A change of what a shown element shows.
        if (el.button && sprite[path] != printedSprite[path] && FaceLabel(sprite[path])) {
          Say(std::string("the ") + el.shown + " button now reads " + FaceLabel(sprite[path]));
        } else if (path == "Canvas/Picture/ModelImage" && sprite[path] != printedSprite[path] &&
                   EndsWith(sprite[path], "_image")) {
          const std::string& s = sprite[path];
          Say("the picture of " + NameOf(s.substr(0, s.size() - 6)) + " shows");
        } else if (path == "Canvas/Wawa" && sequence[path] != printedSequence[path] && SequenceWords(sequence[path])) {
          Say(std::string("the guide character ") + SequenceWords(sequence[path]));
        }
      }
      // Recorded after the comparisons above, and for hidden elements too, so that the next call
      // reports just what changes from here on.
      printed[path] = it->second;
      printedSprite[path] = sprite[path];
      printedSequence[path] = sequence[path];
    }
    // "the buttons 全景, 简介 appear; the button 退出 goes"
    auto say = [](const std::vector<std::string>& labels, const char* one, const char* many) {
      std::string s = labels.size() == 1 ? "the button " : "the buttons ";
      for (size_t i = 0; i < labels.size(); ++i) s += (i ? ", " : "") + labels[i];
      return s + (labels.size() == 1 ? one : many);
    };
    std::string line;
    if (!appear.empty()) line = say(appear, " appears", " appear");
    // Both halves share one line, with "; " between them if buttons came and went in the same
    // frame.
    if (!go.empty()) line += (line.empty() ? "" : "; ") + say(go, " goes", " go");
    if (!line.empty()) Say(line);
  }

  // The elements of a newly loaded scene, all as news.
  void LookAtScene() {
    // Leaves `printed` empty while `now` is filled, so that the SayElements that follows in Print
    // reports each shown element as newly appeared. Targets in view are forgotten as well, so a
    // print found in the new scene is announced again.
    printed.clear();
    now.clear();
    sprite.clear();
    printedSprite.clear();
    sequence.clear();
    printedSequence.clear();
    found.clear();
    for (const Element& el : kElements) {
      const engine::SceneObject* o = engine.FindAny(el.path);
      // Elements that this scene does not have stay out of `now`, and SayElements passes over
      // them.
      if (!o) continue;
      // The state in the hierarchy, so an active object under an inactive parent counts as hidden.
      Look look{o->ActiveInHierarchy(), true};
      if (const auto* image = o->GetComponent<engine::UIImage>()) {
        look.enabled = image->Enabled();
        if (image->sprite) sprite[el.path] = printedSprite[el.path] = image->sprite->name;
        sequence[el.path] = printedSequence[el.path] = SequenceOf(sprite[el.path]);
      }
      now[el.path] = look;
    }
  }

  // Prints the held lines; at the end of a frame (`frameEnd`) a newly loaded scene is looked at.
  void Print(bool frameEnd = false) {
    // With a frame count of 10 at the load, `lookAfter` is 11, and the look waits for the first
    // frame end at which the count has reached 11. It is cleared first, so that a scene is looked
    // at once.
    if (frameEnd && lookAfter != UINT64_MAX && engine.FrameCount() >= lookAfter) {
      lookAfter = UINT64_MAX;
      // A frame without events holds no number or time yet. Without these the test below would
      // return and the new scene's elements would wait for a later event.
      if (frame == UINT64_MAX) frame = engine.FrameCount(), time = engine.Time();
      LookAtScene();
    }
    // UINT64_MAX stands for "no frame held": there are no lines and no time to print them under.
    if (frame == UINT64_MAX) return;
    // Has to come before the loops, as it adds its sentences to `words`. They therefore follow
    // what the events of the frame said directly.
    SayElements();
    cameraReset = false;
    // Words and details carry the same time; the details are set in and marked with a dot. A time
    // of 12.5 prints as "   12.50s".
    for (const auto& w : words) std::fprintf(out, "%8.2fs  %s\n", time, w.c_str());
    for (const auto& d : details) std::fprintf(out, "%8.2fs      . %s\n", time, d.c_str());
    words.clear();
    details.clear();
    std::fflush(out);
  }

  void OnEvent(const engine::TraceEvent& e) {
    // The first event of another frame closes the held one. Print comes before the new number and
    // time are taken, since it writes the old lines under the old time.
    if (e.frame != frame) {
      Print();
      frame = e.frame;
      time = e.time;
    }
    // What the words always say (the notes, what went wrong) is not said twice.
    const bool said = e.kind == engine::kinds::kNote || e.kind == kinds::kStepFailed ||
                      e.kind == engine::kinds::kSceneError || (e.kind == kinds::kExpect && e.Get("ok") != "true") ||
                      (e.kind == engine::kinds::kLog && e.Get(engine::keys::kLevel) == "error");
    // The terse lines are for verbose runs, and a kind that TimelineLine has no text for leaves no
    // empty line behind.
    if (verbose && !said) {
      if (std::string line = TimelineLine(e); !line.empty()) details.push_back(std::move(line));
    }
    Words(e);
  }

  // Either says a sentence at once or notes a new state for SayElements to compare when the frame
  // is printed. Kinds that match nothing here are passed over in silence; a verbose run may still
  // list them as details.
  void Words(const engine::TraceEvent& e) {
    const std::string& k = e.kind;
    if (k == engine::kinds::kNote) return Say("-- " + e.Get(engine::keys::kText));
    if (k == engine::kinds::kSceneLoad) {
      const std::string scene = e.Get("scene");
      // Changes made before the load belong to the old scene. Saying them now puts them above the
      // new scene's line and brings the printed state level, so that Print does not repeat them.
      SayElements();
      Say(scene == "Home"              ? "the home page"
          : scene == "Scene/main_2018" ? "the AR view: the camera's picture with the guide's controls over it"
                                       : "the scene " + scene);
      lookAfter = engine.FrameCount() + 1;
      return;
    }
    if (k == engine::kinds::kSceneError) return Say("ERROR: " + e.Get("error"));
    if (k == engine::kinds::kLog && e.Get(engine::keys::kLevel) == "error")
      return Say("ERROR: " + e.Get(engine::keys::kText));
    if (k == kinds::kStepFailed) return Say("FAILED: " + e.Get("step") + ": " + e.Get("error"));
    if (k == kinds::kExpect && e.Get("ok") != "true") return Say("NOT OK: " + e.Get("step") + ": " + e.Get("detail"));
    if (k == engine::kinds::kDownloadFailed)
      return Say("a download failed: " + e.Get(engine::keys::kUrl) + " (" + e.Get("error") + ")");
    if (k == engine::kinds::kAssetFailed) return Say("content could not be had: " + e.Get(engine::keys::kUrl));
    if (k == engine::kinds::kObjectActive || (k == engine::kinds::kUiImage && e.Has("enabled"))) {
      const std::string path = e.Get("object");
      if (!ElementAt(path)) return;
      // Sets one of the two flags and leaves the other as it was. Nothing is said yet, because a
      // later event of the same frame may undo the change.
      Look& look = now[path];
      (k == engine::kinds::kObjectActive ? look.active : look.enabled) =
          e.Get(k == engine::kinds::kObjectActive ? "active" : "enabled") == "true";
      return;
    }
    if (k == engine::kinds::kUiImage && e.Has("sprite")) {
      const std::string path = e.Get("object");
      if (!ElementAt(path)) return;
      sprite[path] = e.Get("sprite");
      // Kept up to date along with the sprite: SayElements judges the guide character by its
      // sequence and the other elements by the sprite itself.
      sequence[path] = SequenceOf(sprite[path]);
      return;
    }
    if (k == engine::kinds::kUiText && Last(e.Get("object")) == "ModelName" && !e.Get(engine::keys::kText).empty()) {
      return Say("the spot's name reads " + e.Get(engine::keys::kText));
    }
    if (k == engine::kinds::kPermissionRequest) {
      return Say(std::string("a dialog asks for the camera; the user ") +
                 (e.Get("answer") == "granted" ? "allows it" : "refuses"));
    }
    if (k == engine::kinds::kTrackerStart) return Say("the camera's picture comes on");
    if (k == engine::kinds::kTrackerStop) return Say("the camera goes off");
    if (k == engine::kinds::kTrackerStatus) {
      const std::string target = e.Get(engine::keys::kTarget);
      // Speaks at the edges alone. For the statuses Detected, Tracked and then one that Found
      // turns down, the first says "finds", the second nothing and the third "is lost".
      const bool was = found.count(target) > 0, is = Found(e.Get(engine::keys::kStatus));
      if (is && !was) Say("the camera finds the print of " + NameOf(target));
      if (was && !is) Say("the print of " + NameOf(target) + " is lost");
      if (is) found.insert(target);
      if (!is) found.erase(target);
      return;
    }
    if (k == engine::kinds::kGestureTap) {
      const std::string selection = e.Get("selection");
      if (EndsWith(selection, "_plane")) {
        // The object's name without the six characters of "_plane" is the key: a selection ending
        // in "/tower_plane" gives "tower".
        const std::string key = Last(selection);
        return Say("a tap on the plane of " + NameOf(key.substr(0, key.size() - 6)));
      }
      return;  // a tap on a control reads as its press
    }
    if (k == engine::kinds::kUiPress) {
      // The button by what its face says.
      const engine::SceneObject* o = engine.FindAny(e.Get("control"));
      const auto* image = o ? o->GetComponent<engine::UIImage>() : nullptr;
      const char* face = image && image->sprite ? FaceLabel(image->sprite->name) : nullptr;
      const Element* el = ElementAt(e.Get("control"));
      // The face's words come first, then the text in the table, then the last part of the path,
      // so a press on an unlisted control is still named.
      return Say("a press on " + (face ? std::string(face) : el ? std::string(el->shown) : Last(e.Get("control"))));
    }
    if (k == engine::kinds::kUiToggle) {
      return Say("the list's entry " + NameOf(Last(e.Get("control"))) +
                 (e.Get("on") == "true" ? " is switched on" : " is switched off"));
    }
    if (k == engine::kinds::kGuiPress) return Say("a press on [" + e.Get("label") + "]");
    if (k == engine::kinds::kGestureDrag &&
        (e.Get(engine::keys::kPhase) == "Started" || e.Get(engine::keys::kPhase) == "started")) {
      return Say("a drag across the screen");
    }
    if (k == engine::kinds::kInputBackKey && e.Get(engine::keys::kPhase) == "down") return Say("the back key");
    if (k == engine::kinds::kWebViewShow) {
      std::string url;
      // The address is read from the web views themselves; with several visible, the last one
      // found counts.
      for (const engine::WebView* v : engine.FindComponents<engine::WebView>()) {
        if (v->Visible()) url = v->Url();
      }
      const std::string spot = SpotOfPage(url);
      return Say(spot.empty() ? "a web page shows: " + url : "the panorama of " + spot + " shows in the web view");
    }
    if (k == engine::kinds::kWebViewHide) return Say("the web page hides");
    if (k == engine::kinds::kWebViewDestroy) return Say("the web page closes");
    if (k == engine::kinds::kWebViewNavigate) return Say("the page goes on to " + e.Get(engine::keys::kUrl));
    if (k == engine::kinds::kWebViewBackKey) return Say("the back key inside the page");
    if (k == engine::kinds::kWebViewMessage) return Say("the page asks the app to " + e.Get("path"));
    if (k == engine::kinds::kWebViewRefused) return Say("the web view refuses " + e.Get(engine::keys::kUrl));
    if (k == engine::kinds::kAudioPlay) {
      const std::string clip = e.Get("clip"), source = Last(e.Get("source"));
      // These two clips are told by name whatever source plays them, so they are tested before the
      // source.
      if (clip == "click") return Say("a click");
      if (clip == "ambient") return Say("the ambient sound plays");
      if (source == "NarrationAudio") {
        char length[32];
        // Rounds the length to one decimal: "12.345" reads "12.3 s". A text that is not a number
        // counts as 0.
        std::snprintf(length, sizeof length, "%.1f", std::atof(e.Get("length").c_str()));
        return Say("the narration of " + NameOf(clip) + " plays (" + length + " s)");
      }
      return Say("the sound " + clip + " plays");
    }
    if (k == engine::kinds::kAudioStop) {
      if (Last(e.Get("source")) == "NarrationAudio") {
        // "cut" tells a narration that was broken off from one that ran to its end, and both are
        // said.
        return Say(e.Get("cut") == "true" ? "the narration stops" : "the narration ends");
      }
      // Other sounds are mentioned only when cut off, and the ambient sound not even then.
      if (e.Get("cut") == "true" && e.Get("clip") != "ambient") return Say("the sound " + e.Get("clip") + " stops");
      return;
    }
    if (k == guide::kinds::kCameraFly) return Say("the camera flies to the model of " + NameOf(e.Get("model")));
    if (k == guide::kinds::kCameraArrive) return Say("the camera has arrived: the model fills the view");
    // A further reset in the same frame fails this test and says nothing.
    if (k == guide::kinds::kCameraReset && !cameraReset) {
      cameraReset = true;
      return Say("the camera goes back to the AR view");
    }
    if (k == engine::kinds::kAppQuit) return Say("the app quits");
  }
};

// Both callbacks hold a bare pointer to the State, so `state_` has to be initialised before
// `events_` and `frames_`, and has to live as long as the engine can call them.
Timeline::Timeline(engine::Engine& engine, std::FILE* out, bool verbose)
    : state_(std::make_unique<State>(engine, out, verbose)),
      events_(engine.GetTrace().AddSink([s = state_.get()](const engine::TraceEvent& e) { s->OnEvent(e); })),
      // A frame's words are printed at its end, so that they come out as the run goes.
      frames_(engine.AddFrameHook(engine::FrameStage::EndOfFrame, [s = state_.get()] {
        // `true` marks this as a frame end, the one place where a newly loaded scene may be looked
        // at. Letting go of the frame number afterwards makes the next event open a frame of its
        // own.
        s->Print(true);
        s->frame = UINT64_MAX;
      })) {}

// Writes what is still held before the members go, so `out` must still be open at this point.
Timeline::~Timeline() { Flush(); }

void Timeline::Flush() {
  // Prints the held lines without waiting for the end of the frame. A scene that still waits for
  // its first look is left waiting, as this call does not count as a frame end.
  state_->Print();
  state_->frame = UINT64_MAX;
}

}  // namespace guide_program
