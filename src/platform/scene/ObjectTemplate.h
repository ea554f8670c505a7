// An object template: an authored object hierarchy (the "objects" vocabulary of scene files)
// that Engine::Instantiate turns into live scene objects, any number of times.
//
// Templates come from a scene file's "templates" section, from the resource store, and from
// asset packs. A template from outside the app (an asset pack) carries the list of component
// types it may use; instantiating one that names any other type fails and makes nothing.
#pragma once

#include <memory>
#include <set>
#include <string>

#include "platform/base/Value.h"
#include "platform/scene/Resources.h"

namespace engine {

struct ObjectTemplate {
  std::string name;
  // The document the node lives in, kept alive with the template.
  std::shared_ptr<const Value> document;
  const Value* node = nullptr;
  // Where the template came from, for error messages ("content/scenes/x.json", "pack qingxiushan.kq").
  std::string source;
  // Component types the template may use; null allows every registered type.
  std::shared_ptr<const std::set<std::string>> allowedTypes;
  // Resources of the template's own (a model pack's textures and meshes), looked up by name
  // before the engine's store; null for none.
  std::shared_ptr<const Resources> resources;

  static std::shared_ptr<const ObjectTemplate> FromDocument(std::string name, std::shared_ptr<const Value> doc,
                                                            const Value* node, std::string source) {
    auto t = std::make_shared<ObjectTemplate>();
    t->name = std::move(name);
    t->document = std::move(doc);
    t->node = node;
    t->source = std::move(source);
    return t;
  }
};

using ObjectTemplatePtr = std::shared_ptr<const ObjectTemplate>;

}  // namespace engine
