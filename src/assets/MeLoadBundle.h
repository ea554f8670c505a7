// MeLoadBundle: loads asset packs stored in the application package ("assets/kq/" + name,
// read through "jar:file://" + package path + "!/assets/kq/" + name), one at a time from a
// queue of requests, and keeps every loaded pack in a table by file name so that a second
// request for it is answered from memory. Unloads packs singly or all together.
//
// A component on a scene object of its own that survives scene loads; the queue and the table
// are static and shared (one instance is expected; `self` and `obj` name the last one made).
// Each frame it serves at most one waiting request. A load spreads over frames: the package
// entry is read in one frame, the pack opened at the end of the next, stored and delivered at
// the end of the frame after that. Destroying it unloads every pack of the table.
#pragma once

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "platform/assets/AssetPack.h"
#include "platform/base/Ref.h"
#include "platform/scene/Component.h"

namespace guide {

class MeLoadBundle : public engine::Component {
 public:
  // Called with the completed file name and the pack, or with nothing for the pack.
  using Handler = std::function<void(const std::string&, std::shared_ptr<engine::AssetPack>)>;

  // One waiting request.
  struct QuequePack {
    std::string fname;
    Handler handler;
  };

  static std::map<std::string, std::shared_ptr<engine::AssetPack>> BundleTable;
  static engine::ObjectRef obj;
  static engine::Ref<MeLoadBundle> self;

  // Queues a request for the packaged pack `fname` ("abc" means "abc.kq"); returns at once.
  void LoadBundle(std::string fname, Handler handler);
  // Drops every waiting request; the load that is running still stores its pack but calls
  // its handler only if it fails.
  void Clear();
  // Unloads every pack of the table, with everything made from it (or only the packs when
  // `v` is false), and empties the table.
  void UnLoadAllBundle();
  void UnLoadAllBundle(bool v);
  // Removes the table entry holding `bundle` (if any) and unloads `bundle`; loaded assets stay.
  void UnLoadBundle(const std::shared_ptr<engine::AssetPack>& bundle);
  // Unloads and removes the entry `key`, if the table has it.
  void UnLoadBundle(const std::string& key);

  static size_t WaitingCount() { return LoadQueueList.size(); }
  // Empties the queue and the table and forgets the instance (tests, between runs).
  static void ResetState();

 protected:
  void OnCreate() override;
  void Update() override;
  void OnDestroy() override;

 private:
  void StartLoadBundle(std::string fname, Handler handler);
  engine::Task loadPackagedAssets(std::string name, Handler handler);

  static std::deque<QuequePack> LoadQueueList;
  bool isReady = true;
  bool isClear = true;
};

}  // namespace guide
