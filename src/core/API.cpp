#include "core/API.h"

#include "core/Catalogue.h"
#include "core/DebugTools.h"
#include "core/Messages.h"
#include "platform/base/Files.h"
#include "platform/base/Log.h"
#include "platform/input/Input.h"
#include "platform/scene/Engine.h"
#include "platform/scene/Resources.h"
#include "platform/scene/TextAsset.h"
#include "platform/ui/UIEventSystem.h"

namespace guide {

namespace {
// The host has no closing slash because both paths begin with one.
const char* const kDefaultHost = "http://127.0.0.1:8642";
const char* const kAssetPath = "/orbel/android/assets/";
const char* const kPanoramaPath = "/pano/";
}  // namespace

bool NameTable::Add(std::string key, std::string name) {
  if (Find(key)) return false;
  entries_.emplace_back(std::move(key), std::move(name));
  return true;
}

// Scans the rows in insertion order. The pointer aims into the vector, so a later Add or Clear can
// invalidate it.
const std::string* NameTable::Find(std::string_view key) const {
  for (const auto& [k, v] : entries_) {
    if (k == key) return &v;
  }
  return nullptr;
}

std::optional<std::string> API::SelKey;
engine::ObjectRef API::SelTrackableTF;
engine::ObjectRef API::SelObj;
bool API::isSingleView = false;
bool API::isModelview = false;
bool API::isInShowScrollViewMode = false;
bool API::lockCamera = false;
bool API::OnTap = false;
bool API::loading = false;
int32_t API::TrackedCount = 0;

std::string API::PathURL = std::string(kDefaultHost) + kAssetPath;
const std::string API::assetsType_mould = "mould/";
const std::string API::assetsType_image = "image/";
const std::string API::assetsType_text = "text/";
const std::string API::assetsType_audio = "audio/";
const std::string API::extend = ".kq";
std::string API::WebURL = std::string(kDefaultHost) + kPanoramaPath;

std::string API::URL;
float API::UIWidth = 0;

const std::string API::EVENT_STOP_Yanhua = messages::kStopYanhua;

NameTable API::Model_NameDic;
bool API::usingDebug = false;

void API::ConfigureHosts(std::string_view assetServer, std::string_view panoramaHost) {
  // Drops all closing slashes, so "host", "host/" and "host//" all give "host/pano/" once the path
  // is added.
  auto trim = [](std::string_view h) {
    while (!h.empty() && h.back() == '/') h.remove_suffix(1);
    return std::string(h);
  };
  PathURL = trim(assetServer) + kAssetPath;
  WebURL = trim(panoramaHost) + kPanoramaPath;
}

NameTable& API::LoadModel_NameDic() {
  if (Model_NameDic.Empty()) {
    // The catalogue is content: the text resource "catalogue" where the platform has put one,
    // else the file beside the authored scenes (written with the AR scene from the city's list
    // of spots). A missing or broken one is said in the log and leaves the table empty.
    engine::Engine* e = engine::Engine::Current();
    if (!e) return Model_NameDic;
    engine::Resources& resources = e->GetResources();
    auto text = resources.Find<engine::TextAsset>(kCatalogueResource);
    std::string origin = kCatalogueResource;
    if (!text) {
      origin = engine::files::JoinPath(e->Settings().sceneFolder, kCatalogueFile);
      auto bytes = engine::files::ReadAll(origin);
      if (!bytes) {
        engine::LogError("no scenic-spot catalogue: " + bytes.error());
        return Model_NameDic;
      }
      text = std::make_shared<const engine::TextAsset>(
          engine::TextAsset{kCatalogueResource, std::string(bytes->begin(), bytes->end())});
      resources.Add<engine::TextAsset>(kCatalogueResource, text);
    }
    auto rows = ReadCatalogue(text->text, origin);
    if (!rows) {
      engine::LogError("the scenic-spot catalogue cannot be read: " + rows.error());
      return Model_NameDic;
    }
    for (const auto& [key, name] : rows->Entries()) Model_NameDic.Add(key, name);
  }
  return Model_NameDic;
}

void API::Log(std::string_view msg) {
  if (!usingDebug) return;
  // The text is stored before the overlay and engine checks, so messages logged without an engine
  // are kept and appear once an overlay exists.
  DebugTools::log.append(msg);
  DebugTools::log.append("\n\r");
  if (DebugTools::obj) return;
  engine::Engine* e = engine::Engine::Current();
  if (!e) return;
  engine::SceneObject* overlay = e->CreateObject("~DebugTools");
  // Set before the component is added, so that a Log call during its creation stops at the check
  // above instead of making a second overlay.
  DebugTools::obj = overlay;
  overlay->AddComponent<DebugTools>();
  engine::SceneObject* me = e->Find("~ME~");
  if (!me) me = e->CreateObject("~ME~");
  overlay->SetParent(me, true);
}

bool API::IsPointerOverUIObject() {
  engine::Engine* e = engine::Engine::Current();
  engine::UIEventSystem* events = engine::UIEventSystem::Current();
  // Without an engine or event system the pointer counts as not over the UI.
  if (!e || !events) return false;
  const engine::Input* input = e->Get<engine::Input>();
  // Without an input service the ray cast still runs, at a default-constructed position.
  const engine::Vector2 pointer = input ? input->PointerPosition() : engine::Vector2();
  std::vector<engine::UIRaycastHit> results;
  events->RaycastAll(pointer, results);
  return !results.empty();
}

// PathURL and WebURL are not touched, so hosts set through ConfigureHosts outlast a reset. The
// emptied catalogue is filled again by the next LoadModel_NameDic.
void API::ResetState() {
  SelKey.reset();
  SelTrackableTF.Reset();
  SelObj.Reset();
  isSingleView = isModelview = isInShowScrollViewMode = lockCamera = OnTap = loading = false;
  TrackedCount = 0;
  URL.clear();
  UIWidth = 0;
  Model_NameDic.Clear();
  usingDebug = false;
  DebugTools::log.clear();
  DebugTools::obj.Reset();
}

}  // namespace guide
