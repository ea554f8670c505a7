/*
 * Turns the values of a scene document into typed fields, object and component references and
 * control bindings, and reads such fields back out. A LoadContext supplies the lookups: objects
 * among its roots, templates and resources by name, component types through the engine's registry.
 * The decoders check the shape of a value before using it and report a mismatch through
 * LoadContext::Fail, which throws with the source and the place last set. Objects and components
 * must therefore exist, with their types registered, before the references and bindings that name
 * them are decoded.
 */
#include "platform/scene/ComponentRegistry.h"

#include <cstdio>
#include <cstdlib>

#include "platform/scene/Engine.h"

namespace engine {

const ComponentRegistry& RegistryOf(const LoadContext& ctx) { return ctx.GetEngine().Registry(); }

void LoadContext::Fail(const std::string& message) const { throw LoadError(source_ + ": " + where_ + ": " + message); }

// Splits at the first slash: "Canvas/Panel/Btn" looks for a root "Canvas" and then for "Panel/Btn"
// beneath it. Roots may share a name, so one that lacks the rest of the path does not end the
// search. Null means that no root leads to the object; the decoders turn that into an error.
SceneObject* LoadContext::ResolveObject(std::string_view path) const {
  const size_t slash = path.find('/');
  const std::string_view first = path.substr(0, slash);
  const std::string_view rest = slash == std::string_view::npos ? std::string_view{} : path.substr(slash + 1);
  for (SceneObject* root : roots) {
    if (!root->IsAlive() || root->Name() != first) continue;
    if (SceneObject* at = rest.empty() ? root : root->FindPath(rest)) return at;
  }
  return nullptr;
}

ObjectTemplatePtr LoadContext::ResolveTemplate(std::string_view name) const {
  if (document) {
    if (const Value* templates = document->Find("templates")) {
      if (const Value* node = templates->Find(name)) {
        // The node points into the document, so the shared document is handed over together with
        // it.
        return ObjectTemplate::FromDocument(std::string(name), document, node, source_);
      }
    }
  }
  return engine_.GetResources().Find<ObjectTemplate>(name);
}

namespace {
// The result holds three floats, so n may be at most 3; with n = 2 the last one stays 0.
std::array<float, 3> Floats(const Value& v, LoadContext& ctx, size_t n) {
  if (!v.IsArray() || v.Size() != n) ctx.Fail("expected an array of " + std::to_string(n) + " numbers");
  std::array<float, 3> out{};
  for (size_t i = 0; i < n; ++i) {
    if (!v.AsArray()[i].IsNumber()) ctx.Fail("expected an array of " + std::to_string(n) + " numbers");
    out[i] = static_cast<float>(v.AsArray()[i].AsNumber());
  }
  return out;
}
}  // namespace

Vector2 FieldCodec<Vector2>::Decode(const Value& v, LoadContext& ctx) {
  const auto f = Floats(v, ctx, 2);
  return {f[0], f[1]};
}

Vector3 FieldCodec<Vector3>::Decode(const Value& v, LoadContext& ctx) {
  const auto f = Floats(v, ctx, 3);
  return {f[0], f[1], f[2]};
}

Color FieldCodec<Color>::Decode(const Value& v, LoadContext& ctx) {
  if (!v.IsArray() || (v.Size() != 3 && v.Size() != 4)) ctx.Fail("expected a colour [r, g, b] or [r, g, b, a]");
  // Starts opaque: [0.2, 0.4, 0.6] leaves the fourth component at 1.
  float c[4] = {1, 1, 1, 1};
  for (size_t i = 0; i < v.Size(); ++i) {
    if (!v.AsArray()[i].IsNumber()) ctx.Fail("expected a colour [r, g, b] or [r, g, b, a]");
    c[i] = static_cast<float>(v.AsArray()[i].AsNumber());
  }
  return {c[0], c[1], c[2], c[3]};
}

Quaternion FieldCodec<Quaternion>::Decode(const Value& v, LoadContext& ctx) {
  return Quaternion::Euler(FieldCodec<Vector3>::Decode(v, ctx));
}

ObjectRef FieldCodec<ObjectRef>::Decode(const Value& v, LoadContext& ctx) {
  if (v.IsNull()) return {};
  const Value* path = v.Find("ref");
  if (!path || !path->IsString() || v.Size() != 1) ctx.Fail("expected {\"ref\": \"path\"} or null");
  SceneObject* o = ctx.ResolveObject(path->AsString());
  if (!o) ctx.Fail("no object at path \"" + path->AsString() + "\"");
  return ObjectRef(o);
}

// Without a type name, the first living component that isC accepts is taken. With one, the
// component's dynamic type must be exactly the registered type, so naming a base type does not
// find a derived component; a match that isC refuses is an error, not a reason to look further.
Component* detail::DecodeComponentRef(const Value& v, LoadContext& ctx, const std::function<bool(Component*)>& isC,
                                      const char* expected) {
  if (v.IsNull()) return nullptr;
  const Value* path = v.Find("ref");
  const Value* typeName = v.Find("component");
  // The size check refuses extra keys: two entries with "component", one without. A misspelt key
  // thus fails the load instead of being ignored.
  if (!path || !path->IsString() || (typeName && !typeName->IsString()) || v.Size() != (typeName ? 2u : 1u)) {
    ctx.Fail("expected {\"ref\": \"path\", \"component\": \"Type\"} or null");
  }
  SceneObject* o = ctx.ResolveObject(path->AsString());
  if (!o) ctx.Fail("no object at path \"" + path->AsString() + "\"");
  const ComponentRegistry& registry = RegistryOf(ctx);
  const ComponentType* wanted = nullptr;
  if (typeName) {
    wanted = registry.Find(typeName->AsString());
    if (!wanted) ctx.Fail("unknown component type \"" + typeName->AsString() + "\"");
  }
  for (size_t i = 0; i < o->ComponentCount(); ++i) {
    Component* c = o->ComponentAt(i);
    if (!c->IsAlive()) continue;
    if (wanted && registry.TypeOf(*c) != wanted) continue;
    if (!isC(c)) {
      if (wanted) ctx.Fail("the " + wanted->name + " of \"" + path->AsString() + "\" is not the kind this field takes");
      continue;
    }
    return c;
  }
  ctx.Fail("object \"" + path->AsString() + "\" has no " + (typeName ? typeName->AsString() : std::string(expected)) +
           " component");
}

ObjectTemplatePtr FieldCodec<ObjectTemplatePtr>::Decode(const Value& v, LoadContext& ctx) {
  if (v.IsNull()) return nullptr;
  std::string name;
  if (v.IsString()) {
    name = v.AsString();
  } else if (const Value* t = v.Find("template"); t && t->IsString() && v.Size() == 1) {
    name = t->AsString();
  } else {
    ctx.Fail("expected {\"template\": \"name\"} or null");
  }
  auto t = ctx.ResolveTemplate(name);
  if (!t) ctx.Fail("no template named \"" + name + "\"");
  return t;
}

// The caller casts the erased pointer back to the type it passed in, so the lookup must go by type
// as well as by name.
std::shared_ptr<const void> detail::FindResource(LoadContext& ctx, const std::type_info& type,
                                                 const std::string& name) {
  if (ctx.resources) {
    if (auto own = ctx.resources->FindErased(std::type_index(type), name)) return own;
  }
  return ctx.GetEngine().GetResources().FindErased(std::type_index(type), name);
}

void ControlBinding::Invoke(const ControlEvent& event) const {
  if (Component* c = target.Get(); c && call) call(*c, event);
}

ControlBinding FieldCodec<ControlBinding>::Decode(const Value& v, LoadContext& ctx) {
  if (!v.IsObject()) ctx.Fail("expected a binding {\"target\": ..., \"op\": \"Operation\"}");
  for (const auto& [key, _] : v.AsObject()) {
    if (key != "target" && key != "op" && key != "arg") ctx.Fail("unknown key \"" + key + "\" in a binding");
  }
  const Value* target = v.Find("target");
  const Value* op = v.Find("op");
  if (!target || !op || !op->IsString()) ctx.Fail("a binding needs \"target\" and \"op\"");
  if (!target->Find("component")) ctx.Fail("a binding's target names its \"component\"");
  Component* c = detail::DecodeComponentRef(
      *target, ctx, [](Component*) { return true; }, "");
  if (!c) ctx.Fail("a binding needs a target");
  // Operations are looked up under the component's exact dynamic type. The stored call casts
  // Component& back to that type, so a binding must not be pointed at a component of another type
  // afterwards.
  const ComponentType* type = RegistryOf(ctx).TypeOf(*c);
  if (!type) ctx.Fail("the target's type is not registered");
  auto it = type->operations.find(op->AsString());
  if (it == type->operations.end()) ctx.Fail("unknown operation \"" + op->AsString() + "\" of " + type->name);
  ControlBinding b;
  b.target = Ref<Component>(c);
  b.operation = op->AsString();
  // The argument is decoded here, so a bad one fails the load and not a later press. A missing one
  // reaches bind as null.
  b.call = it->second.bind(v.Find("arg"), ctx);
  return b;
}

const ComponentType* ComponentRegistry::Find(std::string_view name) const {
  auto it = types_.find(name);
  return it == types_.end() ? nullptr : &it->second;
}

// typeid of the reference gives the dynamic type, so a class derived from a registered one yields
// null until it is registered itself.
const ComponentType* ComponentRegistry::TypeOf(const Component& c) const {
  auto it = byType_.find(std::type_index(typeid(c)));
  return it == byType_.end() ? nullptr : it->second;
}

std::vector<std::string> ComponentRegistry::Names() const {
  std::vector<std::string> out;
  for (const auto& [name, _] : types_) out.push_back(name);
  return out;
}

// ---- reading fields back -------------------------------------------------------------------

double detail::RoundFloat(float f) {
  // The shortest decimal that reads back as the same float.
  char buf[32];
  // Nine significant digits are enough for any finite float, so the loop ends with an exact
  // reading. 0.95f is settled at 6 digits, while 16777216 needs 8: with 6 it would read back as
  // 16777200 and with 7 as 16777220.
  for (int digits = 6; digits <= 9; ++digits) {
    std::snprintf(buf, sizeof buf, "%.*g", digits, static_cast<double>(f));
    if (std::strtof(buf, nullptr) == f) break;
  }
  return std::strtod(buf, nullptr);
}

Value detail::ObjectPath(const SceneObject* o) { return o ? Value(o->Path()) : Value(); }

Value FieldValue<ControlBinding>::Of(const ControlBinding& b) {
  return Value(Value::Object{{"target", detail::ObjectPath(b.target ? &b.target->Object() : nullptr)},
                             {"op", Value(b.operation)}});
}

// The readers cast c to the registered type without a check, so c must be of this type.
Value ComponentType::Read(const Component& c) const {
  Value::Object fields;
  fields.reserve(readers.size());
  for (const auto& [name, read] : readers) fields.emplace_back(name, read(c));
  return Value(std::move(fields));
}

}  // namespace engine
