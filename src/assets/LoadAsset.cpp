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
  if (from.empty()) return text;
  size_t at = 0;
  while ((at = text.find(from, at)) != std::string::npos) {
    text.replace(at, from.size(), to);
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
  }
  return "an unknown kind";
}

std::string CacheRoot(engine::Engine& e) { return e.Settings().persistentDataPath + "/assets/"; }

}  // namespace

struct LoadAsset::PreparedPack {
  engine::AssetPackPtr pack;
  std::string openError;  // when the body is no pack
  // The cache's temporary file, written when the wanted asset came out of a pack to keep.
  engine::files::StagedFile cache;
  std::string cacheError;
};

std::shared_ptr<const std::set<std::string>> LoadAsset::ModelTypes() {
  static const auto types = [] {
    auto s = std::make_shared<std::set<std::string>>(engine::AssetPack::EngineModelTypes());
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
  ReleaseModelGate("the loader was destroyed before the model arrived");
}

void LoadAsset::OnStopLoading() {
  StopAllTasks();
  if (download && !download->Done()) download->Cancel();
  ReleaseModelGate("stopped");
}

void LoadAsset::ReleaseModelGate(const std::string& why) {
  if (holdsModelGate_) {
    holdsModelGate_ = false;
    API::loading = false;
  }
  auto failed = std::move(modelFailed_);
  modelFailed_ = nullptr;
  if (failed) failed(why);
}

// ---- the shared steps ------------------------------------------------------------------------

LoadAsset::Fetch LoadAsset::BeginCachedFetch(std::string AssetPackPath) const {
  Fetch f;
  f.url = AssetPackPath;
  f.isSaved = false;
  const std::string root = CacheRoot(GetEngine());
  f.localPath = ReplaceAll(AssetPackPath, API::PathURL, root);
  // Only a URL below the asset server's base maps to a cache file; anything else is fetched
  // without the cache rather than written to a path made from a URL.
  const bool below = AssetPackPath.rfind(API::PathURL, 0) == 0;
  f.cacheable = below && SafeRelativePath(f.localPath.substr(root.size()));
  if (f.cacheable && engine::files::FileExists(f.localPath)) {
    AssetPackPath = "file://" + f.localPath;
    f.isSaved = true;
  }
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
  std::string cachePath = !f.isSaved && f.cacheable && want != Want::Pack ? f.localPath : std::string();
  auto prepare = [name = std::move(name), cachePath = std::move(cachePath), want,
                  types = ModelTypes()](engine::Bytes& body) -> std::any {
    auto p = std::make_shared<PreparedPack>();
    auto pack = engine::AssetPack::Open(std::move(body), name, types);
    if (!pack) {
      p->openError = pack.error();
      return p;
    }
    p->pack = std::move(*pack);
    if (!TakeWanted(*p->pack, want) || cachePath.empty()) return p;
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

bool LoadAsset::TakeWanted(engine::AssetPack& pack, Want want) {
  switch (want) {
    case Want::Model:
      return FirstAsset(pack, engine::AssetKind::ModelTemplate).ok();
    case Want::Sprite:
      return FirstSprite(pack).ok();
    case Want::Text:
      return pack.Count() > 0 && FirstAsset(pack, engine::AssetKind::Text).ok();
    case Want::Audio:
      return FirstAsset(pack, engine::AssetKind::AudioClip).ok();
    case Want::Pack:
      return false;
  }
  return false;
}

engine::Status LoadAsset::OpenDownloadedPack(Fetch& f) {
  if (download->Failed()) return engine::Error{"download failed: " + download->FailureText()};
  receivedSize_ = download->BodySize();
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
  const std::string name = f.url.substr(f.url.find_last_of('/') + 1);
  // The pack keeps the bytes; the cache is written from them, unchanged.
  auto pack = engine::AssetPack::Open(std::move(received_), name, ModelTypes());
  received_.clear();
  if (!pack) return engine::Error{pack.error()};
  newBundle = std::move(*pack);
  return engine::Status::Ok();
}

engine::Result<engine::Asset> LoadAsset::FirstAsset(engine::AssetPack& pack, engine::AssetKind kind) {
  if (pack.Count() == 0) return engine::Error{"the pack holds no asset"};
  const engine::AssetKind first = pack.Entries()[0].kind;
  if (first != kind) {
    return engine::Error{std::string("the first asset is ") + KindPhrase(first) + ", not " + KindPhrase(kind)};
  }
  return pack.LoadAsset(0);
}

engine::Result<engine::Asset> LoadAsset::FirstSprite(engine::AssetPack& pack) {
  const auto& entries = pack.Entries();
  for (size_t i = 0; i < entries.size(); ++i) {
    if (entries[i].kind == engine::AssetKind::Sprite) return pack.LoadAsset(i);
  }
  return engine::Error{"the pack holds no sprite"};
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

void LoadAsset::Abandon(Fetch& f, const std::string& why) {
  Fail(f, why);
  GetEngine().Destroy(&Object());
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

void LoadAsset::Broke(Fetch& f, bool removeLoader) {
  std::string why = "the fetch ended by an exception";
  try {
    throw;
  } catch (const std::exception& e) {
    why = e.what();
  } catch (...) {
  }
  Fail(f, why);
  ReleaseModelGate(why);
  if (removeLoader && IsAlive()) GetEngine().Destroy(&Object());
}

// ---- the tasks ---------------------------------------------------------------------------------

engine::Task LoadAsset::DelyLoadbunlde(std::string objectName, std::string AssetPackPath, ModelCallback callback,
                                       FailureCallback onFailed) {
  modelFailed_ = std::move(onFailed);
  Fetch f;
  try {
    f = BeginCachedFetch(std::move(AssetPackPath));
    API::Log(">>>> http  " + f.AssetPackPath);
    if (!StartDownload(f, Want::Model)) {
      Fail(f, "no downloader");
      ReleaseModelGate("no downloader");
      GetEngine().Destroy(&Object());
      co_return;
    }
    co_await engine::Until(download);

    const engine::Status opened = OpenDownloadedPack(f);
    API::Log("length: " + std::to_string(receivedSize_));
    auto model = opened ? FirstAsset(engine::AssetKind::ModelTemplate)
                        : engine::Result<engine::Asset>(engine::Error{opened.error()});
    if (!model) {
      Fail(f, model.error());
      ReleaseModelGate(model.error());
      GetEngine().Destroy(&Object());
      co_return;
    }
    if (!f.isSaved && f.cacheable) API::Log("save dir: " + f.localPath);
    WriteCache(f, API::assetsType_mould);
    auto made = newBundle->Instantiate(GetEngine(), *model->model);
    if (!made) {
      Fail(f, made.error());
      ReleaseModelGate(made.error());
      GetEngine().Destroy(&Object());
      co_return;
    }
    engine::SceneObject* object = *made;
    object->SetName(objectName);
    newBundle->Unload();
    // From here the receiver owns the gate: it clears API::loading.
    holdsModelGate_ = false;
    modelFailed_ = nullptr;
    if (callback) callback(engine::ObjectRef(object));
    if (IsAlive()) GetEngine().Destroy(&Object());
  } catch (...) {
    Broke(f, true);
  }
}

engine::Task LoadAsset::DelayLoadAssetPackImage(std::string AssetPackPath, SpriteCallback callback) {
  Fetch f;
  try {
    f = BeginCachedFetch(std::move(AssetPackPath));
    engine::LogInfo("load:" + f.AssetPackPath);
    if (!StartDownload(f, Want::Sprite)) {
      Abandon(f, "no downloader");
      co_return;
    }
    co_await engine::Until(download);

    const engine::Status opened = OpenDownloadedPack(f);
    auto picture = opened ? FirstSprite() : engine::Result<engine::Asset>(engine::Error{opened.error()});
    if (!picture) {
      Abandon(f, picture.error());
      co_return;
    }
    WriteCache(f, API::assetsType_image);
    if (callback) callback(picture->sprite);
    if (!IsAlive()) co_return;
    if (newBundle) newBundle->Unload();
    GetEngine().Destroy(&Object());
  } catch (...) {
    Broke(f, true);
  }
}

engine::Task LoadAsset::DelayLoadAssetPackText(std::string AssetPackPath, TextCallback callback) {
  engine::LogInfo("ab path: " + AssetPackPath);
  Fetch f;
  try {
    f = BeginCachedFetch(std::move(AssetPackPath));
    if (!StartDownload(f, Want::Text)) {
      Abandon(f, "no downloader");
      co_return;
    }
    co_await engine::Until(download);

    const engine::Status opened = OpenDownloadedPack(f);
    if (!opened) {
      Abandon(f, opened.error());
      co_return;
    }
    // An empty text pack delivers nothing, and is not kept: it is no text.
    engine::TextAssetPtr text;
    if (newBundle->Count() > 0) {
      auto abstract = FirstAsset(engine::AssetKind::Text);
      if (!abstract) {
        Abandon(f, abstract.error());
        co_return;
      }
      text = abstract->text;
      WriteCache(f, API::assetsType_text);
    }
    engine::LogInfo("load txt path:" + f.AssetPackPath);
    if (text && callback) callback(text->text);
    if (!IsAlive()) co_return;
    if (newBundle) newBundle->Unload();
    GetEngine().Destroy(&Object());
  } catch (...) {
    Broke(f, true);
  }
}

engine::Task LoadAsset::DelyLoadbunldeAudio(std::string AssetPackPath, AudioCallback callback) {
  Fetch f;
  try {
    f = BeginCachedFetch(std::move(AssetPackPath));
    if (!StartDownload(f, Want::Audio)) {
      Abandon(f, "no downloader");
      co_return;
    }
    co_await engine::Until(download);

    const engine::Status opened = OpenDownloadedPack(f);
    if (!opened) {
      Abandon(f, opened.error());
      co_return;
    }
    engine::AudioClipPtr clip;
    const bool audioFirst = newBundle->Count() > 0 && newBundle->Entries()[0].kind == engine::AssetKind::AudioClip;
    if (audioFirst) {
      auto narration = newBundle->LoadAsset(0);
      if (!narration) {
        Abandon(f, narration.error());
        co_return;
      }
      clip = narration->audio;
      WriteCache(f, API::assetsType_audio);
      newBundle->Unload();
    } else {
      // Not an audio clip first: the receiver gets nothing and plays nothing. The pack is not
      // kept (a cached one is removed), so the next request asks the server again.
      Fail(f, FirstAsset(engine::AssetKind::AudioClip).error());
    }
    if (callback) callback(clip);
    if (IsAlive()) GetEngine().Destroy(&Object());
  } catch (...) {
    Broke(f, true);
  }
}

engine::Task LoadAsset::DelyLoadbunldeAssetPack(std::string AssetPackPath, PackCallback callback) {
  Fetch f;
  try {
    f.url = f.AssetPackPath = std::move(AssetPackPath);
    if (!StartDownload(f, Want::Pack)) {
      Fail(f, "no downloader");
      co_return;
    }
    co_await engine::Until(download);
    if (const engine::Status opened = OpenDownloadedPack(f); !opened) {
      Fail(f, opened.error());
      co_return;
    }
    received_.clear();
    // The receiver owns the pack; it is not unloaded here, and the loader stays.
    if (callback) callback(newBundle);
  } catch (...) {
    Broke(f, false);
  }
}

// ---- starting fetches ----------------------------------------------------------------------------

void LoadAsset::LoadAssetPack(std::string objectName, std::string AssetPackPath, ModelCallback callback,
                              FailureCallback onFailed) {
  StartTask(DelyLoadbunlde(std::move(objectName), std::move(AssetPackPath), std::move(callback), std::move(onFailed)));
}

void LoadAsset::LoadAssetPackImage(std::string AssetPackPath, SpriteCallback callback) {
  StartTask(DelayLoadAssetPackImage(std::move(AssetPackPath), std::move(callback)));
}

void LoadAsset::LoadAssetPackText(std::string AssetPackPath, TextCallback callback) {
  StartTask(DelayLoadAssetPackText(std::move(AssetPackPath), std::move(callback)));
}

void LoadAsset::LoadAssetPackAudio(std::string AssetPackPath, AudioCallback callback) {
  StartTask(DelyLoadbunldeAudio(std::move(AssetPackPath), std::move(callback)));
}

void LoadAsset::LoadAssetPack(std::string AssetPackPath, PackCallback callback) {
  StartTask(DelyLoadbunldeAssetPack(std::move(AssetPackPath), std::move(callback)));
}

// ---- the fetch operations of API -------------------------------------------------------------------

namespace {
LoadAsset* NewLoader() {
  engine::Engine* e = engine::Engine::Current();
  if (!e) return nullptr;
  return e->CreateObject()->AddComponent<LoadAsset>();
}
}  // namespace

void API::LoadAssetsBundleModel(std::string objectName, std::string str,
                                std::function<void(engine::ObjectRef)> callback,
                                std::function<void(const std::string&)> onFailed) {
  if (loading) return;
  loading = true;
  LoadAsset* loader = NewLoader();
  if (!loader) {
    loading = false;
    if (onFailed) onFailed("no engine");
    return;
  }
  loader->holdsModelGate_ = true;
  loader->LoadAssetPack(std::move(objectName), std::move(str), std::move(callback), std::move(onFailed));
}

void API::LoadAssetsBundleImage(std::string str, std::function<void(engine::SpritePtr)> callback) {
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
