/*
 * Turns authored object nodes into live objects in stages. BuildNode makes the objects and
 * components depth first and queues each component's fields; ApplyFields decodes the queue once
 * the whole tree exists; Finish ends the building state and activates the roots. A failure throws
 * LoadError, and Abort then destroys what was made. Engine's scene loading and Instantiate run
 * these stages in that order, sharing one context that holds the document, the roots and the
 * position named in error messages.
 */
#include "platform/scene/SceneBuilder.h"

#include <algorithm>

#include "platform/scene/Engine.h"

namespace engine {

namespace {

class BuildContext : public LoadContext {
 public:
  BuildContext(Engine& engine, std::string source, bool keptOnly)
      : LoadContext(engine, std::move(source)), keptOnly_(keptOnly) {}

  // Objects of this load win over objects of the same path elsewhere in the engine.
  SceneObject* ResolveObject(std::string_view path) const override {
    if (SceneObject* o = LoadContext::ResolveObject(path)) return o;
    // Beyond the objects of this load: a scene may reach objects kept from earlier scenes; a
    // template made at run time may reach anything in the running scene.
    SceneObject* found = GetEngine().FindAny(path);
    // A new scene is built while the old one still exists, so the search can find objects about to
    // be unloaded. Only kept ones outlive the switch, so the others count as not found.
    if (found && keptOnly_ && !found->KeptAcrossLoads()) return nullptr;
    return found;
  }

