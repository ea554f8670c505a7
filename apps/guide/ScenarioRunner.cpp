#include "ScenarioRunner.h"

#include <cmath>
#include <cstdio>

#include "StateDump.h"
#include "core/API.h"
#include "platform/ar/ImageTarget.h"
#include "platform/device/WebView.h"
#include "platform/input/Input.h"
#include "platform/scene/Camera.h"
#include "platform/ui/Button.h"
#include "platform/ui/Gui.h"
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

ScenarioRunner::ScenarioRunner(AppHost& host, const Scenario& scenario) : host_(host), scenario_(scenario) {}

void ScenarioRunner::Fail(const ScenarioStep& step, const std::string& why) {
  ++failedSteps_;
  failures_.push_back(scenario_.source + ": " + step.where + ": " + why);
  host_.E().GetTrace().Emit("step.failed", {TraceField("step", step.where), TraceField("error", why)});
}

void ScenarioRunner::After(int frames, std::function<void()> fn) {
  later_.push_back({host_.E().FrameCount() + static_cast<uint64_t>(frames), std::move(fn)});
}

void ScenarioRunner::RunDue() {
  // Due actions may queue more; take the due ones out first.
  std::vector<Later> due;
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

void ScenarioRunner::Apply(const ScenarioStep& step) {
  engine::Engine& e = host_.E();
  engine::Input& input = *e.Get<engine::Input>();
  const Value& a = step.args;
  const std::string& act = step.action;
  e.GetTrace().Emit("step", {TraceField("step", step.where)});

  if (act == "wait") return;
  if (act == "note") {
    e.GetTrace().Emit("note", {TraceField("text", a.Find("text")->AsString())});
    return;
  }
  if (act == "target") {
    engine::TrackingScriptStep s;
    s.target = a.Find("name")->AsString();
    engine::ParseTrackingStatus(a.Find("status")->AsString(), s.status);
    if (const Value* v = a.Find("position")) s.position = Vec3(*v);
    if (const Value* v = a.Find("rotation")) s.eulerAngles = Vec3(*v);
    if (const Value* v = a.Find("tremble")) s.tremble = static_cast<float>(v->AsNumber());
    if (const Value* v = a.Find("scale")) {
      for (auto* t : e.FindComponents<engine::ImageTarget>(true)) {
        if (t->trackerName == s.target) t->Object().SetLocalScale(Vec3(*v));
      }
    }
    host_.Tracker().ScriptFromNextFrame(s);
    return;
  }
  if (act == "tap" || act == "drag") {
    const int finger = a.Find("finger") ? static_cast<int>(a.Find("finger")->AsNumber()) : 0;
    auto pointOf = [&](const Value& v, Vector2& out) -> bool {
      if (v.IsArray()) {
        out = Point(v);
        return true;
      }
      const std::string name = v.IsString() ? v.AsString() : v.Find("object")->AsString();
      engine::SceneObject* o = Named(e, name);
      engine::Camera* cam = engine::Camera::Main();
      if (!o || !o->ActiveInHierarchy()) {
        Fail(step, "no active object \"" + name + "\" to touch");
        return false;
      }
      if (!cam) {
        Fail(step, "no main camera to find \"" + name + "\" on the screen");
        return false;
      }
      const Vector3 sp = cam->WorldToScreenPoint(o->Position());
      if (sp.z <= 0) {
        Fail(step, "\"" + name + "\" is behind the camera");
        return false;
      }
      out = {sp.x, sp.y};
      return true;
    };
    if (act == "tap") {
      Vector2 p;
      if (!pointOf(a.Find("object") ? *a.Find("object") : *a.Find("screen"), p)) return;
      input.TouchDown(finger, p);
      After(1, [&input, finger] { input.TouchUp(finger); });
      return;
    }
    Vector2 from, to;
    if (!pointOf(*a.Find("from"), from) || !pointOf(*a.Find("to"), to)) return;
    const double seconds = a.Find("seconds") ? a.Find("seconds")->AsNumber() : 0.3;
    const int frames = std::max(1, static_cast<int>(std::lround(seconds / scenario_.frameStep)));
    input.TouchDown(finger, from);
    for (int i = 1; i <= frames; ++i) {
      const float t = static_cast<float>(i) / static_cast<float>(frames);
      const Vector2 at = from + (to - from) * t;
      After(i, [&input, finger, at] { input.TouchMove(finger, at); });
    }
    After(frames + 1, [&input, finger] { input.TouchUp(finger); });
    return;
  }
  if (act == "press" || act == "toggle") {
    const std::string path = a.Find("control")->AsString();
    engine::SceneObject* o = Named(e, path);
    if (!o) return Fail(step, "no control at \"" + path + "\"");
    if (act == "press") {
      auto* b = o->GetComponent<engine::Button>();
      if (!b) return Fail(step, "\"" + path + "\" has no Button");
      if (!b->IsActiveAndEnabled()) return Fail(step, "the button \"" + path + "\" is not shown");
      b->Press();
    } else {
      auto* t = o->GetComponent<engine::Toggle>();
      if (!t) return Fail(step, "\"" + path + "\" has no Toggle");
      if (!t->IsActiveAndEnabled()) return Fail(step, "the toggle \"" + path + "\" is not shown");
      if (const Value* on = a.Find("on")) {
        e.GetTrace().Emit("ui.toggle", {TraceField("control", o->Path()), TraceField::Bool("on", on->AsBool())});
        t->SetIsOn(on->AsBool());
      } else {
        t->Click();
      }
    }
    return;
  }
  if (act == "backKey") {
    input.PressBackKey();
    After(1, [&input] { input.ReleaseBackKey(); });
    return;
  }
  if (act == "webviewBack" || act == "pageMessage") {
    engine::WebView* view = ShownWebView(e);
    if (!view) return Fail(step, "no web view is open");
    if (act == "webviewBack") {
      view->PressBackKey();
    } else {
      view->PageNavigate(a.Find("url")->AsString());
    }
    return;
  }
  if (act == "pointer") {
    if (const Value* v = a.Find("position")) input.MovePointer(Point(*v));
    if (const Value* v = a.Find("move")) input.MovePointer(Point(*v));
    const int button = a.Find("button") ? static_cast<int>(a.Find("button")->AsNumber()) : 0;
    if (const Value* v = a.Find("down"); v && v->IsBool() && v->AsBool()) input.PressButton(button);
    if (const Value* v = a.Find("up"); v && v->IsBool() && v->AsBool()) input.ReleaseButton(button);
    if (const Value* v = a.Find("scroll")) input.Scroll(static_cast<float>(v->AsNumber()));
    return;
  }
  if (act == "gui") {
    const std::string label = a.Find("label")->AsString();
    engine::Gui* gui = e.Get<engine::Gui>();
    for (const auto& item : gui->Drawn()) {
      if (item.kind != engine::Gui::Item::Kind::Button || item.text != label) continue;
      const Vector2 centre{item.rect.x + item.rect.width / 2,
                           static_cast<float>(e.ScreenHeight()) - (item.rect.y + item.rect.height / 2)};
      input.MovePointer(centre);
      input.PressButton(0);
      After(1, [&input] { input.ReleaseButton(0); });
      return;
    }
    return Fail(step, "no GUI button labelled \"" + label + "\" is drawn");
  }
  if (act == "permissions") {
    if (auto st = ApplyPermissions(*a.Find("answers"), step.where); !st) Fail(step, st.error());
    return;
  }
  if (act == "dump") {
    e.GetTrace().Emit("dump", Dump(e, a));
    return;
  }
  if (act == "expect") {
    std::string why;
    const bool ok = Expect(e, a, why);
    e.GetTrace().Emit("expect",
                      {TraceField("step", step.where), TraceField::Bool("ok", ok), TraceField("detail", why)});
    if (!ok) {
      ++failedExpectations_;
      failures_.push_back(scenario_.source + ": " + step.where + ": " + why);
    }
    return;
  }
}

engine::Status ScenarioRunner::Run() {
  engine::Engine& e = host_.E();
  for (const auto& [key, v] : scenario_.preferences.AsObject()) {
    if (v.IsString()) {
      e.Prefs().SetString(key, v.AsString());
    } else if (v.AsNumber() == std::floor(v.AsNumber())) {
      e.Prefs().SetInt(key, static_cast<int>(v.AsNumber()));
    } else {
      e.Prefs().SetFloat(key, static_cast<float>(v.AsNumber()));
    }
  }
  if (auto st = ApplyPermissions(scenario_.permissions, "\"permissions\""); !st) return st;
  guide::API::usingDebug = scenario_.debug;
  if (!host_.HasScriptedTracker()) {
    for (const auto& step : scenario_.steps) {
      if (step.action == "target") {
        return engine::Error{scenario_.source + ": " + step.where +
                             ": a camera sees for itself: \"target\" steps need the scripted tracker"};
      }
    }
  }
  if (auto st = e.LoadSceneNow(scenario_.start); !st) return st;

  const int64_t stepMicros = e.GetClock().StepMicros();
  size_t next = 0;
  const double lastTime = scenario_.steps.empty() ? 0 : scenario_.steps.back().at;
  const double endTime = lastTime + scenario_.endAfter;
  while (!e.QuitRequested()) {
    const double now = static_cast<double>(e.TimeMicros()) / 1e6;
    // Due at the first frame boundary at or after its time (half a frame of slack against
    // rounding of the times written in the file).
    while (next < scenario_.steps.size() &&
           scenario_.steps[next].at <= now + 0.5 * static_cast<double>(stepMicros) / 1e6) {
      Apply(scenario_.steps[next++]);
    }
    RunDue();
    if (next >= scenario_.steps.size() && later_.empty() && now >= endTime) break;
    host_.SettleNetwork();
    e.Step();
  }
  if (failures_.empty()) return engine::Status::Ok();
  std::string all;
  for (const auto& f : failures_) all += (all.empty() ? "" : "\n") + f;
  return engine::Error{all};
}

}  // namespace guide_program
