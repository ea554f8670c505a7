// The component registry: maps the type, field and operation names of scene files to code.
//
//   registry.Register<UIControl>("UIControl")
//       .Field("quitBtn", &UIControl::quitBtn)
//       .Operation("OnBackBtn", &UIControl::OnBackBtn)
//       .Operation("WebPlay", &UIControl::WebPlayEntry);
//
// Field values are decoded by FieldCodec<T>, which knows the engine's value types (numbers,
// strings, vectors, references to objects and components by path, resources by name, templates,
// control bindings, and arrays of these). A new field type gets a FieldCodec specialisation next
// to its own declaration. Decoding errors throw LoadError, which scene loading turns into an
// error naming the file and the place. Owned by the Engine.
//
// Every registered field can also be read back as a Value (FieldValue<T>), and `State` adds
// fields and properties that are read only (a component's run-time state): the scenario
// runner's dumps show a component's public fields through them.
#pragma once

#include <array>
#include <functional>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <typeindex>
#include <vector>

#include "platform/base/Color.h"
#include "platform/base/Quaternion.h"
#include "platform/base/Ref.h"
#include "platform/base/Value.h"
#include "platform/base/Vector.h"
#include "platform/scene/Component.h"
#include "platform/scene/ObjectTemplate.h"
#include "platform/scene/SceneObject.h"

namespace engine {

class Engine;
class ComponentRegistry;
struct ComponentType;

// A scene file, template or scenario that cannot be used: the message names the place.
class LoadError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// What a control reports when it fires: its own object and, for a toggle, its on-state.
struct ControlEvent {
  SceneObject* source = nullptr;
  bool value = false;
};

// Resolves names while one scene file, template or scenario is being read.
class LoadContext {
 public:
  LoadContext(Engine& engine, std::string source) : engine_(engine), source_(std::move(source)) {}
  virtual ~LoadContext() = default;

  Engine& GetEngine() const { return engine_; }
  const std::string& Source() const { return source_; }
  // The place being read, e.g. objects[2] "Canvas" / components[0] UIControl / field "quitBtn".
  const std::string& Where() const { return where_; }
  void SetWhere(std::string where) { where_ = std::move(where); }

  // An object by path: first among the objects this load makes, then in the running scene.
  virtual SceneObject* ResolveObject(std::string_view path) const;
  // A template by name: the document's own "templates", then the resource store.
  virtual ObjectTemplatePtr ResolveTemplate(std::string_view name) const;

  [[noreturn]] void Fail(const std::string& message) const;

  std::vector<SceneObject*> roots;
  std::shared_ptr<const Value> document;
  // The loaded template's own resources, found by name before the engine's (may be null).
  std::shared_ptr<const Resources> resources;

