/*
 * Reads the state that a selector names and checks it against what a scenario expects. Dump looks
 * for the selector keys in a fixed order, takes the first it finds and writes the state as trace
 * fields, some as raw JSON and some as plain text. Expect runs Dump on the same value, which holds
 * both the selector and the expected values, turns the needed fields back into values and compares
 * them with Alike. So an expectation sees what a dump would print, rounding included.
 */
#include "StateDump.h"

#include <cmath>
#include <cstdio>
#include <functional>
#include <map>

#include "core/API.h"
#include "core/DebugTools.h"
#include "platform/audio/AudioSource.h"
#include "platform/device/WebView.h"
#include "platform/scene/ComponentRegistry.h"
#include "platform/ui/LayoutRect.h"
#include "platform/ui/Text.h"
#include "platform/ui/UIImage.h"

namespace guide_program {

using engine::TraceField;
using engine::Value;
using guide::API;

namespace {

std::string Str(const std::string& s) { return engine::JsonQuote(s); }
// Six significant digits hide float noise, so 0.1f prints as 0.1, but they also bound what Expect
// can compare: 1080.1234 reads back as 1080.12.
std::string Num(double d) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.6g", d);
  return buf;
}
std::string Bool(bool b) { return b ? "true" : "false"; }
std::string Obj(const engine::ObjectRef& r) { return r ? Str(r->Path()) : "null"; }
std::string Vec(engine::Vector3 v) { return "[" + Num(v.x) + "," + Num(v.y) + "," + Num(v.z) + "]"; }
std::string RectJson(const engine::Rect& r) {
  return "[" + Num(r.x) + "," + Num(r.y) + "," + Num(r.width) + "," + Num(r.height) + "]";
}

// The table is built once, but each function reads API when it is called, so the values are
// current. The map's sorted keys give a dump of "*" and ApiFieldNames the same order in each run.
// Model_NameDic reads as its size.
const std::map<std::string, std::function<std::string()>>& ApiFields() {
  static const std::map<std::string, std::function<std::string()>> fields = {
      {"SelKey", [] { return API::SelKey ? Str(*API::SelKey) : "null"; }},
      {"SelTrackableTF", [] { return Obj(API::SelTrackableTF); }},
      {"SelObj", [] { return Obj(API::SelObj); }},
      {"isSingleView", [] { return Bool(API::isSingleView); }},
      {"isModelview", [] { return Bool(API::isModelview); }},
      {"isInShowScrollViewMode", [] { return Bool(API::isInShowScrollViewMode); }},
      {"lockCamera", [] { return Bool(API::lockCamera); }},
      {"OnTap", [] { return Bool(API::OnTap); }},
      {"loading", [] { return Bool(API::loading); }},
      {"TrackedCount", [] { return Num(API::TrackedCount); }},
      {"PathURL", [] { return Str(API::PathURL); }},
      {"WebURL", [] { return Str(API::WebURL); }},
      {"URL", [] { return Str(API::URL); }},
      {"UIWidth", [] { return Num(API::UIWidth); }},
      {"usingDebug", [] { return Bool(API::usingDebug); }},
      {"Model_NameDic", [] { return Num(static_cast<double>(API::Model_NameDic.Size())); }},
      {"EVENT_STOP_Yanhua", [] { return Str(API::EVENT_STOP_Yanhua); }},
  };
  return fields;
}

// Looks up the same way as the runner's own Named, so a step and a selector with the same name
// mean the same object.
engine::SceneObject* Named(engine::Engine& e, const std::string& path) {
  if (auto* o = e.Find(path)) return o;
  return e.FindAny(path);
}

engine::WebView* OpenView(engine::Engine& e) {
  auto* backend = dynamic_cast<engine::HeadlessWebViewBackend*>(e.Get<engine::WebViewBackend>());
  if (!backend || backend->Views().empty()) return nullptr;
  return backend->Views().back();
}

const std::string& StringAt(const Value& sel, const char* key) {
  // The static string is returned for a missing or non-text value, so the reference is valid then
  // too; otherwise it points into sel and lives no longer than sel does.
  static const std::string none;
  const Value* v = sel.Find(key);
  return v && v->IsString() ? v->AsString() : none;
}

// The component a {"object": path, "type": name} selector names, or why there is none.
engine::Result<engine::Component*> ComponentOf(engine::Engine& e, const Value& sel) {
  const std::string& path = StringAt(sel, "object");
  const std::string& type = StringAt(sel, "type");
  engine::SceneObject* o = Named(e, path);
  if (!o) return engine::Error{"no object " + path};
  for (size_t i = 0; i < o->ComponentCount(); ++i) {
    engine::Component* c = o->ComponentAt(i);
    if (c->TypeName() == type) return c;
  }
  return engine::Error{path + " has no " + type};
}

}  // namespace

