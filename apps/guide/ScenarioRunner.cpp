/*
 * Plays a scripted run frame by frame: Run sets up preferences, permissions and the start scene,
 * then at each frame boundary applies the steps whose time has come, runs the queued follow-ups
 * and steps the engine. What a step needs done in later frames, such as letting go of a key or
 * moving a finger, goes through After into later_, which RunDue empties by frame count. Once the
 * loop runs, failures do not stop it; they gather in failures_ and come back as Run's one error.
 */
#include "ScenarioRunner.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "StateDump.h"
#include "TraceKinds.h"
#include "core/API.h"
#include "platform/ar/ImageTarget.h"
#include "platform/device/WebView.h"
#include "platform/input/Input.h"
#include "platform/scene/Camera.h"
#include "platform/ui/Button.h"
#include "platform/ui/Canvas.h"
#include "platform/ui/Gui.h"
#include "platform/ui/LayoutRect.h"
#include "platform/ui/Toggle.h"

namespace guide_program {

using engine::TraceField;
using engine::Value;
using engine::Vector2;
using engine::Vector3;

namespace {

Vector2 Point(const Value& v) {
  return {static_cast<float>(v.AsArray()[0].AsNumber()), static_cast<float>(v.AsArray()[1].AsNumber())};
}
Vector3 Vec3(const Value& v) {
  return {static_cast<float>(v.AsArray()[0].AsNumber()), static_cast<float>(v.AsArray()[1].AsNumber()),
          static_cast<float>(v.AsArray()[2].AsNumber())};
}

engine::WebView* ShownWebView(engine::Engine& e) {
  auto* backend = dynamic_cast<engine::HeadlessWebViewBackend*>(e.Get<engine::WebViewBackend>());
  if (!backend) return nullptr;
  for (auto it = backend->Views().rbegin(); it != backend->Views().rend(); ++it) {
    if ((*it)->IsAlive()) return *it;
  }
  return nullptr;
}

// The object a step names: a path ("Canvas/Back") or a name anywhere, active first.
engine::SceneObject* Named(engine::Engine& e, const std::string& nameOrPath) {
  if (auto* o = e.Find(nameOrPath)) return o;
  return e.FindAny(nameOrPath);
}

}  // namespace

AppOptions HostOptionsFor(const Scenario& scenario) {
  AppOptions o;
  o.assets = scenario.assets;
  o.frameStep = scenario.frameStep;
  o.screenWidth = scenario.screenWidth;
  o.screenHeight = scenario.screenHeight;
  o.seed = scenario.seed;
  if (!scenario.cameraFootage.empty()) {
    o.camera = scenario.cameraFootage;
    o.cameraCalibration = scenario.cameraCalibration;
    o.cameraFieldOfView = scenario.cameraFieldOfView;
    o.cameraInContent = true;
  }
  return o;
}

// Both are kept as references: the host and the scenario must outlive the runner.
ScenarioRunner::ScenarioRunner(AppHost& host, const Scenario& scenario) : host_(host), scenario_(scenario) {}

// Records a failure without stopping the run: the count, a line for the error Run returns, and a
// trace event. The caller must leave the step itself afterwards.
void ScenarioRunner::Fail(const ScenarioStep& step, const std::string& why) {
  ++failedSteps_;
  failures_.push_back(scenario_.source + ": " + step.where + ": " + why);
  host_.E().GetTrace().Emit(kinds::kStepFailed, {TraceField("step", step.where), TraceField("error", why)});
}

// Counts from the engine's current frame: queued at frame 10 with frames = 1, fn runs in the first
// RunDue that sees frame 11 or later. Run calls RunDue before it steps the engine, so a press
// followed by After(1, release) is held for one engine step.
void ScenarioRunner::After(int frames, std::function<void()> fn) {
  later_.push_back({host_.E().FrameCount() + static_cast<uint64_t>(frames), std::move(fn)});
}

void ScenarioRunner::RunDue() {
  // Due actions may queue more; take the due ones out first.
  std::vector<Later> due;
  // Due and remaining actions both keep the order they were queued in. Calling fn inside this loop
  // could grow later_ and invalidate the iterator.
  for (auto it = later_.begin(); it != later_.end();) {
    if (it->frame <= host_.E().FrameCount()) {
      due.push_back(std::move(*it));
      it = later_.erase(it);
    } else {
      ++it;
    }
  }
  for (auto& d : due) d.fn();
}

// Stops at the first mistake, and answers handled before it stay applied. For the scenario's
// initial answers an error ends the run; for a timeline step it is one failed step.
engine::Status ScenarioRunner::ApplyPermissions(const Value& answers, const std::string& where) {
  for (const auto& [permission, given] : answers.AsObject()) {
    const std::string at = scenario_.source + ": " + where + " \"" + permission + "\"";
    if (!given.IsObject()) return engine::Error{at + ": must be {\"check\": [...], \"request\": [...]}"};
    for (const auto& [kind, list] : given.AsObject()) {
      if (kind != "check" && kind != "request" && kind != "granted")
        return engine::Error{at + ": unknown key \"" + kind + "\""};
      if (kind == "granted") {
        if (!list.IsBool()) return engine::Error{at + ": \"granted\" must be true or false"};
        host_.Permissions().SetGranted(permission, list.AsBool());
        continue;
      }
      std::vector<engine::PermissionAnswer> parsed;
      // A lone answer counts as a list of one: "denied" is read like ["denied"].
      const Value::Array items = list.IsArray() ? list.AsArray() : Value::Array{list};
      for (const auto& a : items) {
        engine::PermissionAnswer answer;
        if (!a.IsString() || !engine::ParsePermissionAnswer(a.AsString(), answer)) {
          return engine::Error{at + ": answers are \"granted\", \"denied\" or \"should-ask\""};
        }
        parsed.push_back(answer);
      }
      if (kind == "check") {
        host_.Permissions().SetCheckAnswers(permission, parsed);
      } else {
        host_.Permissions().SetUserAnswers(permission, parsed);
      }
    }
  }
  return engine::Status::Ok();
}

// Required keys are dereferenced without a test, so a step must already carry those its ActionSpec
// demands when it comes here; optional keys are tested first.
void ScenarioRunner::Apply(const ScenarioStep& step) {
  engine::Engine& e = host_.E();
  engine::Input& input = *e.Get<engine::Input>();
  const Value& a = step.args;
  e.GetTrace().Emit(kinds::kStep, {TraceField("step", step.where)});

  switch (step.action) {
    case Action::Wait:
      return;
    case Action::Note:
      e.GetTrace().Emit(engine::kinds::kNote, {TraceField(engine::keys::kText, a.Find("text")->AsString())});
      return;
    case Action::Target: {
      engine::TrackingScriptStep s;
      s.target = a.Find("name")->AsString();
      engine::ParseTrackingStatus(a.Find("status")->AsString(), s.status);
      if (const Value* v = a.Find("position")) s.position = Vec3(*v);
      if (const Value* v = a.Find("rotation")) s.eulerAngles = Vec3(*v);
      if (const Value* v = a.Find("tremble")) s.tremble = static_cast<float>(v->AsNumber());
      // The scale is set at once on the objects of the matching targets; the rest of the step goes
      // to the tracker as a script entry.
      if (const Value* v = a.Find("scale")) {
        for (auto* t : e.FindComponents<engine::ImageTarget>(true)) {
          if (t->trackerName == s.target) t->Object().SetLocalScale(Vec3(*v));
        }
      }
      host_.Tracker().ScriptFromNextFrame(s);
      return;
    }
    case Action::Tap:
    case Action::Drag:
      return Touch(step);
    case Action::Press:
    case Action::Toggle: {
      const std::string path = a.Find("control")->AsString();
      engine::SceneObject* o = Named(e, path);
      if (!o) return Fail(step, "no control at \"" + path + "\"");
      if (step.action == Action::Press) {
        auto* b = o->GetComponent<engine::Button>();
        if (!b) return Fail(step, "\"" + path + "\" has no Button");
        if (!b->IsActiveAndEnabled()) return Fail(step, "the button \"" + path + "\" is not shown");
        b->Press();
        return;
      }
      auto* t = o->GetComponent<engine::Toggle>();
      if (!t) return Fail(step, "\"" + path + "\" has no Toggle");
      if (!t->IsActiveAndEnabled()) return Fail(step, "the toggle \"" + path + "\" is not shown");
      if (const Value* on = a.Find("on")) {
        e.GetTrace().Emit(engine::kinds::kUiToggle,
                          {TraceField("control", o->Path()), TraceField::Bool("on", on->AsBool())});
        t->SetIsOn(on->AsBool());
      } else {
        t->Click();
      }
      return;
    }
    case Action::BackKey:
      input.PressBackKey();
      // Let go one frame later, so the engine steps once with the key down. The capture refers to
      // the engine's Input itself, not to the local name, so it stays good after Apply returns.
      After(1, [&input] { input.ReleaseBackKey(); });
      return;
    case Action::WebviewBack:
    case Action::PageMessage: {
      engine::WebView* view = ShownWebView(e);
      if (!view) return Fail(step, "no web view is open");
      if (step.action == Action::WebviewBack) {
        view->PressBackKey();
      } else {
        view->PageNavigate(a.Find("url")->AsString());
      }
      return;
    }
    case Action::Pointer: {
      if (const Value* v = a.Find("position")) input.MovePointer(Point(*v));
      if (const Value* v = a.Find("move")) input.MovePointer(Point(*v));
      const int button = a.Find("button") ? static_cast<int>(a.Find("button")->AsNumber()) : 0;
      if (a.Find("down")) input.PressButton(button);
      if (a.Find("up")) input.ReleaseButton(button);
      if (const Value* v = a.Find("scroll")) input.Scroll(static_cast<float>(v->AsNumber()));
      return;
    }
    case Action::Gui: {
      const std::string label = a.Find("label")->AsString();
      engine::Gui* gui = e.Get<engine::Gui>();
      for (const auto& item : gui->Drawn()) {
        if (item.kind != engine::Gui::Item::Kind::Button || item.text != label) continue;
        // GUI rectangles are measured from the top of the screen and the pointer from the bottom,
        // so y is flipped: on a screen 1080 high, a button at y = 100 with height 40 has its
        // centre 120 down, which is 960 up.
        const Vector2 centre{item.rect.x + item.rect.width / 2,
                             static_cast<float>(e.ScreenHeight()) - (item.rect.y + item.rect.height / 2)};
        input.MovePointer(centre);
        input.PressButton(0);
        After(1, [&input] { input.ReleaseButton(0); });
        return;
      }
      return Fail(step, "no GUI button labelled \"" + label + "\" is drawn");
    }
    case Action::Permissions:
      if (auto st = ApplyPermissions(*a.Find("answers"), step.where); !st) Fail(step, st.error());
      return;
    case Action::Dump:
      e.GetTrace().Emit(kinds::kDump, Dump(e, a));
      return;
    case Action::Expect: {
      // A failed expectation is counted apart from failed steps and does not go through Fail: its
      // event is kExpect with ok false, while its line still joins failures_ and so makes Run
      // return an error.
      const engine::Result<std::string> held = Expect(e, a);
      const std::string detail = held ? *held : held.error();
      e.GetTrace().Emit(kinds::kExpect, {TraceField("step", step.where), TraceField::Bool("ok", held.ok()),
                                         TraceField("detail", detail)});
      if (!held) {
        ++failedExpectations_;
        failures_.push_back(scenario_.source + ": " + step.where + ": " + detail);
      }
      return;
    }
  }
}

std::optional<Vector2> ScenarioRunner::ScreenPointOf(const ScenarioStep& step, const Value& where) {
  if (where.IsArray()) return Point(where);
  engine::Engine& e = host_.E();
  const std::string name = where.IsString() ? where.AsString() : where.Find("object")->AsString();
  engine::SceneObject* o = Named(e, name);
  if (!o || !o->ActiveInHierarchy()) {
    Fail(step, "no active object \"" + name + "\" to touch");
    return std::nullopt;
  }
  // A UI element: the middle of its laid-out rectangle, where a finger would touch it.
  if (auto* rect = o->GetComponent<engine::LayoutRect>(); rect && engine::Canvas::Of(*o)) {
    // A rectangle with x = 100, y = 200, width 300 and height 50 gives the point (250, 225).
    const engine::Rect r = rect->ScreenRect();
    return Vector2{r.x + r.width / 2, r.y + r.height / 2};
  }
  engine::Camera* cam = engine::Camera::Main();
  if (!cam) {
    Fail(step, "no main camera to find \"" + name + "\" on the screen");
    return std::nullopt;
  }
  const Vector3 sp = cam->WorldToScreenPoint(o->Position());
  // Projection also gives an x and y for a point behind the camera, so the depth must be checked
  // before they are used.
  if (sp.z <= 0) {
    Fail(step, "\"" + name + "\" is behind the camera");
    return std::nullopt;
  }
  return Vector2{sp.x, sp.y};
}

void ScenarioRunner::Touch(const ScenarioStep& step) {
  engine::Input& input = *host_.E().Get<engine::Input>();
  const Value& a = step.args;
  const int finger = a.Find("finger") ? static_cast<int>(a.Find("finger")->AsNumber()) : 0;
  if (step.action == Action::Tap) {
    const auto p = ScreenPointOf(step, a.Find("object") ? *a.Find("object") : *a.Find("screen"));
    if (!p) return;
    input.TouchDown(finger, *p);
    After(1, [&input, finger] { input.TouchUp(finger); });
    return;
  }
  const auto from = ScreenPointOf(step, *a.Find("from"));
  if (!from) return;
  // Both ends are found before the finger goes down, so a failure leaves no touch behind. They are
  // fixed here: an object that moves during the drag is not followed.
  const auto to = ScreenPointOf(step, *a.Find("to"));
  if (!to) return;
  const double seconds = a.Find("seconds") ? a.Find("seconds")->AsNumber() : 0.3;
  // 0.3 seconds at a frame step of 0.01 makes 30 moves. Rounding absorbs the float error of the
  // step, and the minimum of 1 lets even a drag of 0 seconds reach its end point.
  const int frames = std::max(1, static_cast<int>(std::lround(seconds / scenario_.frameStep)));
  input.TouchDown(finger, *from);
  for (int i = 1; i <= frames; ++i) {
    const float t = static_cast<float>(i) / static_cast<float>(frames);
    const Vector2 at = *from + (*to - *from) * t;
    After(i, [&input, finger, at] { input.TouchMove(finger, at); });
  }
  // Lifted one frame after the last move, so the engine steps once with the finger at the end
  // point: with 30 moves the finger arrives at frame 30 after the touch and lifts at 31.
  After(frames + 1, [&input, finger] { input.TouchUp(finger); });
}

engine::Status ScenarioRunner::Run() {
  engine::Engine& e = host_.E();
  // Preferences, permission answers and the debug flag are set before the scene loads, so that its
  // code can see them from the start.
  for (const auto& [key, v] : scenario_.preferences.AsObject()) {
    if (v.IsString()) {
      e.Prefs().SetString(key, v.AsString());
    } else if (v.AsNumber() == std::floor(v.AsNumber())) {
      // A number without a fraction is stored as an int, so 2.0 goes in as 2, while 0.5 is stored
      // as a float.
      e.Prefs().SetInt(key, static_cast<int>(v.AsNumber()));
    } else {
      e.Prefs().SetFloat(key, static_cast<float>(v.AsNumber()));
    }
  }
  if (auto st = ApplyPermissions(scenario_.permissions, "\"permissions\""); !st) return st;
  guide::API::usingDebug = scenario_.debug;
  if (!host_.HasScriptedTracker()) {
    for (const auto& step : scenario_.steps) {
      if (step.action == Action::Target) {
        return engine::Error{scenario_.source + ": " + step.where +
                             ": a camera sees for itself: \"target\" steps need the scripted tracker"};
      }
    }
  }
  if (auto st = e.LoadSceneNow(scenario_.start); !st) return st;

  const int64_t stepMicros = e.GetClock().StepMicros();
  size_t next = 0;
  // The last entry stands for the latest time, which needs the steps sorted by time. With a last
  // step at 4 and endAfter 0.5 the run goes on to 4.5.
  const double lastTime = scenario_.steps.empty() ? 0 : scenario_.steps.back().at;
  const double endTime = lastTime + scenario_.endAfter;
  while (!e.QuitRequested()) {
    const double now = static_cast<double>(e.TimeMicros()) / 1e6;
    // Due at the first frame boundary at or after its time (half a frame of slack against
    // rounding of the times written in the file).
    while (next < scenario_.steps.size() &&
           scenario_.steps[next].at <= now + 0.5 * static_cast<double>(stepMicros) / 1e6) {
      // With a frame step of 0.01, a step at 0.304 is applied at 0.30 because the limit is 0.305,
      // and one at 0.306 waits for 0.31. Steps due at the same boundary go in list order.
      Apply(scenario_.steps[next++]);
    }
    RunDue();
    // Queued actions must be done too, else the run could end with a finger or key still down.
    if (next >= scenario_.steps.size() && later_.empty() && now >= endTime) break;
    host_.SettleBackground();
    e.Step();
  }
  if (failures_.empty()) return engine::Status::Ok();
  std::string all;
  for (const auto& f : failures_) all += (all.empty() ? "" : "\n") + f;
  return engine::Error{all};
}

}  // namespace guide_program
