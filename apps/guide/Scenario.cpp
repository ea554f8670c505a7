/*
 * Turns a scenario's JSON into a checked Scenario, stopping at the first mistake with an error
 * that names the source and the place. Parse reads the top-level keys first and the timeline
 * second, because the steps depend on whether a camera was given. Each step's action is looked up
 * in the Actions() table, its keys are compared with that row, and CheckArgs then tests the
 * values. A running cursor turns "at", "after" and the lengths of waits into absolute times that
 * never decrease. ScenarioRunner relies on these checks and reads the arguments without repeating
 * them.
 */
#include "Scenario.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <optional>

namespace guide_program {

using engine::Error;
using engine::Value;

// The order here is also the order in which CheckArgs lists the names in its error message. The
// pointers are to string literals, so copies of the list stay valid for the whole run.
const std::vector<const char*>& Selectors() {
  static const std::vector<const char*> selectors = {"api",   "object",  "label",     "image",
                                                     "audio", "webview", "component", "debug"};
  return selectors;
}

// Built once, on the first call. In each row the first list holds the keys that must be there and
// the second those that may be; Parse refuses a key found in neither. A new action needs its row
// here, its value checks in CheckArgs and its case in ScenarioRunner::Apply.
const std::vector<ActionSpec>& Actions() {
  static const std::vector<ActionSpec> actions = [] {
    // "expect" takes the selectors of "dump" plus the checks below, so a selector added to
    // Selectors() is accepted by both actions.
    std::vector<const char*> expect = Selectors();
    for (const char* check : {"equals", "active", "text", "sprite", "enabled", "playing", "clip", "url", "open",
                              "position", "localPosition", "rect", "tolerance", "fields", "shown"}) {
      expect.push_back(check);
    }
    return std::vector<ActionSpec>{
        {Action::Wait, "wait", {"seconds"}, {}},
        {Action::Note, "note", {"text"}, {}},
        {Action::Target, "target", {"name", "status"}, {"position", "rotation", "scale", "tremble"}},
        {Action::Tap, "tap", {}, {"object", "screen", "finger"}},
        {Action::Drag, "drag", {"from", "to"}, {"seconds", "finger"}},
        {Action::Press, "press", {"control"}, {}},
        {Action::Toggle, "toggle", {"control"}, {"on"}},
        {Action::BackKey, "backKey", {}, {}},
        {Action::WebviewBack, "webviewBack", {}, {}},
        {Action::PageMessage, "pageMessage", {"url"}, {}},
        {Action::Pointer, "pointer", {}, {"button", "down", "up", "position", "move", "scroll"}},
        {Action::Gui, "gui", {"label"}, {}},
        {Action::Permissions, "permissions", {"answers"}, {}},
        {Action::Dump, "dump", {}, Selectors()},
        {Action::Expect, "expect", {}, expect},
    };
  }();
  return actions;
}

// The reference points into the static table and stays valid. An action without a row stops at the
// assert; where asserts are compiled out, the first row, "wait", is returned instead.
const ActionSpec& SpecOf(Action action) {
  for (const auto& a : Actions()) {
    if (a.action == action) return a;
  }
  assert(false && "every action has its row in the table");
  return Actions().front();
}

namespace {

// Holds the source by reference, so a Place must not outlive the string it was made from. The
// place itself is a copy, which lets Parse extend it once a step's action is known.
struct Place {
  const std::string& source;
  std::string where;
  Error Fail(const std::string& message) const { return Error{source + ": " + where + ": " + message}; }
};

// Accepts null, so the result of Find can be passed straight in: an absent key counts as not a
// number.
bool IsNumber(const Value* v) { return v && v->IsNumber(); }

// A whole number from `lo` to `hi`: what may be converted to an integer without a surprise.
bool IsWhole(const Value& v, double lo, double hi) {
  // A fraction fails the last test: 2.5 is not equal to its floor, 2. The range test matters as
  // much, because converting a double that does not fit the integer type is undefined.
  return v.IsNumber() && v.AsNumber() >= lo && v.AsNumber() <= hi && v.AsNumber() == std::floor(v.AsNumber());
}

// The largest screen side a scenario may ask for, in pixels.
constexpr double kMaxScreenSide = 16384;
// Fingers a scenario may name: a phone reports ten.
constexpr double kMaxFinger = 9;

// Null means that no action has this name. Otherwise the pointer is into the static table, so the
// caller may keep it.
const ActionSpec* FindAction(const std::string& name) {
  for (const auto& a : Actions()) {
    if (name == a.name) return &a;
  }
  return nullptr;
}

// One side of the comparison is a std::string, so the characters are compared and not the
// pointers.
bool Has(const std::vector<const char*>& keys, const std::string& key) {
  return std::any_of(keys.begin(), keys.end(), [&](const char* k) { return key == k; });
}

// The size is tested before the elements are read, so a short array is refused and not indexed
// past its end.
bool IsPoint(const Value& v) {
  return v.IsArray() && v.Size() == 2 && v.AsArray()[0].IsNumber() && v.AsArray()[1].IsNumber();
}
bool IsVector3(const Value& v) {
  return v.IsArray() && v.Size() == 3 &&
         std::all_of(v.AsArray().begin(), v.AsArray().end(), [](const Value& e) { return e.IsNumber(); });
}

// Checks what each action needs beyond the presence of its keys.
std::optional<std::string> CheckArgs(Action action, const Value& step) {
  // False both for an absent key and for a value of another type, so one message covers the two
  // cases.
  auto str = [&](const char* k) {
    const Value* v = step.Find(k);
    return v && v->IsString();
  };
  if (action == Action::Wait && !(IsNumber(step.Find("seconds")) && step.Find("seconds")->AsNumber() >= 0)) {
    return "\"seconds\" must be a number of seconds, 0 or more";
  }
  if (action == Action::Note && !str("text")) return "\"text\" must be a string";
  if (action == Action::Target) {
    if (!str("name")) return "\"name\" must be the target's name";
    static const char* statuses[] = {"none", "limited", "detected", "tracked", "extended"};
    // No null test is needed, because Parse has made sure of the required keys before it calls
    // CheckArgs. The same holds for "from", "to" and "answers" below.
    const Value* s = step.Find("status");
    if (!s->IsString() ||
        std::none_of(std::begin(statuses), std::end(statuses), [&](const char* x) { return s->AsString() == x; })) {
      return "\"status\" must be one of none, limited, detected, tracked, extended";
    }
    // Optional keys are tested only when present; an absent one leaves the runner's default in
    // place.
    for (const char* k : {"position", "rotation", "scale"}) {
      if (const Value* v = step.Find(k); v && !IsVector3(*v)) return std::string("\"") + k + "\" must be [x, y, z]";
    }
    if (const Value* v = step.Find("tremble"); v && !(v->IsNumber() && v->AsNumber() >= 0)) {
      return "\"tremble\" must be a distance, 0 or more";
    }
  }
  if (action == Action::Tap || action == Action::Drag) {
    if (const Value* v = step.Find("finger"); v && !IsWhole(*v, 0, kMaxFinger)) {
      return "\"finger\" must be a finger number from 0 to 9";
    }
  }
  if (action == Action::Tap) {
    // Equal flags mean that both forms were given or neither was. A tap with "object": "Door" and
    // "screen": [10, 20] gives true and true and is refused, and so is a tap with no keys at all.
    const bool object = str("object"), screen = step.Find("screen") && IsPoint(*step.Find("screen"));
    if (object == screen) return "a tap names either an \"object\" or a \"screen\" point [x, y]";
  }
  if (action == Action::Drag) {
    for (const char* k : {"from", "to"}) {
      // The object form must have "object" as its sole key, so a misspelt or extra key inside it
      // is reported and not ignored.
      const Value* v = step.Find(k);
      if (!IsPoint(*v) && !(v->IsObject() && v->Find("object") && v->Find("object")->IsString() && v->Size() == 1)) {
        return std::string("\"") + k + "\" must be a screen point [x, y] or {\"object\": name}";
      }
    }
    if (const Value* v = step.Find("seconds"); v && !(v->IsNumber() && v->AsNumber() > 0))
      return "\"seconds\" must be above 0";
  }
  if ((action == Action::Press || action == Action::Toggle) && !str("control"))
    return "\"control\" must be the control's path";
  if (action == Action::Toggle) {
    if (const Value* v = step.Find("on"); v && !v->IsBool()) return "\"on\" must be true or false";
  }
  if (action == Action::PageMessage && !str("url")) return "\"url\" must be a string";
  if (action == Action::Gui && !str("label")) return "\"label\" must be the button's label";
  if (action == Action::Pointer) {
    if (const Value* v = step.Find("button"); v && !IsWhole(*v, 0, 2)) {
      return "\"button\" must be 0, 1 or 2";
    }
    for (const char* k : {"position", "move"}) {
      if (const Value* v = step.Find(k); v && !IsPoint(*v)) return std::string("\"") + k + "\" must be [x, y]";
    }
    if (const Value* v = step.Find("scroll"); v && !v->IsNumber()) return "\"scroll\" must be a number";
    // The runner looks only at whether "down" or "up" is present, so "down": false would press the
    // button. Allowing nothing but true rules that out.
    for (const char* k : {"down", "up"}) {
      if (const Value* v = step.Find(k); v && !(v->IsBool() && v->AsBool()))
        return std::string("\"") + k + "\" must be true";
    }
    // The button defaults to the primary one: "up": true alone releases it.
    if (!step.Find("down") && !step.Find("up") && !step.Find("move") && !step.Find("position") && !step.Find("scroll"))
      return "a pointer step needs \"down\", \"up\", \"position\", \"move\" or \"scroll\"";
  }
  // Only the outer shape is checked here. The answers inside are read by
  // ScenarioRunner::ApplyPermissions when the step is carried out.
  if (action == Action::Permissions && !step.Find("answers")->IsObject()) return "\"answers\" must be an object";
  if (action == Action::Dump || action == Action::Expect) {
    // The loop counts the selectors present and, in the same pass, builds the list of names for
    // the message. None and two are both refused, since a dump or an expectation reads a single
    // thing.
    int selectors = 0;
    std::string names;
    for (const char* k : Selectors()) {
      selectors += step.Find(k) ? 1 : 0;
      names += std::string(names.empty() ? "" : ", ") + "\"" + k + "\"";
    }
    if (selectors != 1) return "name exactly one of " + names;
    if (const Value* c = step.Find("component")) {
      const Value* o = c->Find("object");
      const Value* t = c->Find("type");
      if (!c->IsObject() || c->Size() != 2 || !o || !o->IsString() || !t || !t->IsString())
        return "\"component\" must be {\"object\": path, \"type\": the component's type}";
    }
    for (const char* k : {"webview", "debug"}) {
      if (const Value* v = step.Find(k); v && !(v->IsBool() && v->AsBool()))
        return std::string("\"") + k + "\" must be true";
    }
    // The second test ties "fields" to "component": with any other selector there would be no
    // component to read the fields from.
    if (const Value* f = step.Find("fields"); f && (!f->IsObject() || !step.Find("component")))
      return "\"fields\" is an object of a component's fields, with \"component\"";
    if (const Value* r = step.Find("rect");
        r && !(r->IsArray() && r->Size() == 4 &&
               std::all_of(r->AsArray().begin(), r->AsArray().end(), [](const Value& e) { return e.IsNumber(); })))
      return "\"rect\" must be [x, y, width, height]";
    if (const Value* t = step.Find("tolerance"); t && !(t->IsNumber() && t->AsNumber() >= 0))
      return "\"tolerance\" must be a distance, 0 or more";
  }
  return std::nullopt;
}

}  // namespace

// Returns either the complete scenario or the first error, never a partly read one. Apart from
// "timeline", a key may be left out, and the member then keeps the default it has in Scenario.
engine::Result<Scenario> Scenario::Parse(const Value& doc, const std::string& source) {
  Scenario sc;
  sc.source = source;
  Place top{source, "top level"};
  if (!doc.IsObject()) return top.Fail("a scenario is a JSON object");
  // Keys are taken in whatever order the object gives them, so no branch may rely on another key
  // having been read. An unknown key is an error; otherwise a misspelt option would quietly leave
  // its default in force.
  for (const auto& [key, v] : doc.AsObject()) {
    Place p{source, "\"" + key + "\""};
    if (key == "format") {
      if (!v.IsString() || v.AsString() != "guide-scenario") return p.Fail("must be \"guide-scenario\"");
    } else if (key == "version") {
      if (!v.IsNumber() || v.AsNumber() != 1) return p.Fail("unsupported version (this program reads 1)");
    } else if (key == "name" || key == "comment") {
      if (!v.IsString()) return p.Fail("must be a string");
      if (key == "name") sc.name = v.AsString();
    } else if (key == "start") {
      if (!v.IsString()) return p.Fail("must be a scene name");
      sc.start = v.AsString();
    } else if (key == "frameStep") {
      // Zero has to be refused because the runner divides a drag's seconds by this value to get
      // its number of frames.
      if (!v.IsNumber() || v.AsNumber() <= 0 || v.AsNumber() > 1)
        return p.Fail("must be seconds per frame, above 0 and at most 1");
      sc.frameStep = static_cast<float>(v.AsNumber());
    } else if (key == "screen") {
      // IsPoint comes first so that both elements are known to exist before IsWhole looks at them.
      if (!IsPoint(v) || !IsWhole(v.AsArray()[0], 1, kMaxScreenSide) || !IsWhole(v.AsArray()[1], 1, kMaxScreenSide))
        return p.Fail("must be [width, height], whole pixels from 1 to 16384");
      sc.screenWidth = static_cast<int>(v.AsArray()[0].AsNumber());
      sc.screenHeight = static_cast<int>(v.AsArray()[1].AsNumber());
    } else if (key == "preferences") {
      if (!v.IsObject()) return p.Fail("must be an object of keys");
      // ScenarioRunner::Run stores each preference as a string, an integer or a float, so no other
      // type of value can be carried over.
      for (const auto& [k, pv] : v.AsObject()) {
        if (!pv.IsNumber() && !pv.IsString())
          return Place{source, "\"preferences\" \"" + k + "\""}.Fail("must be a number or a string");
      }
      sc.preferences = v;
    } else if (key == "permissions") {
      if (!v.IsObject()) return p.Fail("must be an object: permission to answers");
      sc.permissions = v;
    } else if (key == "assets") {
      // rfind with position 0 can match only at the very start, which makes it a prefix test.
      if (!v.IsString() || (v.AsString() != "embedded" && v.AsString() != "none" &&
                            v.AsString().rfind("http://", 0) != 0 && v.AsString().rfind("https://", 0) != 0)) {
        return p.Fail("must be \"embedded\", \"none\" or an http(s) URL of an asset server");
      }
      sc.assets = v.AsString();
    } else if (key == "debug") {
      if (!v.IsBool()) return p.Fail("must be true or false");
      sc.debug = v.AsBool();
    } else if (key == "seed") {
      // The upper limit is the largest value of uint32_t, so the conversion below cannot overflow.
      if (!IsWhole(v, 0, 4294967295.0)) return p.Fail("must be a whole number from 0 to 4294967295");
      sc.seed = static_cast<uint32_t>(v.AsNumber());
    } else if (key == "end") {
      const Value* after = v.Find("after");
      if (!v.IsObject() || v.Size() != 1 || !IsNumber(after) || after->AsNumber() < 0)
        return p.Fail("must be {\"after\": seconds}");
      sc.endAfter = after->AsNumber();
    } else if (key == "camera") {
      if (!v.IsObject()) return p.Fail("must be {\"footage\": path, \"calibration\": path, \"fieldOfView\": degrees}");
      for (const auto& [k, cv] : v.AsObject()) {
        Place c{source, "\"camera\" \"" + k + "\""};
        // Both paths share one check; the conditional expression then picks the member that is
        // assigned.
        if (k == "footage" || k == "calibration") {
          if (!cv.IsString() || cv.AsString().empty()) return c.Fail("must be a path");
          (k == "footage" ? sc.cameraFootage : sc.cameraCalibration) = cv.AsString();
        } else if (k == "fieldOfView") {
          if (!cv.IsNumber() || cv.AsNumber() <= 1 || cv.AsNumber() >= 179)
            return c.Fail("must be degrees between 1 and 179");
          sc.cameraFieldOfView = cv.AsNumber();
        } else {
          return c.Fail("unknown key");
        }
      }
      // Tested after the loop, when all the camera's keys have been read: "fieldOfView" alone is
      // refused wherever it stands in the object.
      if (sc.cameraFootage.empty())
        return p.Fail("needs \"footage\": a video file, a folder of pictures or /dev/videoN");
    } else if (key == "timeline") {
      // Only the type is checked here. The steps are read after this loop, since "camera" may come
      // later in the file and decides whether "target" steps are allowed.
      if (!v.IsArray()) return p.Fail("must be an array of steps");
    } else {
      return p.Fail("unknown key");
    }
  }
  const Value* timeline = doc.Find("timeline");
  if (!timeline) return top.Fail("a scenario needs a \"timeline\"");
  // The earliest time the next step may have, in seconds: the time of the step before it, plus its
  // length if that was a wait.
  double cursor = 0;
  for (size_t i = 0; i < timeline->Size(); ++i) {
    const Value& step = timeline->AsArray()[i];
    Place p{source, "timeline[" + std::to_string(i) + "]"};
    if (!step.IsObject()) return p.Fail("a step is an object");
    const Value* doWhat = step.Find("do");
    if (!doWhat || !doWhat->IsString()) return p.Fail("a step needs \"do\": the action");
    const ActionSpec* known = FindAction(doWhat->AsString());
    if (!known) return p.Fail("unknown action \"" + doWhat->AsString() + "\"");
    p.where += " (" + doWhat->AsString() + ")";
    const Value* at = step.Find("at");
    const Value* after = step.Find("after");
    if (at && after) return p.Fail("give \"at\" or \"after\", not both");
    if (at && !(at->IsNumber() && at->AsNumber() >= 0)) return p.Fail("\"at\" must be seconds from the start");
    if (after && !(after->IsNumber() && after->AsNumber() >= 0)) return p.Fail("\"after\" must be seconds, 0 or more");
    // With neither key a step starts at the cursor. After a wait of 2 seconds at time 0 the cursor
    // is 2: a plain step gets 2, "after": 0.5 gets 2.5, and "at": 1 is refused below.
    double time = at ? at->AsNumber() : cursor + (after ? after->AsNumber() : 0);
    if (time < cursor) return p.Fail("\"at\" lies before the step before it");
    Value::Object args;
    for (const auto& [k, v] : step.AsObject()) {
      if (k == "do" || k == "at" || k == "after") continue;
      if (k == "comment") {
        // Text for people, on any step.
        if (!v.IsString()) return p.Fail("\"comment\" must be a string");
        continue;
      }
      if (!Has(known->required, k) && !Has(known->optional, k)) return p.Fail("unknown key \"" + k + "\"");
      args.emplace_back(k, v);
    }
    Value argValue(std::move(args));
    // Must come before CheckArgs, which dereferences several of the required keys without a test.
    for (const char* k : known->required) {
      if (!argValue.Find(k)) return p.Fail(std::string("needs \"") + k + "\"");
    }
    if (auto problem = CheckArgs(known->action, argValue)) return p.Fail(*problem);
    if (!sc.cameraFootage.empty() && known->action == Action::Target) {
      return p.Fail("with a \"camera\" the tracker sees for itself: \"target\" steps need the scripted tracker");
    }
    // Steps are added in order of time, which lets the runner walk them with a single index and
    // take the last one as the latest.
    sc.steps.push_back({time, known->action, std::move(argValue), p.where});
    cursor = time;
    // The arguments were moved into the stored step, so the seconds are read back from there and
    // not from argValue.
    if (sc.steps.back().action == Action::Wait) cursor += sc.steps.back().args.Find("seconds")->AsNumber();
  }
  return sc;
}

// The path serves as the source, so errors found in parsing name the file.
engine::Result<Scenario> Scenario::Load(const std::string& path) {
  auto doc = Value::ReadJsonFile(path);
  if (!doc) return Error{doc.error()};
  return Parse(*doc, path);
}

}  // namespace guide_program
