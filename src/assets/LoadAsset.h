// LoadAsset: carries out one asset fetch — cache lookup, download (from the cache file or the
// asset server), cache fill, taking the wanted asset out of the pack, delivery to the
// caller's callback — on a short-lived scene object of its own.
//
// The five fetch operations of API create one loader per request (a new object named
// "New Object" at the root) and begin the matching task at once: the part up to the start of
// the download runs inside that call, the rest in the task phase of a later frame, when the
// download has completed. A loader destroys its own object after delivering, except for the
// whole-pack fetch, whose receiver owns the pack. While alive, a loader listens to
// "STOP LOADING ASSETS", which ends its fetch without a callback.
//
// Cache: API::PathURL in the URL is replaced by <persistent data>/assets/; a file there is
// taken as the asset and read through a "file://" URL. A downloaded pack is written to the
// cache (temporary file and rename) only after it has opened and its asset has come out, so a
// failed download or a body that is no pack never reaches the cache; a cached file that no
// longer opens is removed, so that the next request downloads again. Failures log an error,
// emit "asset.failed" and never call the callback; a failed model fetch clears API::loading
// and tells its `onFailed`.
//
// Every kind goes through one pipeline (Run): where the bytes come from (Locate: the cache or
// the server), the download, the pack, the asset the kind wants taken out (Take, by the
// preparation and by the frame alike), the cache write, the delivery and the loader's end; the
// five operations only say what is wanted and turn what was taken into their callback's
// argument. How the kinds differ otherwise (the cache, the order of unload and delivery, a
// narration that is no clip, the pack that stays with its receiver) is one table (KindOf).
//
// Off the frame thread: the downloader opens the pack, takes out the asset the fetch asks for
// and writes the cache's temporary file (a preparation, see Downloader), so that the frame in
// which the download completes only renames that file into place and delivers. What the
// preparation did is what the frame would have done, in the same frame and with the same trace.
#pragma once

#include <functional>
#include <memory>
#include <set>
#include <string>

#include "platform/assets/AssetPack.h"
#include "platform/base/Ref.h"
#include "platform/net/Downloader.h"
#include "platform/scene/AudioClip.h"
#include "platform/scene/Component.h"
#include "platform/scene/Sprite.h"

namespace guide {

class API;

class LoadAsset : public engine::Component {
 public:
  using ModelCallback = std::function<void(engine::ObjectRef)>;
  using FailureCallback = std::function<void(const std::string&)>;
  using SpriteCallback = std::function<void(engine::SpritePtr)>;
  using TextCallback = std::function<void(const std::string&)>;
  using AudioCallback = std::function<void(engine::AudioClipPtr)>;
  using PackCallback = std::function<void(std::shared_ptr<engine::AssetPack>)>;

  // The component types a downloaded model template may use: the ground plate, the appear
  // animation, the camera-facing turn, the engine's renderers, colliders and mesh data, and
  // an audio source and a text (a sound and a sign of the place).
  static std::shared_ptr<const std::set<std::string>> ModelTypes();

  // The pack opened from the current download; nothing when a fetch starts.
  std::shared_ptr<engine::AssetPack> newBundle;
  // The download of the current fetch.
  engine::DownloadPtr download;

  // The five fetches on this loader (the API operations call these; they do not gate).
  void LoadAssetPack(std::string objectName, std::string AssetPackPath, ModelCallback callback,
                     FailureCallback onFailed = {});
  void LoadAssetPackImage(std::string AssetPackPath, SpriteCallback callback);
  void LoadAssetPackText(std::string AssetPackPath, TextCallback callback);
  void LoadAssetPackAudio(std::string AssetPackPath, AudioCallback callback);
  void LoadAssetPack(std::string AssetPackPath, PackCallback callback);

  // Stops every fetch of this loader: no callback runs, nothing more is written.
  void OnStopLoading();

 protected:
  void OnCreate() override;
  void OnDestroy() override;

 private:
  friend class API;

  // What a fetch takes out of its pack: a model template, a sprite, a text or an audio clip
  // first, or the whole pack. Decided once, by the operation that starts the fetch.
  enum class Want { Model, Sprite, Text, Audio, Pack };
  // How the fetch of one kind differs from the others' (KindOf).
  struct Kind;
  // What a preparation made of a downloaded body (see the header comment).
  struct PreparedPack;

  // What came out of the pack for the fetch (Take).
  struct Taken {
    engine::Asset asset;
    bool found = false;         // the wanted asset is there and decoded
    std::string missing;        // why it is not there ("" when there is simply nothing to take)
    engine::ObjectRef made;     // a model: the object made from its template
    engine::AssetPackPtr pack;  // the whole-pack fetch: the pack
  };

  // One fetch as asked for: what is wanted from where, and the receiver, which hears of what
  // was taken (each operation turns that into its callback's argument).
  struct Request {
    Want want = Want::Pack;
    std::string url;
    std::string objectName;  // a model's name, and who hears of its failure
    FailureCallback onFailed;
    std::function<void(Taken&)> deliver;
  };

  // The state of one fetch (the task's own fields).
  struct Fetch {
    std::string AssetPackPath;
    std::string url;  // the request URL as given
    std::string localPath;
    bool isSaved = false;
    bool cacheable = false;
    bool written = false;  // this fetch wrote localPath
  };

  static const Kind& KindOf(Want want);
  static const std::string& TypeFolder(Want want);

  // The one fetch pipeline of every kind: where the bytes come from, the download, the pack,
  // the asset taken out, the cache, the delivery and the loader's end.
  engine::Task Run(Request request);
  void Start(Request request);

  // Where the bytes of a request come from: the cache path of the URL, and the "file://" form
  // of it when the asset is cached (the server otherwise). A fetch without the cache takes
  // the URL as it is.
  Fetch Locate(std::string AssetPackPath) const;
  static Fetch Uncached(std::string AssetPackPath);
  // Forgets the previous pack and starts the download, with the preparation of what the fetch
  // wants (false: no downloader).
  bool StartDownload(const Fetch& f, Want want);
  // After the download: checks it and opens the pack into newBundle.
  engine::Status OpenDownloadedPack(Fetch& f);
  // Takes out what `want` asks for: the first asset of the kind (for a picture: the first
  // sprite), decoded; no other asset is decoded. A pack without it answers why (an empty text
  // pack: nothing, quietly); a payload that does not decode is the error. The preparation and
  // the frame both take through here.
  static engine::Result<Taken> Take(engine::AssetPack& pack, Want want);
  // Writes the downloaded bytes to the cache (first creating `typeFolder`), once the asset
  // the fetch asked for has come out of them.
  void WriteCache(Fetch& f, const std::string& typeFolder);
  // A failed fetch: log, trace, and remove a cached file that did not serve.
  void Fail(Fetch& f, const std::string& why);
  // A failed fetch that ends here: Fail, release the model gate (a model's), and remove the
  // loader unless the kind keeps it.
  void Abandon(Fetch& f, Want want, const std::string& why);
  void ReleaseModelGate(const std::string& why);
  // Inside a catch block of a task: the fetch failed by an exception. Fails it, releases the
  // model gate and removes the loader as Abandon does, so that no exception leaves the task
  // with the gate shut.
  void Broke(Fetch& f, Want want);

  engine::Bytes received_;
  size_t receivedSize_ = 0;
  std::shared_ptr<PreparedPack> prepared_;
  // Set while a model fetch started through API holds API::loading.
  bool holdsModelGate_ = false;
  FailureCallback modelFailed_;
};

}  // namespace guide
