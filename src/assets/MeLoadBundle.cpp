/*
 * Loads asset packs out of the application package, one at a time, and shares them through a
 * static table keyed by file name. LoadBundle only queues a request; Update starts the front one
 * when isReady is set, and StartLoadBundle either answers from the table or starts the task that
 * reads, opens and records the pack. isReady is false while a request is served, so a way out of
 * the task that did not set it again would leave the queue standing still.
 */
#include "assets/MeLoadBundle.h"

#include <any>
#include <memory>
#include <utility>

#include "assets/LoadAsset.h"
#include "core/API.h"
#include "platform/base/Log.h"
#include "platform/net/Downloader.h"
#include "platform/scene/Engine.h"

namespace guide {

std::map<std::string, std::shared_ptr<engine::AssetPack>> MeLoadBundle::BundleTable;
engine::ObjectRef MeLoadBundle::obj;
engine::Ref<MeLoadBundle> MeLoadBundle::self;
std::deque<MeLoadBundle::QuequePack> MeLoadBundle::LoadQueueList;

// The table, queue and references are static and outlive any instance, so whatever is not cleared
// here carries over to the next one.
void MeLoadBundle::ResetState() {
  for (auto& [_, pack] : BundleTable) {
    if (pack) pack->Unload();
  }
  BundleTable.clear();
  LoadQueueList.clear();
  obj.Reset();
  self.Reset();
}

void MeLoadBundle::OnCreate() {
  self = this;
  obj = &Object();
  GetEngine().KeepAcrossLoads(&Object());
}

void MeLoadBundle::Update() {
  if (LoadQueueList.empty() || !isReady) return;
  // Taken off the queue before it starts, because a table hit calls the handler at once and that
  // handler may queue or clear requests itself.
  QuequePack next = std::move(LoadQueueList.front());
  LoadQueueList.pop_front();
  StartLoadBundle(std::move(next.fname), std::move(next.handler));
}

void MeLoadBundle::OnDestroy() { UnLoadAllBundle(); }

void MeLoadBundle::LoadBundle(std::string fname, Handler handler) {
  LoadQueueList.push_back({std::move(fname), std::move(handler)});
}

void MeLoadBundle::Clear() {
  // A load under way is not stopped: once read, its pack still enters the table, but its handler
  // is skipped. StartLoadBundle lowers the flag for the next request.
  isClear = true;
  LoadQueueList.clear();
}

void MeLoadBundle::UnLoadAllBundle() { UnLoadAllBundle(true); }

void MeLoadBundle::UnLoadAllBundle(bool v) {
  // Swap first: destroying objects made from a pack may reach back into the table.
  auto table = std::move(BundleTable);
  BundleTable.clear();
  for (auto& [_, pack] : table) {
    if (pack) pack->Unload(v);
  }
}

void MeLoadBundle::UnLoadBundle(const std::shared_ptr<engine::AssetPack>& bundle) {
  for (auto it = BundleTable.begin(); it != BundleTable.end(); ++it) {
    if (it->second == bundle) {
      BundleTable.erase(it);
      break;
    }
  }
  if (bundle) bundle->Unload(false);
}

// The key is the full name as the handler received it; no extension is added here.
void MeLoadBundle::UnLoadBundle(const std::string& key) {
  auto it = BundleTable.find(key);
  if (it == BundleTable.end()) return;
  auto pack = std::move(it->second);
  BundleTable.erase(it);
  if (pack) pack->Unload(false);
}

void MeLoadBundle::StartLoadBundle(std::string fname, Handler handler) {
  isReady = false;
  isClear = false;
  // The completed name is both the table key and the file name in the URL. A dot anywhere, as in
  // "hall.bin", leaves the name as it is.
  if (fname.find('.') == std::string::npos) fname += API::extend;
  if (auto it = BundleTable.find(fname); it != BundleTable.end()) {
    // The entry found may be null, for a pack that did not open earlier; the handler then gets
    // null without another read.
    isReady = true;
    if (handler) handler(fname, it->second);
    return;
  }
  StartTask(loadPackagedAssets(std::move(fname), std::move(handler)));
}

engine::Task MeLoadBundle::loadPackagedAssets(std::string name, Handler handler) {
  engine::Engine& e = GetEngine();
  const std::string url = "jar:file://" + e.Settings().packagePath + "!/assets/kq/" + name;
  auto* downloader = e.Get<engine::Downloader>();
  if (!downloader) {
    engine::LogError("packaged pack " + name + " cannot be read: no downloader");
    isReady = true;
    if (handler) handler(name, nullptr);
    co_return;
  }
  // The entry is read and opened off the frame thread; the pack is taken as before, two frame
  // ends after the read.
  using Opened = std::shared_ptr<engine::Result<std::shared_ptr<engine::AssetPack>>>;
  engine::DownloadPtr download =
      downloader->StartPrepared(url, [name, types = LoadAsset::ModelTypes()](engine::Bytes& b) {
        return std::any(std::make_shared<engine::Result<std::shared_ptr<engine::AssetPack>>>(
            engine::AssetPack::Open(std::move(b), name, types)));
      });
  co_await engine::Until(download);
  if (download->Failed()) {
    // A failed read makes no table entry, so a later request for the name tries the package again.
    engine::LogError("packaged pack " + name + " cannot be read: " + download->FailureText());
    isReady = true;
    // Also after Clear: the requester learns that the file is not there.
    if (handler) handler(name, nullptr);
    co_return;
  }
  Opened prepared;
  // Stays null when no preparation result is there; the bytes are then opened below, on the frame
  // thread.
  if (auto* p = std::any_cast<Opened>(&download->Prepared())) prepared = *p;
  engine::Bytes bytes = download->TakeData();
  download = nullptr;
  co_await engine::EndOfFrame();
  co_await engine::EndOfFrame();
  std::shared_ptr<engine::AssetPack> pack;
  auto opened =
      prepared ? std::move(*prepared) : engine::AssetPack::Open(std::move(bytes), name, LoadAsset::ModelTypes());
  if (opened) {
    pack = std::move(*opened);
  } else {
    engine::LogError("packaged pack " + name + " is no asset pack: " + opened.error());
    e.GetTrace().Emit(engine::kinds::kAssetFailed,
                      {engine::TraceField(engine::keys::kUrl, url), engine::TraceField("error", opened.error())});
  }
  co_await engine::EndOfFrame();
  // A pack that did not open is remembered as nothing: the package does not change while the
  // app runs, so reading it again would give the same bytes.
  if (!BundleTable.count(name)) BundleTable.emplace(name, pack);
  isReady = true;
  if (handler && !isClear) handler(name, pack);
}

}  // namespace guide