// An empty result means that there is no such field, since a known one gives at least a pair of
// quotes, null, a number or a bool. Dump relies on this to tell the two apart.
std::string ApiFieldJson(const std::string& name) {
  auto it = ApiFields().find(name);
  return it == ApiFields().end() ? "" : it->second();
}

std::vector<std::string> ApiFieldNames() {
  std::vector<std::string> out;
  for (const auto& [k, _] : ApiFields()) out.push_back(k);
  return out;
}

std::vector<TraceField> Dump(engine::Engine& e, const Value& sel) {
  std::vector<TraceField> f;
  if (const Value* api = sel.Find("api")) {
    const std::string name = api->IsString() ? api->AsString() : "";
    if (name == "*") {
      for (const auto& [k, get] : ApiFields()) f.push_back(TraceField::Raw("API." + k, get()));
      return f;
    }
    const std::string json = ApiFieldJson(name);
    f.emplace_back("field", name);
    // An unknown name still writes a value, null, next to the error, and the error alone makes
    // Expect fail.
    f.push_back(TraceField::Raw("value", json.empty() ? "null" : json));
    if (json.empty()) f.emplace_back("error", "API has no field \"" + name + "\"");
    return f;
  }
  if (const Value* c = sel.Find("component")) {
    f.emplace_back("object", StringAt(*c, "object"));
    f.emplace_back("type", StringAt(*c, "type"));
    auto found = ComponentOf(e, *c);
    // Here "exists" speaks of the component: it is false both when the object is missing and when
    // it lacks the type, and the error says which.
    f.push_back(TraceField::Bool("exists", found.ok()));
    if (!found) {
      f.emplace_back("error", found.error());
      return f;
    }
    const engine::ComponentType* type = e.Registry().TypeOf(**found);
    // A type the registry does not know gives {}, so a field expected of it fails as missing.
    f.push_back(TraceField::Raw("fields", type ? type->Read(**found).Dump() : "{}"));
    return f;
  }
  if (sel.Find("debug")) {
    f.push_back(TraceField::Bool("shown", API::usingDebug && guide::DebugTools::obj));
    f.emplace_back("text", guide::DebugTools::log);
    return f;
  }
  // Shared start of the object selectors: writes the name as the selector gave it and whether it
  // was found. On null the callers add nothing more, and no "error" field is written, which lets
  // Expect accept "active": false for a missing object.
  auto objectFields = [&](const char* key) -> engine::SceneObject* {
    const std::string& path = StringAt(sel, key);
    f.emplace_back("object", path);
    engine::SceneObject* o = Named(e, path);
    f.push_back(TraceField::Bool("exists", o != nullptr));
    return o;
  };
  if (sel.Find("object")) {
    if (engine::SceneObject* o = objectFields("object")) {
      f.push_back(TraceField::Bool("activeSelf", o->ActiveSelf()));
      f.push_back(TraceField::Bool("activeInHierarchy", o->ActiveInHierarchy()));
      f.push_back(TraceField::Raw("position", Vec(o->Position())));
      f.push_back(TraceField::Raw("localPosition", Vec(o->LocalPosition())));
      f.push_back(TraceField::Raw("eulerAngles", Vec(o->EulerAngles())));
      f.push_back(TraceField::Raw("localEulerAngles", Vec(o->LocalEulerAngles())));
      f.push_back(TraceField::Raw("localScale", Vec(o->LocalScale())));
      f.emplace_back("parent", o->Parent() ? o->Parent()->Path() : "");
      // A UI element: where it lies on the screen, in pixels from the bottom left.
      if (auto* rect = o->GetComponent<engine::LayoutRect>())
        f.push_back(TraceField::Raw("rect", RectJson(rect->ScreenRect())));
    }
    return f;
  }
  if (sel.Find("label")) {
    if (engine::SceneObject* o = objectFields("label")) {
      auto* t = o->GetComponent<engine::Text>();
      f.push_back(t ? TraceField(engine::keys::kText, t->GetText())
                    : TraceField("error", StringAt(sel, "label") + " has no Text"));
    }
    return f;
  }
  if (sel.Find("image")) {
    if (engine::SceneObject* o = objectFields("image")) {
      auto* img = o->GetComponent<engine::UIImage>();
      if (!img) {
        f.emplace_back("error", StringAt(sel, "image") + " has no UIImage");
      } else {
        f.push_back(img->sprite ? TraceField("sprite", img->sprite->name) : TraceField::Raw("sprite", "null"));
        f.push_back(TraceField::Bool("enabled", img->Enabled()));
        f.push_back(TraceField::Bool("shown", img->IsActiveAndEnabled()));
      }
    }
    return f;
  }
  if (sel.Find("audio")) {
    if (engine::SceneObject* o = objectFields("audio")) {
      auto* src = o->GetComponent<engine::AudioSource>();
      if (!src) {
        f.emplace_back("error", StringAt(sel, "audio") + " has no AudioSource");
      } else {
        f.push_back(src->clip ? TraceField("clip", src->clip->name) : TraceField::Raw("clip", "null"));
        f.push_back(TraceField::Bool("playing", src->IsPlaying()));
      }
    }
    return f;
  }
  // A selector with none of the keys above is read as the web view; with no view open, "open":
  // false is all that is written.
  engine::WebView* v = OpenView(e);
  f.push_back(TraceField::Bool("open", v != nullptr));
  if (v) {
    f.emplace_back("url", v->Url());
    f.push_back(TraceField::Bool("visible", v->Visible()));
    f.push_back(TraceField::Raw("rect", RectJson(v->Frame())));
    f.push_back(TraceField::Bool("wideViewport", v->WideViewport()));
  }
  return f;
}