 private:
  bool keptOnly_;
};

const char* const kNodeKeys[] = {"name",     "tag",      "layer", "active",     "keep",
                                 "position", "rotation", "scale", "components", "children"};
const char* const kComponentKeys[] = {"type", "enabled", "fields"};

template <size_t N>
bool Allowed(const std::string& key, const char* const (&keys)[N]) {
  return std::any_of(std::begin(keys), std::end(keys), [&](const char* k) { return key == k; });
}

}  // namespace

SceneBuilder::SceneBuilder(Engine& engine, std::string source, std::shared_ptr<const Value> document,
                           std::shared_ptr<const std::set<std::string>> allowedTypes, bool fallbackToKeptOnly)
    : engine_(engine),
      context_(std::make_unique<BuildContext>(engine, std::move(source), fallbackToKeptOnly)),
      allowed_(std::move(allowedTypes)) {
  // Queued fields are raw pointers into this document, so the context must hold it until
  // ApplyFields has run.
  context_->document = std::move(document);
}

SceneBuilder::~SceneBuilder() {
  // Covers an exit by an exception other than LoadError, which the callers do not catch.
  if (!finished_) Abort();
}

void SceneBuilder::Build(const Value& nodes, SceneObject* parent, const std::string& where) {
  context_->SetWhere(where);
  if (!nodes.IsArray()) context_->Fail("expected an array of objects");
  for (size_t i = 0; i < nodes.Size(); ++i) {
    BuildOne(nodes.AsArray()[i], parent, where + "[" + std::to_string(i) + "]");
  }
}

void SceneBuilder::BuildOne(const Value& node, SceneObject* parent, const std::string& where) {
  BuildNode(node, parent, where, true);
}

// Builds one node, then its components, then its children. The checks rely on Fail not returning.
// `at` grows on the way down, so an error can read: objects[0] "Lamp" / children[1] "Bulb" /
// components[0].
SceneObject* SceneBuilder::BuildNode(const Value& node, SceneObject* parent, const std::string& at, bool isRoot) {
  LoadContext& ctx = *context_;
  ctx.SetWhere(at);
  if (!node.IsObject()) ctx.Fail("expected an object, found " + std::string(Value::TypeName(node.type())));
  std::string name = "New Object";
  if (const Value* v = node.Find("name")) name = FieldCodec<std::string>::Decode(*v, ctx);
  const std::string where = at + " \"" + name + "\"";
  ctx.SetWhere(where);
  // Keys are checked before the object is made, so a misspelt key fails without leaving an object
  // for this node.
  for (const auto& [key, _] : node.AsObject()) {
    if (!Allowed(key, kNodeKeys)) ctx.Fail("unknown key \"" + key + "\"");
  }

  SceneObject* obj = engine_.NewObject(name, parent, true);
  // Roots are recorded at once so that Abort can remove a half-built tree.
  if (isRoot) ctx.roots.push_back(obj);
  if (const Value* v = node.Find("tag")) obj->SetTag(FieldCodec<std::string>::Decode(*v, ctx));
  if (const Value* v = node.Find("layer")) {
    const int layer = FieldCodec<int>::Decode(*v, ctx);
    if (layer < 0 || layer > 31) ctx.Fail("layer must be 0 to 31");
    obj->SetLayer(layer);
  }
  // Only the flag is set here; activation waits for RefreshActivation in Finish, when the tree is
  // complete and its fields are filled.
  if (const Value* v = node.Find("active")) obj->activeSelf_ = FieldCodec<bool>::Decode(*v, ctx);
  if (const Value* v = node.Find("keep")) {
    // Only noted here and carried out in Finish, so an aborted load marks nothing as kept.
    if (FieldCodec<bool>::Decode(*v, ctx)) keep_.emplace_back(obj);
  }
  if (const Value* v = node.Find("position")) obj->SetLocalPosition(FieldCodec<Vector3>::Decode(*v, ctx));
  if (const Value* v = node.Find("rotation")) obj->SetLocalEulerAngles(FieldCodec<Vector3>::Decode(*v, ctx));
  if (const Value* v = node.Find("scale")) obj->SetLocalScale(FieldCodec<Vector3>::Decode(*v, ctx));

  if (const Value* comps = node.Find("components")) {
    if (!comps->IsArray()) ctx.Fail("\"components\" must be an array");
    for (size_t i = 0; i < comps->Size(); ++i) {
      const Value& cn = comps->AsArray()[i];
      std::string cwhere = where + " / components[" + std::to_string(i) + "]";
      ctx.SetWhere(cwhere);
      if (!cn.IsObject()) ctx.Fail("expected an object");
      for (const auto& [key, _] : cn.AsObject()) {
        if (!Allowed(key, kComponentKeys)) ctx.Fail("unknown key \"" + key + "\"");
      }
      const Value* typeValue = cn.Find("type");
      if (!typeValue) ctx.Fail("a component needs a \"type\"");
      const std::string typeName = FieldCodec<std::string>::Decode(*typeValue, ctx);
      const ComponentType* type = engine_.Registry().Find(typeName);
      if (!type) ctx.Fail("unknown component type \"" + typeName + "\"");
      // A null list allows every registered type. Checked before create(), so a forbidden
      // component is never constructed.
      if (allowed_ && !allowed_->count(typeName)) {
        ctx.Fail("component type \"" + typeName + "\" is not allowed here");
      }
      cwhere += " " + typeName;
      ctx.SetWhere(cwhere);
      std::unique_ptr<Component> c = type->create();
      c->typeName_ = type->name;
      // Type name and enabled flag are set before Attach, so the object receives a component that
      // already has both.
      if (const Value* e = cn.Find("enabled")) c->enabled_ = FieldCodec<bool>::Decode(*e, ctx);
      const Value* fields = cn.Find("fields");
      if (fields && !fields->IsObject()) ctx.Fail("\"fields\" must be an object");
      Component* raw = obj->Attach(std::move(c));
      // Decoding waits for ApplyFields, because a field may name an object that comes later in the
      // document.
      if (fields) pending_.push_back({Ref<Component>(raw), type, fields, cwhere});
    }
  }
  if (const Value* kids = node.Find("children")) {
    // The component loop left the position at its last component; without this a bad "children"
    // would be blamed on that.
    ctx.SetWhere(where);
    if (!kids->IsArray()) ctx.Fail("\"children\" must be an array");
    for (size_t i = 0; i < kids->Size(); ++i) {
      BuildNode(kids->AsArray()[i], obj, where + " / children[" + std::to_string(i) + "]", false);
    }
  }
  return obj;
}

void SceneBuilder::ApplyFields() {
  LoadContext& ctx = *context_;
  for (const auto& p : pending_) {
    Component* c = p.component.Get();
    // The queue holds a Ref, so a component that has gone since it was queued is skipped.
    if (!c) continue;
    for (const auto& [key, value] : p.fields->AsObject()) {
      ctx.SetWhere(p.where + " / field \"" + key + "\"");
      auto it = p.type->fields.find(key);
      if (it == p.type->fields.end()) ctx.Fail("unknown field \"" + key + "\" of " + p.type->name);
      it->second(*c, value, ctx);
    }
  }
  pending_.clear();
}

// Call only after ApplyFields. Building ends for all roots before the first is activated, so code
// run by one activation does not meet another root of this load still building.
void SceneBuilder::Finish() {
  // Set first, so the destructor will not abort a tree that is being handed over.
  finished_ = true;
  std::vector<SceneObject*> roots = context_->roots;
  // Objects made by a template under a building parent stay building until that parent is.
  auto clear = [](auto& self, SceneObject* o) -> void {
    o->building_ = false;
    for (size_t i = 0; i < o->ChildCount(); ++i) self(self, o->Child(i));
  };
  for (SceneObject* r : roots) clear(clear, r);
  for (auto& k : keep_) {
    // Comes before activation, so objects are already marked as kept when they become active.
    if (SceneObject* o = k.Get()) engine_.KeepAcrossLoads(o);
  }
  for (SceneObject* r : roots) {
    if (r->IsAlive()) engine_.RefreshActivation(r);
  }
}

// Destroys the roots newest first; children go with their root. Clearing the list makes a second
// call harmless, as no root is left to destroy.
void SceneBuilder::Abort() {
  finished_ = true;
  pending_.clear();
  auto& roots = context_->roots;
  for (auto it = roots.rbegin(); it != roots.rend(); ++it) {
    if ((*it)->IsAlive()) engine_.DestroySubtree(*it);
  }
  roots.clear();
}

// ---- Engine's scene and template loading ----------------------------------------------------

Status Engine::LoadSceneFromValue(std::shared_ptr<const Value> document, std::string name, std::string source) {
  SceneBuilder builder(*this, source, document, nullptr, true);
  LoadContext& ctx = builder.Context();
  try {
    ctx.SetWhere("top level");
    if (!document->IsObject()) ctx.Fail("a scene file must hold an object");
    // "format" and "version" are checked when present; of these keys only "objects" is required.
    // "templates" is checked for its shape but not built here.
    for (const auto& [key, value] : document->AsObject()) {
      if (key == "format") {
        if (!value.IsString() || value.AsString() != "guide-scene") ctx.Fail("\"format\" must be \"guide-scene\"");
      } else if (key == "version") {
        if (!value.IsNumber() || value.AsNumber() != 1) ctx.Fail("unsupported version (this engine reads 1)");
      } else if (key != "name" && key != "templates" && key != "objects" && key != "comment") {
        ctx.Fail("unknown key \"" + key + "\"");
      }
    }
    if (const Value* t = document->Find("templates"); t && !t->IsObject()) ctx.Fail("\"templates\" must be an object");
    const Value* objects = document->Find("objects");
    if (!objects) ctx.Fail("a scene file needs \"objects\"");
    ctx.SetWhere("objects");
    if (!objects->IsArray()) ctx.Fail("expected an array of objects");
    for (size_t i = 0; i < objects->Size(); ++i) {
      builder.BuildOne(objects->AsArray()[i], nullptr, "objects[" + std::to_string(i) + "]");
    }
    builder.ApplyFields();
  } catch (const LoadError& e) {
    builder.Abort();
    LogError(std::string("scene \"") + name + "\" cannot be loaded: " + e.what());
    trace_.Emit(kinds::kSceneError, {TraceField("scene", name), TraceField("error", e.what())});
    return Error{e.what()};
  }
  // From here on nothing reports failure. The old objects go before Finish, so the new ones become
  // active in a scene without them.
  UnloadSceneObjects();
  activeScene_ = name;
  trace_.Emit(kinds::kSceneLoad, {TraceField("scene", name), TraceField("source", source)});
  builder.Finish();
  return Status::Ok();
}

Result<SceneObject*> Engine::Instantiate(const ObjectTemplate& tmpl, SceneObject* parent) {
  if (!tmpl.node) return Error{tmpl.source + ": template \"" + tmpl.name + "\" is empty"};
  SceneBuilder builder(*this, tmpl.source, tmpl.document, tmpl.allowedTypes, false);
  // Set before building, so the template's own resources are in place when ApplyFields decodes
  // names.
  builder.Context().resources = tmpl.resources;
  try {
    builder.BuildOne(*tmpl.node, parent, "template \"" + tmpl.name + "\"");
    builder.ApplyFields();
  } catch (const LoadError& e) {
    builder.Abort();
    LogError(std::string("template cannot be made: ") + e.what());
    trace_.Emit(kinds::kTemplateError, {TraceField("template", tmpl.name), TraceField("error", e.what())});
    return Error{e.what()};
  }
  // BuildOne recorded exactly one root, so front() is the object made from the template's node.
  SceneObject* root = builder.Roots().front();
  builder.Finish();
  return root;
}

}  // namespace engine