 private:
  Engine& engine_;
  std::string source_;
  std::string where_;
};

const ComponentRegistry& RegistryOf(const LoadContext& ctx);

// ---- Field codecs ---------------------------------------------------------------------------

template <class T, class Enable = void>
struct FieldCodec;  // Decode(const Value&, LoadContext&) -> T

template <>
struct FieldCodec<bool> {
  static bool Decode(const Value& v, LoadContext& ctx) {
    if (!v.IsBool()) ctx.Fail("expected true or false, found " + std::string(Value::TypeName(v.type())));
    return v.AsBool();
  }
};

template <class T>
struct FieldCodec<T, std::enable_if_t<std::is_arithmetic_v<T> && !std::is_same_v<T, bool>>> {
  static T Decode(const Value& v, LoadContext& ctx) {
    if (!v.IsNumber()) ctx.Fail("expected a number, found " + std::string(Value::TypeName(v.type())));
    if constexpr (std::is_integral_v<T>) {
      const double d = v.AsNumber();
      if (d != static_cast<double>(static_cast<long long>(d))) ctx.Fail("expected a whole number");
    }
    return static_cast<T>(v.AsNumber());
  }
};

template <>
struct FieldCodec<std::string> {
  static std::string Decode(const Value& v, LoadContext& ctx) {
    if (!v.IsString()) ctx.Fail("expected a string, found " + std::string(Value::TypeName(v.type())));
    return v.AsString();
  }
};

template <>
struct FieldCodec<Vector2> {
  static Vector2 Decode(const Value& v, LoadContext& ctx);
};
template <>
struct FieldCodec<Vector3> {
  static Vector3 Decode(const Value& v, LoadContext& ctx);
};
// Colours are [r, g, b] or [r, g, b, a], components in [0, 1].
template <>
struct FieldCodec<Color> {
  static Color Decode(const Value& v, LoadContext& ctx);
};
// Quaternions are authored as Euler angles in degrees.
template <>
struct FieldCodec<Quaternion> {
  static Quaternion Decode(const Value& v, LoadContext& ctx);
};

// {"ref": "Canvas/ScenicImage"} or null.
template <>
struct FieldCodec<ObjectRef> {
  static ObjectRef Decode(const Value& v, LoadContext& ctx);
};

namespace detail {
// The component of the given registered type (or of C, when type is empty) on the object at
// the path of {"ref": path, "component": type}; null for null.
Component* DecodeComponentRef(const Value& v, LoadContext& ctx, const std::function<bool(Component*)>& isC,
                              const char* expected);
}  // namespace detail

template <class C>
struct FieldCodec<Ref<C>, std::enable_if_t<std::is_base_of_v<Component, C>>> {
  static Ref<C> Decode(const Value& v, LoadContext& ctx) {
    Component* c = detail::DecodeComponentRef(
        v, ctx, [](Component* x) { return dynamic_cast<C*>(x) != nullptr; }, typeid(C).name());
    return Ref<C>(static_cast<C*>(dynamic_cast<C*>(c)));
  }
};

template <class T>
struct FieldCodec<std::vector<T>> {
  static std::vector<T> Decode(const Value& v, LoadContext& ctx) {
    if (!v.IsArray()) ctx.Fail("expected an array, found " + std::string(Value::TypeName(v.type())));
    std::vector<T> out;
    out.reserve(v.Size());
    const std::string where = ctx.Where();
    for (size_t i = 0; i < v.Size(); ++i) {
      ctx.SetWhere(where + "[" + std::to_string(i) + "]");
      out.push_back(FieldCodec<T>::Decode(v.AsArray()[i], ctx));
    }
    ctx.SetWhere(where);
    return out;
  }
};

template <class T, size_t N>
struct FieldCodec<std::array<T, N>> {
  static std::array<T, N> Decode(const Value& v, LoadContext& ctx) {
    if (!v.IsArray() || v.Size() != N) ctx.Fail("expected an array of " + std::to_string(N));
    std::array<T, N> out{};
    const std::string where = ctx.Where();
    for (size_t i = 0; i < N; ++i) {
      ctx.SetWhere(where + "[" + std::to_string(i) + "]");
      out[i] = FieldCodec<T>::Decode(v.AsArray()[i], ctx);
    }
    ctx.SetWhere(where);
    return out;
  }
};

// Templates: {"template": "Fireworks"} (or the bare name), null for none.
template <>
struct FieldCodec<ObjectTemplatePtr> {
  static ObjectTemplatePtr Decode(const Value& v, LoadContext& ctx);
};

namespace detail {
std::shared_ptr<const void> FindResource(LoadContext& ctx, const std::type_info& type, const std::string& name);
}

// Any other shared resource (sprites, clips, shaders): its name in the resource store, or null.
template <class R>
struct FieldCodec<std::shared_ptr<const R>, std::enable_if_t<!std::is_same_v<R, ObjectTemplate>>> {
  static std::shared_ptr<const R> Decode(const Value& v, LoadContext& ctx) {
    if (v.IsNull()) return nullptr;
    if (!v.IsString()) ctx.Fail("expected a resource name, found " + std::string(Value::TypeName(v.type())));
    auto found = detail::FindResource(ctx, typeid(R), v.AsString());
    if (!found) ctx.Fail("no resource named \"" + v.AsString() + "\"");
    return std::static_pointer_cast<const R>(found);
  }
};

// ---- Reading fields back ----------------------------------------------------------------------

// A field's value as a Value: numbers, booleans, strings, vectors as arrays, references as the
// path of their object (null for none), resources and templates by name, arrays of these.
// Single-precision numbers are given with the digits a float holds (0.95, not 0.949999988).
template <class T, class Enable = void>
struct FieldValue {
  static Value Of(const T&) { return Value(); }  // a type with no readable form
};

namespace detail {
double RoundFloat(float f);
Value ObjectPath(const SceneObject* o);
}  // namespace detail

template <>
struct FieldValue<bool> {
  static Value Of(bool b) { return Value(b); }
};
template <class T>
struct FieldValue<T, std::enable_if_t<std::is_arithmetic_v<T> && !std::is_same_v<T, bool>>> {
  static Value Of(T v) {
    if constexpr (std::is_same_v<T, float>) {
      return Value(detail::RoundFloat(v));
    } else {
      return Value(static_cast<double>(v));
    }
  }
};
template <class T>
struct FieldValue<T, std::enable_if_t<std::is_enum_v<T>>> {
  static Value Of(T v) { return Value(static_cast<double>(static_cast<std::underlying_type_t<T>>(v))); }
};
template <>
struct FieldValue<std::string> {
  static Value Of(const std::string& s) { return Value(s); }
};
template <>
struct FieldValue<Vector2> {
  static Value Of(Vector2 v) { return Value(Value::Array{detail::RoundFloat(v.x), detail::RoundFloat(v.y)}); }
};
template <>
struct FieldValue<Vector3> {
  static Value Of(Vector3 v) {
    return Value(Value::Array{detail::RoundFloat(v.x), detail::RoundFloat(v.y), detail::RoundFloat(v.z)});
  }
};
template <>
struct FieldValue<Color> {
  static Value Of(Color c) {
    return Value(Value::Array{detail::RoundFloat(c.r), detail::RoundFloat(c.g), detail::RoundFloat(c.b),
                              detail::RoundFloat(c.a)});
  }
};
template <>
struct FieldValue<Quaternion> {
  static Value Of(const Quaternion& q) { return FieldValue<Vector3>::Of(q.EulerAngles()); }
};
template <>
struct FieldValue<ObjectRef> {
  static Value Of(const ObjectRef& r) { return detail::ObjectPath(r.Get()); }
};
template <class C>
struct FieldValue<Ref<C>, std::enable_if_t<std::is_base_of_v<Component, C>>> {
  static Value Of(const Ref<C>& r) { return detail::ObjectPath(r ? &r->Object() : nullptr); }
};
template <class T>
struct FieldValue<std::vector<T>> {
  static Value Of(const std::vector<T>& v) {
    Value::Array a;
    a.reserve(v.size());
    for (const auto& e : v) a.push_back(FieldValue<T>::Of(e));
    return Value(std::move(a));
  }
};
template <class T, size_t N>
struct FieldValue<std::array<T, N>> {
  static Value Of(const std::array<T, N>& v) {
    Value::Array a;
    for (const auto& e : v) a.push_back(FieldValue<T>::Of(e));
    return Value(std::move(a));
  }
};
// Resources and templates: by name.
template <class R>
struct FieldValue<std::shared_ptr<const R>> {
  static Value Of(const std::shared_ptr<const R>& r) {
    if constexpr (requires { r->name; }) {
      return r ? Value(std::string(r->name)) : Value();
    } else {
      return r ? Value(true) : Value();
    }
  }
};
template <class R>
struct FieldValue<std::shared_ptr<R>, std::enable_if_t<!std::is_const_v<R>>> {
  static Value Of(const std::shared_ptr<R>& r) { return FieldValue<std::shared_ptr<const R>>::Of(r); }
};

// ---- Operations and control bindings --------------------------------------------------------

using BoundCall = std::function<void(Component&, const ControlEvent&)>;

struct OperationType {
  std::string name;
  // Prepares a call: `arg` is the authored argument (may be null), decoded here once.
  std::function<BoundCall(const Value* arg, LoadContext& ctx)> bind;
};

// A control's binding: a press or a change calls a named operation of a component.
struct ControlBinding {
  Ref<Component> target;
  std::string operation;
  BoundCall call;

