#include "assets/LoadAsset.h"

#include <utility>

#include "core/API.h"
#include "core/Messages.h"
#include "core/TraceKinds.h"
#include "platform/base/Files.h"
#include "platform/base/Log.h"
#include "platform/scene/Engine.h"

namespace guide {

namespace {

std::string ReplaceAll(std::string text, const std::string& from, const std::string& to) {
  // An empty search text is found at every position, so the loop below would never end.
  if (from.empty()) return text;
  size_t at = 0;
  while ((at = text.find(from, at)) != std::string::npos) {
    text.replace(at, from.size(), to);
    // The search goes on behind the inserted text; otherwise a replacement that contains the
    // search text would be replaced again without end.
    at += to.size();
  }
  return text;
}

// The part below the base URL must stay inside the cache folder.
bool SafeRelativePath(const std::string& rel) {
  if (rel.empty() || rel.front() == '/' || rel.find('\\') != std::string::npos) return false;
  size_t start = 0;
  while (start <= rel.size()) {
    const size_t end = rel.find('/', start);
    const std::string part = rel.substr(start, end == std::string::npos ? std::string::npos : end - start);
    // Each part between slashes is tested, the last one included. For "a/" the second round starts
    // at 2, equal to the size, and yields an empty part, so a trailing or doubled slash is refused
    // just like "..".
    if (part.empty() || part == "." || part == "..") return false;
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return true;
}

// "a model", "an audio clip": a kind in a sentence.
const char* KindPhrase(engine::AssetKind kind) {
  switch (kind) {
    case engine::AssetKind::ModelTemplate:
      return "a model";
    case engine::AssetKind::Sprite:
      return "a sprite";
    case engine::AssetKind::Text:
      return "a text";
    case engine::AssetKind::AudioClip:
      return "an audio clip";
    case engine::AssetKind::Mesh:
      return "a mesh";
  }
  return "an unknown kind";
}

// The closing slash matters: type folders are appended directly, and BeginCachedFetch cuts off
// exactly this length to get the relative path.
std::string CacheRoot(engine::Engine& e) { return e.Settings().persistentDataPath + "/assets/"; }

}  // namespace

// What the worker hands to the frame thread: either an opened pack or the text of the error that
// prevented it. A failed cache write is kept apart in cacheError, because the pack can still be
// delivered.
struct LoadAsset::PreparedPack {
  engine::AssetPackPtr pack;
  std::string openError;  // when the body is no pack
  // The cache's temporary file, written when the wanted asset came out of a pack to keep.
  engine::files::StagedFile cache;
  std::string cacheError;
};

struct LoadAsset::Kind {
  bool cached;           // looked up in and written to the cache
  bool unloadFirst;      // the pack is unloaded before the receiver hears of its asset
  bool deliversMissing;  // a pack without the asset still reaches the receiver, with nothing
  bool keepsLoader;      // the receiver owns the pack: the loader stays
};

const LoadAsset::Kind& LoadAsset::KindOf(Want want) {
  static constexpr Kind kModel{true, true, false, false};
  static constexpr Kind kSprite{true, false, false, false};
  static constexpr Kind kText{true, false, false, false};
  // A narration that is no clip: the receiver plays nothing.
  static constexpr Kind kAudio{true, true, true, false};
  static constexpr Kind kPack{false, false, false, true};
  switch (want) {
    case Want::Model:
      return kModel;
    case Want::Sprite:
      return kSprite;
    case Want::Text:
      return kText;
    case Want::Audio:
      return kAudio;
    case Want::Pack:
      break;
  }
  return kPack;
}

// Each kind writes to its own type folder, whatever folder the URL names.
const std::string& LoadAsset::TypeFolder(Want want) {
  static const std::string none;
  switch (want) {
    case Want::Model:
      return API::assetsType_mould;
    case Want::Sprite:
      return API::assetsType_image;
    case Want::Text:
      return API::assetsType_text;
    case Want::Audio:
      return API::assetsType_audio;
    case Want::Pack:
      break;
  }
  return none;
}

// The set is built at the first call and never changed afterwards, so the preparation on the
// worker can share it with the frame thread without a lock.
std::shared_ptr<const std::set<std::string>> LoadAsset::ModelTypes() {
  static const auto types = [] {
    auto s = std::make_shared<std::set<std::string>>(engine::AssetPack::EngineModelTypes());
    // These must be the names under which RegisterArComponents registers the types.
    s->insert({"Diban", "AppearAnimation", "RotateByCamera"});
    // What a model may fairly carry of the engine's own display and sound: a sign's text, a
    // sound of the place. Never a control, a service or one of the app's controllers.
    s->insert({"AudioSource", "Text"});
    return std::shared_ptr<const std::set<std::string>>(std::move(s));
  }();
  return types;
}

// From creation on, not from the first frame: a stop broadcast in the frame of the request
// (a back press right after a tap) must reach this fetch too.
void LoadAsset::OnCreate() {
  GetEngine().Messages().Listen(this, messages::kStopLoadingAssets, [this] { OnStopLoading(); });
}

void LoadAsset::OnDestroy() {
  GetEngine().Messages().StopListening(this, messages::kStopLoadingAssets);
  if (download) download->Cancel();
  // After a delivered model or a reported failure this does nothing, because the gate and the
  // failure callback have been cleared by then. It matters when the loader goes away in the middle
  // of a fetch.
  ReleaseModelGate("the loader was destroyed before the model arrived");
}

void LoadAsset::OnStopLoading() {
  StopAllTasks();
  if (download && !download->Done()) download->Cancel();
  ReleaseModelGate("stopped");
}

// Ends a model request that delivers nothing. The flag holdsModelGate_ keeps loaders of other
// kinds from clearing an API::loading that belongs to a model fetch still under way. A second call
// finds nothing left to do.
void LoadAsset::ReleaseModelGate(const std::string& why) {
  if (holdsModelGate_) {
    holdsModelGate_ = false;
    API::loading = false;
  }
  // The callback is taken out of the member before it runs, so it is called at most once even if
  // it leads back here. API::loading is already cleared, so it may also request the next model.
  auto failed = std::move(modelFailed_);
  modelFailed_ = nullptr;
  if (failed) failed(why);
}

// ---- the pipeline --------------------------------------------------------------------------------

engine::Task LoadAsset::Run(Request r) {
  const Kind& kind = KindOf(r.want);
  if (r.want == Want::Model) modelFailed_ = std::move(r.onFailed);
  Fetch f;
  try {
    if (r.want == Want::Text) engine::LogInfo("ab path: " + r.url);
    f = kind.cached ? Locate(std::move(r.url)) : Uncached(std::move(r.url));
    if (r.want == Want::Model) API::Log(">>>> http  " + f.AssetPackPath);
    if (r.want == Want::Sprite) engine::LogInfo("load:" + f.AssetPackPath);
    if (!StartDownload(f, r.want)) {
      Abandon(f, r.want, "no downloader");
      co_return;
    }
    co_await engine::Until(download);

    const engine::Status opened = OpenDownloadedPack(f);
    if (r.want == Want::Model) API::Log("length: " + std::to_string(receivedSize_));
    if (!opened) {
      Abandon(f, r.want, opened.error());
      co_return;
    }
    if (r.want == Want::Pack) {
      received_.clear();
      // The receiver owns the pack; it is not unloaded here, and the loader stays.
      Taken whole;
      whole.pack = newBundle;
      r.deliver(whole);
      co_return;
    }
    auto taken = Take(*newBundle, r.want);
    if (!taken) {
      Abandon(f, r.want, taken.error());
      co_return;
    }
    if (taken->found) {
      if (r.want == Want::Model && !f.isSaved && f.cacheable) API::Log("save dir: " + f.localPath);
      WriteCache(f, TypeFolder(r.want));
    } else if (!taken->missing.empty()) {
      if (!kind.deliversMissing) {
        Abandon(f, r.want, taken->missing);
        co_return;
      }
      // The pack is not kept (a cached one is removed), so the next request asks the server
      // again.
      Fail(f, taken->missing);
    }
    if (r.want == Want::Model) {
      auto made = newBundle->Instantiate(GetEngine(), *taken->asset.model);
      if (!made) {
        Abandon(f, r.want, made.error());
        co_return;
      }
      (*made)->SetName(r.objectName);
      taken->made = engine::ObjectRef(*made);
    }
    if (r.want == Want::Text) engine::LogInfo("load txt path:" + f.AssetPackPath);
    if (kind.unloadFirst && newBundle) newBundle->Unload();
    if (r.want == Want::Model) {
      // From here the receiver owns the gate: it clears API::loading.
      holdsModelGate_ = false;
      modelFailed_ = nullptr;
    }
    r.deliver(*taken);
    if (!IsAlive()) co_return;
    if (newBundle) newBundle->Unload();
    GetEngine().Destroy(&Object());
  } catch (...) {
    Broke(f, r.want);
  }
}

void LoadAsset::Start(Request request) { StartTask(Run(std::move(request))); }

LoadAsset::Fetch LoadAsset::Locate(std::string AssetPackPath) const {
  Fetch f;
  f.url = AssetPackPath;
  f.isSaved = false;
  const std::string root = CacheRoot(GetEngine());
  f.localPath = ReplaceAll(AssetPackPath, API::PathURL, root);
  // Only a URL below the asset server's base maps to a cache file; anything else is fetched
  // without the cache rather than written to a path made from a URL.
  const bool below = AssetPackPath.rfind(API::PathURL, 0) == 0;
  f.cacheable = below && SafeRelativePath(f.localPath.substr(root.size()));
  // A cached file is taken as the asset, unchanged: the one place that decides whether the
  // cache's copy serves.
  if (f.cacheable && engine::files::FileExists(f.localPath)) {
    AssetPackPath = "file://" + f.localPath;
    f.isSaved = true;
  }
  f.AssetPackPath = std::move(AssetPackPath);
  return f;
}

LoadAsset::Fetch LoadAsset::Uncached(std::string AssetPackPath) {
  Fetch f;
  f.url = AssetPackPath;
  f.AssetPackPath = std::move(AssetPackPath);
  return f;
}

bool LoadAsset::StartDownload(const Fetch& f, Want want) {
  newBundle = nullptr;
  prepared_ = nullptr;
  received_.clear();
  receivedSize_ = 0;
  auto* downloader = GetEngine().Require<engine::Downloader>("Downloader", "LoadAsset");
  if (!downloader) {
    download = nullptr;
    return false;
  }
  // Everything the preparation uses is its own: it runs on another thread.
  std::string name = f.url.substr(f.url.find_last_of('/') + 1);
  std::string cachePath = !f.isSaved && f.cacheable ? f.localPath : std::string();
  auto prepare = [name = std::move(name), cachePath = std::move(cachePath), want,
                  types = ModelTypes()](engine::Bytes& body) -> std::any {
    auto p = std::make_shared<PreparedPack>();
    auto pack = engine::AssetPack::Open(std::move(body), name, types);
    if (!pack) {
      p->openError = pack.error();
      return p;
    }
    p->pack = std::move(*pack);
    auto taken = Take(*p->pack, want);
    if (!taken || !taken->found || cachePath.empty()) return p;
    engine::files::CreateDirectories(engine::files::ParentPath(cachePath));
    const engine::Bytes& raw = p->pack->RawBytes();
    auto staged = engine::files::StagedFile::Stage(cachePath, raw.data(), raw.size());
    if (staged) {
      p->cache = std::move(*staged);
    } else {
      p->cacheError = staged.error();
    }
    return p;
  };
  download = downloader->StartPrepared(f.AssetPackPath, std::move(prepare));
  return true;
}

// Leaves the opened pack in newBundle, or returns an error for the task to report. Call it once,
// after the download is done, since it moves the result out of the download.
engine::Status LoadAsset::OpenDownloadedPack(Fetch& f) {
  if (download->Failed()) return engine::Error{"download failed: " + download->FailureText()};
  receivedSize_ = download->BodySize();
  // This form of any_cast gives null for an empty or foreign value instead of throwing, which
  // leads to the fallback below.
  if (auto* made = std::any_cast<std::shared_ptr<PreparedPack>>(&download->Prepared()); made && *made) {
    prepared_ = std::move(*made);
    download->Prepared().reset();
    if (!prepared_->pack) return engine::Error{prepared_->openError};
    newBundle = prepared_->pack;
    return engine::Status::Ok();
  }
  // Not prepared (a downloader without a worker for it, or a preparation that threw): the
  // same work here.
  received_ = download->TakeData();
  // Without a slash find_last_of gives npos, and adding 1 wraps to 0, so the whole URL serves as
  // the name.
  const std::string name = f.url.substr(f.url.find_last_of('/') + 1);
  // The pack keeps the bytes; the cache is written from them, unchanged.
  auto pack = engine::AssetPack::Open(std::move(received_), name, ModelTypes());
  received_.clear();
  if (!pack) return engine::Error{pack.error()};
  newBundle = std::move(*pack);
  return engine::Status::Ok();
}

engine::Result<LoadAsset::Taken> LoadAsset::Take(engine::AssetPack& pack, Want want) {
  Taken t;
  const auto& entries = pack.Entries();
  size_t at = 0;
  if (want == Want::Pack) return t;
  if (want == Want::Sprite) {
    while (at < entries.size() && entries[at].kind != engine::AssetKind::Sprite) ++at;
    if (at == entries.size()) {
      t.missing = "the pack holds no sprite";
      return t;
    }
  } else {
    const engine::AssetKind kind = want == Want::Model  ? engine::AssetKind::ModelTemplate
                                   : want == Want::Text ? engine::AssetKind::Text
                                                        : engine::AssetKind::AudioClip;
    if (entries.empty()) {
      // An empty text pack delivers nothing, and is not kept: it is no text.
      if (want != Want::Text) t.missing = "the pack holds no asset";
      return t;
    }
    if (entries[0].kind != kind) {
      t.missing = std::string("the first asset is ") + KindPhrase(entries[0].kind) + ", not " + KindPhrase(kind);
      return t;
    }
  }
  auto asset = pack.LoadAsset(at);
  if (!asset) return engine::Error{asset.error()};
  t.asset = std::move(*asset);
  t.found = true;
  return t;
}

void LoadAsset::WriteCache(Fetch& f, const std::string& typeFolder) {
  if (f.isSaved || !f.cacheable) return;
  engine::Engine& e = GetEngine();
  const std::string folder = CacheRoot(e) + typeFolder;
  if (!engine::files::DirectoryExists(folder)) engine::files::CreateDirectories(folder);
  // The URL may name another type folder than the task's own.
  engine::files::CreateDirectories(engine::files::ParentPath(f.localPath));
  // Written off the frame thread when the download's preparation could; then only renamed
  // here (the folder is not flushed: a crash may undo the rename, never tear the file).
  PreparedPack* p = prepared_ && prepared_->pack == newBundle ? prepared_.get() : nullptr;
  engine::Status st;
  if (p && p->cache.Staged() && p->cache.Path() == f.localPath) {
    st = p->cache.Commit(false);
  } else if (p && !p->cacheError.empty()) {
    st = engine::Error{p->cacheError};
  } else {
    st = engine::files::WriteAllAtomic(f.localPath, newBundle->RawBytes());
  }
  if (!st) {
    engine::LogError("asset cache write failed: " + st.error());
    e.GetTrace().Emit(kinds::kCacheError,
                      {engine::TraceField("path", f.localPath), engine::TraceField("error", st.error())});
    return;
  }
  f.written = true;
  e.GetTrace().Emit(kinds::kCacheWrite,
                    {engine::TraceField("path", f.localPath),
                     engine::TraceField::Number("bytes", static_cast<double>(newBundle->RawBytes().size()))});
}

void LoadAsset::Fail(Fetch& f, const std::string& why) {
  engine::Engine& e = GetEngine();
  engine::LogError("asset fetch failed: " + f.AssetPackPath + ": " + why);
  e.GetTrace().Emit(engine::kinds::kAssetFailed,
                    {engine::TraceField(engine::keys::kUrl, f.AssetPackPath), engine::TraceField("error", why)});
  // A cached file that does not serve would fail for ever: remove it, the next request
  // downloads again.
  if ((f.isSaved || f.written) && engine::files::Remove(f.localPath)) {
    e.GetTrace().Emit(kinds::kCacheRemove,
                      {engine::TraceField("path", f.localPath), engine::TraceField("reason", why)});
  }
  if (newBundle) newBundle->Unload();
  newBundle = nullptr;
  prepared_ = nullptr;
  received_.clear();
}

void LoadAsset::Abandon(Fetch& f, Want want, const std::string& why) {
  Fail(f, why);
  if (want == Want::Model) ReleaseModelGate(why);
  if (!KindOf(want).keepsLoader && IsAlive()) GetEngine().Destroy(&Object());
}

void LoadAsset::Broke(Fetch& f, Want want) {
  std::string why = "the fetch ended by an exception";
  try {
    throw;
  } catch (const std::exception& e) {
    why = e.what();
  } catch (...) {
  }
  // Whatever the kind: no exception may leave the gate shut.
  Fail(f, why);
  ReleaseModelGate(why);
  if (!KindOf(want).keepsLoader && IsAlive()) GetEngine().Destroy(&Object());
}

// ---- starting fetches ----------------------------------------------------------------------------

void LoadAsset::LoadAssetPack(std::string objectName, std::string AssetPackPath, ModelCallback callback,
                              FailureCallback onFailed) {
  Start({Want::Model, std::move(AssetPackPath), std::move(objectName), std::move(onFailed),
         [callback = std::move(callback)](Taken& t) {
           if (callback) callback(t.made);
         }});
}

void LoadAsset::LoadAssetPackImage(std::string AssetPackPath, SpriteCallback callback) {
  Start({Want::Sprite, std::move(AssetPackPath), {}, {}, [callback = std::move(callback)](Taken& t) {
           if (callback) callback(t.asset.sprite);
         }});
}

void LoadAsset::LoadAssetPackText(std::string AssetPackPath, TextCallback callback) {
  Start({Want::Text, std::move(AssetPackPath), {}, {}, [callback = std::move(callback)](Taken& t) {
           if (t.asset.text && callback) callback(t.asset.text->text);
         }});
}

void LoadAsset::LoadAssetPackAudio(std::string AssetPackPath, AudioCallback callback) {
  Start({Want::Audio, std::move(AssetPackPath), {}, {}, [callback = std::move(callback)](Taken& t) {
           if (callback) callback(t.asset.audio);
         }});
}

void LoadAsset::LoadAssetPack(std::string AssetPackPath, PackCallback callback) {
  Start({Want::Pack, std::move(AssetPackPath), {}, {}, [callback = std::move(callback)](Taken& t) {
           if (callback) callback(t.pack);
         }});
}

// ---- the fetch operations of API -------------------------------------------------------------------

namespace {
// Every request gets a loader on an object of its own, so fetches can run side by side and
// destroying the object ends just one. Null when there is no current engine.
LoadAsset* NewLoader() {
  engine::Engine* e = engine::Engine::Current();
  if (!e) return nullptr;
  return e->CreateObject()->AddComponent<LoadAsset>();
}
}  // namespace

void API::LoadAssetsBundleModel(std::string objectName, std::string str,
                                std::function<void(engine::ObjectRef)> callback,
                                std::function<void(const std::string&)> onFailed) {
  // A model request made while another is under way is dropped without calling either callback.
  if (loading) return;
  loading = true;
  LoadAsset* loader = NewLoader();
  if (!loader) {
    loading = false;
    if (onFailed) onFailed("no engine");
    return;
  }
  // Set before the task starts: the task can fail before its first wait, and ReleaseModelGate
  // clears API::loading only for a loader that holds the gate.
  loader->holdsModelGate_ = true;
  loader->LoadAssetPack(std::move(objectName), std::move(str), std::move(callback), std::move(onFailed));
}

void API::LoadAssetsBundleImage(std::string str, std::function<void(engine::SpritePtr)> callback) {
  // Not bound to API::loading, so several can run at once. Without an engine the request is
  // dropped and the callback is not called; the same holds for the text, audio and pack requests
  // below.
  if (LoadAsset* loader = NewLoader()) loader->LoadAssetPackImage(std::move(str), std::move(callback));
}

void API::LoadAssetsBundleText(std::string str, std::function<void(const std::string&)> callback) {
  if (LoadAsset* loader = NewLoader()) loader->LoadAssetPackText(std::move(str), std::move(callback));
}

void API::LoadAssetsBundleAudio(std::string str, std::function<void(engine::AudioClipPtr)> callback) {
  if (LoadAsset* loader = NewLoader()) loader->LoadAssetPackAudio(std::move(str), std::move(callback));
}

void API::LoadAssetsBundle(std::string str, std::function<void(std::shared_ptr<engine::AssetPack>)> callback) {
  if (LoadAsset* loader = NewLoader()) loader->LoadAssetPack(std::move(str), std::move(callback));
}

}  // namespace guide