namespace {

// Two values alike: numbers within `tolerance`, arrays and objects member by member.
bool Alike(const Value& a, const Value& b, double tolerance) {
  // A difference equal to the tolerance still passes, so a tolerance of 0 asks for equal numbers.
  if (a.IsNumber() && b.IsNumber()) return std::fabs(a.AsNumber() - b.AsNumber()) <= tolerance;
  if (a.type() != b.type()) return false;
  if (a.IsArray()) {
    if (a.Size() != b.Size()) return false;
    for (size_t i = 0; i < a.Size(); ++i) {
      if (!Alike(a.AsArray()[i], b.AsArray()[i], tolerance)) return false;
    }
    return true;
  }
  if (a.IsObject()) {
    if (a.Size() != b.Size()) return false;
    // With equal sizes, finding each key of a in b is enough to show that b has no extra key.
    for (const auto& [k, v] : a.AsObject()) {
      const Value* w = b.Find(k);
      if (!w || !Alike(v, *w, tolerance)) return false;
    }
    return true;
  }
  return a.Dump() == b.Dump();
}

// What a selector reads, as the lines of an expectation say it.
std::string Subject(const Value& x) {
  if (const Value* api = x.Find("api")) return "API." + (api->IsString() ? api->AsString() : std::string("?"));
  if (const Value* c = x.Find("component")) return StringAt(*c, "object") + " " + StringAt(*c, "type");
  if (x.Find("webview")) return "the web view";
  if (x.Find("debug")) return "the debug overlay";
  for (const char* k : {"object", "label", "image", "audio"}) {
    if (x.Find(k)) return StringAt(x, k);
  }
  return "?";
}

}  // namespace