  void Invoke(const ControlEvent& event) const;
};

// {"target": {"ref": "UI", "component": "UIControl"}, "op": "OnBackBtn", "arg": ...}
template <>
struct FieldCodec<ControlBinding> {
  static ControlBinding Decode(const Value& v, LoadContext& ctx);
};
// {"target": path of the target's object, "op": name}
template <>
struct FieldValue<ControlBinding> {
  static Value Of(const ControlBinding& b);
};

namespace detail {
template <class P>
struct ParamOf {
  using Stored = std::remove_cv_t<std::remove_reference_t<P>>;
};
}  // namespace detail

// ---- Types ----------------------------------------------------------------------------------

using FieldSetter = std::function<void(Component&, const Value&, LoadContext&)>;
using FieldReader = std::function<Value(const Component&)>;

struct ComponentType {
  std::string name;
  std::type_index type = std::type_index(typeid(void));
  std::function<std::unique_ptr<Component>()> create;
  std::map<std::string, FieldSetter, std::less<>> fields;
  std::map<std::string, OperationType, std::less<>> operations;
  // What can be read of a component of the type, in the order registered: its fields, then
  // its state.
  std::vector<std::pair<std::string, FieldReader>> readers;

  // Every readable field of `c` (a component of this type), as one object.
  Value Read(const Component& c) const;
};

class ComponentRegistry {
 public:
  template <class T>
  class TypeBuilder {
   public:
    explicit TypeBuilder(ComponentType& type) : type_(type) {}

