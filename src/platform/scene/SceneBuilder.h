// Builds live scene objects from authored object nodes (scene files and templates).
//
// Internal to the engine: Engine::LoadSceneFromValue and Engine::Instantiate use it. Building
// runs in three passes: make every object and component without calling them; decode every
// field (references by path can then reach any object of the load); activate, which calls the
// components (OnCreate, OnEnable) in depth-first order. An error in the first two passes
// removes everything made so far, so a bad file changes nothing.
#pragma once

#include <memory>
#include <set>
#include <string>
#include <vector>

#include "platform/scene/ComponentRegistry.h"

namespace engine {

class Engine;

class SceneBuilder {
 public:
  SceneBuilder(Engine& engine, std::string source, std::shared_ptr<const Value> document,
               std::shared_ptr<const std::set<std::string>> allowedTypes, bool fallbackToKeptOnly);
  ~SceneBuilder();

  // Passes one and two; throws LoadError.
  void Build(const Value& nodes, SceneObject* parent, const std::string& where);
  void BuildOne(const Value& node, SceneObject* parent, const std::string& where);
  void ApplyFields();
  // Pass three.
  void Finish();
  void Abort();

  const std::vector<SceneObject*>& Roots() const { return context_->roots; }
  LoadContext& Context() { return *context_; }

 private:
  struct PendingFields {
    Ref<Component> component;
    const ComponentType* type;
    const Value* fields;
    std::string where;
  };
  SceneObject* BuildNode(const Value& node, SceneObject* parent, const std::string& where, bool isRoot);

  Engine& engine_;
  std::unique_ptr<LoadContext> context_;
  std::shared_ptr<const std::set<std::string>> allowed_;
  std::vector<PendingFields> pending_;
  std::vector<ObjectRef> keep_;
  bool finished_ = false;
};

}  // namespace engine