engine::Result<std::string> Expect(engine::Engine& e, const Value& x) {
  const std::vector<TraceField> got = Dump(e, x);
  auto field = [&](const std::string& key) -> const TraceField* {
    for (const auto& f : got) {
      if (f.key == key) return &f;
    }
    return nullptr;
  };
  auto valueOf = [](const TraceField& f) -> Value {
    // Plain text is quoted before parsing so that it stays a string: a text of 12 becomes "12" and
    // does not equal the number 12.
    auto v = Value::ParseJson(f.raw ? f.value : engine::JsonQuote(f.value), "dump");
    return v ? *v : Value();
  };
  const std::string subject = Subject(x);
  // API, debug and web view dumps have no "exists" field and count as existing.
  const bool exists = !field("exists") || field("exists")->value == "true";
  // -1 marks that no tolerance was given, so that a written 0 still overrides the defaults of the
  // checks.
  const double tolerance = x.Find("tolerance") ? x.Find("tolerance")->AsNumber() : -1;
  std::vector<std::string> held, failed;

  // One check: what the expectation says (`want`), named `label` in the lines, read from the
  // dump's field `have`.
  auto check = [&](const char* want, const char* have, const std::string& label, double defaultTolerance) {
    const Value* w = x.Find(want);
    if (!w) return;
    const std::string named = label.empty() ? subject : subject + " " + label;
    Value found;
    if (const TraceField* h = field(have)) {
      found = valueOf(*h);
    } else if (std::string(have) == "activeInHierarchy" && !exists) {
      found = Value(false);  // an object that does not exist is not active
    } else {
      // A wanted value that the dump does not hold is a failure and is not passed over: "url" with
      // no web view open ends here.
      failed.push_back(named + ": expected " + w->Dump() + ", found nothing");
      return;
    }
    if (Alike(*w, found, tolerance >= 0 ? tolerance : defaultTolerance)) {
      held.push_back(named + " is " + found.Dump());
    } else {
      failed.push_back(named + ": expected " + w->Dump() + ", found " + found.Dump());
    }
  };

  if (const TraceField* err = field("error")) {
    failed.push_back(err->value);
  } else if (!exists && !x.Find("active")) {
    // A missing object fails at once unless "active" was asked for. Then {"object": "X", "active":
    // false} holds, since check takes the missing object as not active, while a "position" beside
    // it still fails with nothing found.
    failed.push_back("no object " + subject);
  } else {
    // Numbers under "equals" must match exactly unless the scenario gives a tolerance; positions
    // and rectangles get 1e-3, as computed floats seldom come out exact.
    check("equals", "value", "", 0);
    check("active", "activeInHierarchy", "active", 0);
    check("position", "position", "position", 1e-3);
    check("localPosition", "localPosition", "localPosition", 1e-3);
    check("rect", "rect", "rect", 1e-3);
    check("text", "text", "text", 0);
    check("sprite", "sprite", "sprite", 0);
    check("enabled", "enabled", "enabled", 0);
    check("shown", "shown", "shown", 0);
    check("playing", "playing", "playing", 0);
    check("clip", "clip", "clip", 0);
    check("open", "open", "open", 0);
    check("url", "url", "url", 0);
    if (const Value* want = x.Find("fields")) {
      const TraceField* have = field("fields");
      // Without component fields in the dump an empty object is used, so each expected name is
      // reported as missing.
      const Value fields = have ? valueOf(*have) : Value(Value::Object{});
      for (const auto& [name, w] : want->AsObject()) {
        const Value* found = fields.Find(name);
        const std::string named = subject + " " + name;
        if (!found) {
          failed.push_back(subject + " has no field \"" + name + "\"");
        } else if (Alike(w, *found, tolerance >= 0 ? tolerance : 1e-6)) {
          held.push_back(named + " is " + found->Dump());
        } else {
          failed.push_back(named + ": expected " + w.Dump() + ", found " + found->Dump());
        }
      }
    }
  }
  auto join = [](const std::vector<std::string>& lines) {
    std::string all;
    for (const auto& l : lines) all += (all.empty() ? "" : "; ") + l;
    return all;
  };
  // One failure turns the whole expectation into an error, and the lines that held are left out of
  // it.
  if (!failed.empty()) return engine::Error{join(failed)};
  // A selector with no expected value succeeds if it could be read.
  if (held.empty()) return std::string(subject + " was read");
  return join(held);
}

}  // namespace guide_program
