/*
 * Defines the shared static state and the helpers that work on it. ConfigureHosts joins each host
 * with its fixed path, and LoadModel_NameDic fills the catalogue on first use. Log collects text
 * in DebugTools and creates the overlay that draws it when there is none, while
 * IsPointerOverUIObject asks the current event system. The helpers that need an engine look up the
 * current one on each call and return early without it.
 */
#include "core/API.h"

#include "core/DebugTools.h"
#include "core/Messages.h"
#include "platform/input/Input.h"
#include "platform/scene/Engine.h"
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
  // Only an empty table is filled, so rows added beforehand keep the catalogue out. Callers get
  // the shared table itself, and what they change stays until it is cleared.
  if (Model_NameDic.Empty()) {
    static const char* const kCatalogue[][2] = {
        {"huayuhu", "花雨湖生态休闲旅游区"},
        {"huanancheng", "华南城"},
        {"minzubowuguan", "广西民族博物馆"},
        {"guangxikejiguan", "广西科技馆"},
        {"guangxiguihuaguan", "广西规划馆"},
        {"qingxiushan", "南宁青秀山旅游风景区"},
        {"longhushan", "龙虎山风景区"},
        {"jinlundong", "金伦洞景区"},
        {"yunlihu", "云里湖景区"},
        {"shuijinshunzhuang", "水锦\u00b7顺庄"},
        {"dalonghu", "大龙湖景区"},
        {"jinlianhu", "金莲湖景区"},
        {"xiaketaoyuan", "霞客桃源景区"},
        {"huahuadashijie", "花花大世界"},
        {"yilingyan", "伊岭岩风景区"},
        {"damingshan", "南宁大明山风景旅游区"},
        {"wanguchayuan", "万古茶园景区"},
        {"baiheguan", "白鹤观旅游景区"},
        {"shishangongyuan", "狮山公园景区"},
        {"hetiannonggeng", "禾田农耕文化园景区"},
        {"gumingzhai", "鼓鸣寨景区"},
        {"kunlunguan", "昆仑关旅游风景区"},
        {"fenghuanggu", "南宁凤凰谷生态景区"},
        {"caishishuxiangguzhai", "蔡氏书香古宅"},
        {"yaoyongzhiwuyuan", "广西药用植物园"},
        {"jiahecheng", "嘉和城景区"},
        {"jiuquwanwenquan", "九曲湾温泉度假村"},
        {"jiulongpubu", "九龙瀑布景区"},
        {"baguitianyuan", "八桂田园"},
        {"renmingongyuan", "南宁市人民公园"},
        {"haidishijie", "南宁海底世界"},
        {"mingehu", "民歌湖景区"},
        {"fenglingertonggongyuan", "凤岭儿童公园"},
        {"yundingguanguang", "云顶观光旅游景区"},
        {"dongwuyuan", "南宁动物园"},
        {"yangmeiguzhen", "杨美古镇景区"},
        {"jinhuachagongyuan", "南宁金花茶公园"},
        {"xiangcundashijie", "南宁乡村大世界"},
        {"zhonghuamoliyuan", "中华茉莉园景区"},
        {"liangfengjiang", "良凤江国家森林公园"},
        {"dawangtan", "大王滩风景区"},
        {"liantangshengchagu", "莲塘圣茶谷"},
        {"xijinhu", "西津湖景区"},
    };
    for (const auto& row : kCatalogue) Model_NameDic.Add(row[0], row[1]);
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
