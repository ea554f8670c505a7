#include "StateDump.h"

#include <cmath>
#include <cstdio>
#include <functional>
#include <map>

#include "core/API.h"
#include "platform/audio/AudioSource.h"
#include "platform/device/WebView.h"
#include "platform/ui/Text.h"
#include "platform/ui/UIImage.h"

namespace guide_program {

using engine::TraceField;
using engine::Value;
using guide::API;

namespace {

std::string Str(const std::string& s) { return engine::JsonQuote(s); }
std::string Num(double d) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.6g", d);
  return buf;
}
std::string Bool(bool b) { return b ? "true" : "false"; }
std::string Obj(const engine::ObjectRef& r) { return r ? Str(r->Path()) : "null"; }
std::string Vec(engine::Vector3 v) { return "[" + Num(v.x) + "," + Num(v.y) + "," + Num(v.z) + "]"; }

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

engine::SceneObject* Named(engine::Engine& e, const std::string& path) {
  if (auto* o = e.Find(path)) return o;
  return e.FindAny(path);
}

engine::WebView* OpenView(engine::Engine& e) {
  auto* backend = dynamic_cast<engine::HeadlessWebViewBackend*>(e.Get<engine::WebViewBackend>());
  if (!backend || backend->Views().empty()) return nullptr;
  return backend->Views().back();
}

// The dump's value (JSON) of a selector's main property, for "equals".
std::string JsonOf(const Value& v) { return v.Dump(); }

}  // namespace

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
    f.push_back(TraceField::Raw("value", json.empty() ? "null" : json));
    if (json.empty()) f.emplace_back("error", "API has no field \"" + name + "\"");
    return f;
  }
  auto objectFields = [&](const char* key) -> engine::SceneObject* {
    const std::string path = sel.Find(key)->IsString() ? sel.Find(key)->AsString() : "";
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
    }
    return f;
  }
  if (sel.Find("label")) {
    if (engine::SceneObject* o = objectFields("label")) {
      auto* t = o->GetComponent<engine::Text>();
      f.push_back(t ? TraceField("text", t->GetText()) : TraceField("error", "no Text"));
    }
    return f;
  }
  if (sel.Find("image")) {
    if (engine::SceneObject* o = objectFields("image")) {
      auto* img = o->GetComponent<engine::UIImage>();
      if (!img) {
        f.emplace_back("error", "no UIImage");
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
        f.emplace_back("error", "no AudioSource");
      } else {
        f.push_back(src->clip ? TraceField("clip", src->clip->name) : TraceField::Raw("clip", "null"));
        f.push_back(TraceField::Bool("playing", src->IsPlaying()));
      }
    }
    return f;
  }
  engine::WebView* v = OpenView(e);
  f.push_back(TraceField::Bool("open", v != nullptr));
  if (v) {
    f.emplace_back("url", v->Url());
    f.push_back(TraceField::Bool("visible", v->Visible()));
    const auto& r = v->Frame();
    f.push_back(
        TraceField::Raw("frame", "[" + Num(r.x) + "," + Num(r.y) + "," + Num(r.width) + "," + Num(r.height) + "]"));
    f.push_back(TraceField::Bool("wideViewport", v->WideViewport()));
  }
  return f;
}

bool Expect(engine::Engine& e, const Value& x, std::string& why) {
  std::vector<TraceField> got = Dump(e, x);
  // An object that does not exist is not active.
  for (const auto& f : got) {
    if (f.key == "exists" && f.value == "false") {
      got.push_back(TraceField::Bool("activeInHierarchy", false));
      break;
    }
  }
  auto field = [&](const std::string& key) -> const TraceField* {
    for (const auto& f : got) {
      if (f.key == key) return &f;
    }
    return nullptr;
  };
  auto json = [](const TraceField& f) { return f.raw ? f.value : engine::JsonQuote(f.value); };
  bool ok = true;
  std::string detail;
  auto check = [&](const char* want, const char* have) {
    const Value* w = x.Find(want);
    if (!w) return;
    const TraceField* h = field(have);
    const std::string wantJson = JsonOf(*w);
    const std::string haveJson = h ? json(*h) : "missing";
    bool same = wantJson == haveJson;
    if (!same && w->IsNumber() && h) {
      // Numbers compare by value: 1 and 1.0 are the same.
      auto have = Value::ParseJson(haveJson, "dump");
      same = have && have->IsNumber() && have->AsNumber() == w->AsNumber();
    }
    if (!same) {
      ok = false;
      detail += std::string(detail.empty() ? "" : "; ") + want + ": expected " + wantJson + ", found " + haveJson;
    }
  };
  auto checkVector = [&](const char* want, const char* have) {
    const Value* w = x.Find(want);
    if (!w) return;
    const TraceField* h = field(have);
    const double tol = x.Find("tolerance") && x.Find("tolerance")->IsNumber() ? x.Find("tolerance")->AsNumber() : 1e-3;
    auto parsed = h ? Value::ParseJson(h->value, "dump") : engine::Result<Value>(engine::Error{"missing"});
    bool same = parsed && w->IsArray() && parsed->IsArray() && parsed->Size() == w->Size();
    for (size_t i = 0; same && i < w->Size(); ++i) {
      same =
          w->AsArray()[i].IsNumber() && std::fabs(w->AsArray()[i].AsNumber() - parsed->AsArray()[i].AsNumber()) <= tol;
    }
    if (!same) {
      ok = false;
      detail += std::string(detail.empty() ? "" : "; ") + want + ": expected " + JsonOf(*w) + ", found " +
                (h ? h->value : std::string("missing"));
    }
  };
  if (x.Find("api")) check("equals", "value");
  if (x.Find("object")) {
    check("active", "activeInHierarchy");
    checkVector("position", "position");
    checkVector("localPosition", "localPosition");
  }
  check("text", "text");
  check("sprite", "sprite");
  check("enabled", "enabled");
  check("playing", "playing");
  check("clip", "clip");
  check("open", "open");
  check("url", "url");
  if (const TraceField* err = field("error")) {
    ok = false;
    detail += (detail.empty() ? "" : "; ") + err->value;
  }
  if (const TraceField* exists = field("exists"); exists && exists->value == "false" && !x.Find("active")) {
    ok = false;
    detail += std::string(detail.empty() ? "" : "; ") + "no such object";
  }
  why = ok ? "holds" : detail;
  return ok;
}

}  // namespace guide_program