    template <class F>
    TypeBuilder& Field(const std::string& name, F T::*member) {
      type_.fields[name] = [member](Component& c, const Value& v, LoadContext& ctx) {
        static_cast<T&>(c).*member = FieldCodec<F>::Decode(v, ctx);
      };
      return State(name, member);
    }
    // A public field that is read, not authored: the component's state.
    template <class F>
    TypeBuilder& State(const std::string& name, F T::*member) {
      return Reader(name, [member](const Component& c) { return FieldValue<F>::Of(static_cast<const T&>(c).*member); });
    }
    // A property read through its getter.
    template <class F>
    TypeBuilder& State(const std::string& name, F (T::*get)() const) {
      using Stored = std::remove_cv_t<std::remove_reference_t<F>>;
      return Reader(name,
                    [get](const Component& c) { return FieldValue<Stored>::Of((static_cast<const T&>(c).*get)()); });
    }
    // A field written through a function (a property with side effects, a private field).
    template <class F>
    TypeBuilder& Setter(const std::string& name, void (*set)(T&, F)) {
      type_.fields[name] = [set](Component& c, const Value& v, LoadContext& ctx) {
        set(static_cast<T&>(c), FieldCodec<std::remove_cv_t<std::remove_reference_t<F>>>::Decode(v, ctx));
      };
      return *this;
    }

    TypeBuilder& Operation(const std::string& name, void (T::*fn)()) {
      type_.operations[name] = {name, [fn](const Value*, LoadContext&) -> BoundCall {
                                  return [fn](Component& c, const ControlEvent&) { (static_cast<T&>(c).*fn)(); };
                                }};
      return *this;
    }
    template <class P>
    TypeBuilder& Operation(const std::string& name, void (T::*fn)(P)) {
      using Stored = typename detail::ParamOf<P>::Stored;
      type_.operations[name] = {
          name, [fn, name](const Value* arg, LoadContext& ctx) -> BoundCall {
            if (arg) {
              if constexpr (std::is_same_v<Stored, SceneObject*>) {
                // Kept as a reference: the object may be gone by the time the control fires.
                ObjectRef value = FieldCodec<ObjectRef>::Decode(*arg, ctx);
                return [fn, value](Component& c, const ControlEvent&) { (static_cast<T&>(c).*fn)(value.Get()); };
              } else {
                Stored value = FieldCodec<Stored>::Decode(*arg, ctx);
                return [fn, value](Component& c, const ControlEvent&) { (static_cast<T&>(c).*fn)(value); };
              }
            }
            // No authored argument: what the control reports.
            if constexpr (std::is_same_v<Stored, bool> || std::is_same_v<Stored, SceneObject*> ||
                          std::is_same_v<Stored, ObjectRef>) {
              return [fn](Component& c, const ControlEvent& e) {
                if constexpr (std::is_same_v<Stored, bool>) {
                  (static_cast<T&>(c).*fn)(e.value);
                } else if constexpr (std::is_same_v<Stored, SceneObject*>) {
                  (static_cast<T&>(c).*fn)(e.source);
                } else {
                  (static_cast<T&>(c).*fn)(ObjectRef(e.source));
                }
              };
            } else {
              ctx.Fail("operation \"" + name + "\" needs an \"arg\"");
            }
          }};
      return *this;
    }

   private:
    // Registered again under the same name, a field is read the new way.
    TypeBuilder& Reader(const std::string& name, FieldReader read) {
      for (auto& [n, r] : type_.readers) {
        if (n == name) {
          r = std::move(read);
          return *this;
        }
      }
      type_.readers.emplace_back(name, std::move(read));
      return *this;
    }

    ComponentType& type_;
  };

  template <class T>
  TypeBuilder<T> Register(const std::string& name) {
    static_assert(std::is_base_of_v<Component, T>);
    auto& t = types_[name];
    t.name = name;
    t.type = std::type_index(typeid(T));
    t.create = [] { return std::unique_ptr<Component>(std::make_unique<T>()); };
    byType_[t.type] = &t;
    return TypeBuilder<T>(t);
  }

  const ComponentType* Find(std::string_view name) const;
  // The registered type of a component's exact dynamic type, or nullptr.
  const ComponentType* TypeOf(const Component& c) const;
  std::vector<std::string> Names() const;

 private:
  std::map<std::string, ComponentType, std::less<>> types_;
  std::map<std::type_index, ComponentType*> byType_;
};

}  // namespace engine
