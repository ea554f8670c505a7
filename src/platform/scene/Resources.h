// The resource store: named, shared, immutable resources that scene files refer to by name
// (sprites, audio clips, object templates, shaders, ...).
//
// Keyed by type and name, so any resource type can be stored without this header knowing it.
// Filled by the program at start-up (from the content folder) and by tests; scene loading
// looks names up here. Owned by the Engine.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <typeindex>
#include <vector>

namespace engine {

class Resources {
 public:
  template <class T>
  void Add(std::string name, std::shared_ptr<const T> resource) {
    store_[std::type_index(typeid(T))][std::move(name)] = std::static_pointer_cast<const void>(resource);
  }
  template <class T>
  std::shared_ptr<const T> Find(std::string_view name) const {
    auto t = store_.find(std::type_index(typeid(T)));
    if (t == store_.end()) return nullptr;
    auto it = t->second.find(name);
    if (it == t->second.end()) return nullptr;
    return std::static_pointer_cast<const T>(it->second);
  }
  std::shared_ptr<const void> FindErased(std::type_index type, std::string_view name) const {
    auto t = store_.find(type);
    if (t == store_.end()) return nullptr;
    auto it = t->second.find(name);
    return it == t->second.end() ? nullptr : it->second;
  }
  template <class T>
  std::vector<std::string> Names() const {
    std::vector<std::string> out;
    auto t = store_.find(std::type_index(typeid(T)));
    if (t != store_.end()) {
      for (const auto& [name, _] : t->second) out.push_back(name);
    }
    return out;
  }

 private:
  std::map<std::type_index, std::map<std::string, std::shared_ptr<const void>, std::less<>>> store_;
};

}  // namespace engine
