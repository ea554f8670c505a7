// The shared application state: which scenic spot is selected, which mode the AR scene is in,
// the fixed parts of every asset and page address, the scenic-spot catalogue and the debug
// switch; plus the asset-fetch operations, the catalogue operation, the debug log and the UI
// hit test.
//
// Static members only; nothing makes an instance. The fields hold their initial values before
// first use and keep them for the whole process, across scene loads. All access happens on the
// engine's main thread. ResetState() puts every field back to its initial value; the app never
// calls it (tests and the scenario runner do, between runs in one process).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "platform/base/Ref.h"
#include "platform/scene/AudioClip.h"
#include "platform/scene/SceneObject.h"
#include "platform/scene/Sprite.h"

namespace engine {
class AssetPack;
}

namespace guide {

// A table of scenic-spot keys to display names that keeps its insertion order.
class NameTable {
 public:
  using Entry = std::pair<std::string, std::string>;

  // Adds a row; a key that is present already keeps its first value. False if it was present.
  bool Add(std::string key, std::string name);
  // The display name of a key, or nullptr.
  const std::string* Find(std::string_view key) const;
  size_t Size() const { return entries_.size(); }
  bool Empty() const { return entries_.empty(); }
  const std::vector<Entry>& Entries() const { return entries_; }
  void Clear() { entries_.clear(); }

 private:
  std::vector<Entry> entries_;
};

class API {
 public:
  API() = delete;

  // ---- selection and mode ----
  static std::optional<std::string> SelKey;  // none while nothing is selected
  static engine::ObjectRef SelTrackableTF;
  static engine::ObjectRef SelObj;
  static bool isSingleView;
  static bool isModelview;
  static bool isInShowScrollViewMode;
  static bool lockCamera;
  static bool OnTap;
  static bool loading;
  static int32_t TrackedCount;

  // ---- asset and page addresses ----
  // The asset server base URL; its path is "/orbel/android/assets/" and it ends with a slash.
  static std::string PathURL;
  static const std::string assetsType_mould;
  static const std::string assetsType_image;
  static const std::string assetsType_text;
  static const std::string assetsType_audio;
  static const std::string extend;
  // The panorama host base URL; its path is "/pano/" and it ends with a slash.
  static std::string WebURL;

  // ---- panorama web view ----
  static std::string URL;
  static float UIWidth;

  // ---- messages ----
  static const std::string EVENT_STOP_Yanhua;

  // ---- catalogue and debug ----
  static NameTable Model_NameDic;
  static bool usingDebug;

  // Sets the hosts of the two base URLs, e.g. ("http://127.0.0.1:8642", "http://127.0.0.1:8642").
  // The paths stay "/orbel/android/assets/" and "/pano/".
  static void ConfigureHosts(std::string_view assetServer, std::string_view panoramaHost);
  static void ResetState();

  // ---- asset fetch (cache first, then the asset server) ----
  // Defined in assets/LoadAsset.cpp beside the loader that carries every fetch out: the fetch
  // belongs to the asset layer above this one, which links it in.
  // The model fetch allows one at a time (API::loading). On failure (no download, no pack, no
  // model in it) the gate is cleared and `onFailed` learns why; `callback` never runs then.
  static void LoadAssetsBundleModel(std::string objectName, std::string str,
                                    std::function<void(engine::ObjectRef)> callback,
                                    std::function<void(const std::string&)> onFailed = {});
  static void LoadAssetsBundleImage(std::string str, std::function<void(engine::SpritePtr)> callback);
  static void LoadAssetsBundleText(std::string str, std::function<void(const std::string&)> callback);
  static void LoadAssetsBundleAudio(std::string str, std::function<void(engine::AudioClipPtr)> callback);
  static void LoadAssetsBundle(std::string str, std::function<void(std::shared_ptr<engine::AssetPack>)> callback);

  // ---- catalogue ----
  // Fills Model_NameDic from the scenic-spot catalogue (core/Catalogue.h: the resource
  // "catalogue", else catalogue.json in the scene folder) when it is empty; returns it.
  static NameTable& LoadModel_NameDic();

  // ---- debug overlay ----
  // Appends the text form of `msg` and "\n\r" to the overlay text while usingDebug is set.
  static void Log(std::string_view msg);
  template <class T, class = std::enable_if_t<std::is_arithmetic_v<T>>>
  static void Log(T msg) {
    Log(std::string_view(std::to_string(msg)));
  }
  // Objects, components, vectors: their ToString().
  template <class T>
  requires requires(const T& t) { t.ToString(); }
  static void Log(const T& msg) {
    const std::string text(msg.ToString());
    Log(std::string_view(text));
  }

  // ---- UI ----
  // Whether the pointer is over a UI element that takes ray casts.
  static bool IsPointerOverUIObject();
};

}  // namespace guide
