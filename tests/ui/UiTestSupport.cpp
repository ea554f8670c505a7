/*
 * Builds a small AR scene and the packs it downloads, and gives tests a way to act on it and look
 * into it. PrepareEngine comes first, because the scene file refers to the component types and
 * sprites it registers; LoadArScene then parses the embedded JSON and loads it. UiSceneTest joins
 * these steps and serves packs from a temporary folder through HoldingDownloader, which can delay
 * chosen fetches. SceneAccess finds scene objects by path and drives them through their controls,
 * the input service or the gesture handler. The names in the JSON, the resource store and the
 * paths used by tests must agree.
 */
#include "UiTestSupport.h"

#include "AssetTestSupport.h"
#include "ar/Registration.h"
#include "assets/Registration.h"
#include "core/PrivacyControl.h"
#include "core/Registration.h"
#include "freelook/Registration.h"
#include "platform/assets/AssetPackBuilder.h"
#include "platform/input/Input.h"
#include "platform/net/NetDownloader.h"
#include "platform/ui/Button.h"
#include "platform/ui/Toggle.h"
#include "platform/ui/UIImage.h"
#include "ui/Registration.h"

namespace ui_testing {

namespace {

// The AR scene: the tracker's camera, two targets, the models holder, the controller object
// with UIControl and GesturesLogin, the click and narration sources, and the overlay canvas.
// Screen 1920 x 1080: the canvas centre is (960, 540), the targets stand in front of the camera.
const char* kScene = R"({
 "format": "guide-scene", "version": 1,
 "templates": {"Fireworks": {"name": "Fireworks"}},
 "objects": [
  {"name": "EventSystem", "components": [{"type": "UIEventSystem"}]},
  {"name": "ARCamera", "tag": "MainCamera", "components": [
    {"type": "Camera", "fields": {"fieldOfView": 60, "nearClipPlane": 1, "farClipPlane": 20000}},
    {"type": "ArCamera"}, {"type": "CameraFly"}]},
  {"name": "ImageTarget", "children": [
    {"name": "qingxiushan", "components": [{"type": "ImageTarget", "fields": {"trackerName": "qingxiushan"}}],
     "children": [
      {"name": "qingxiushan_plane", "active": false, "components": [{"type": "BoxCollider", "fields": {"size": [250, 180, 10]}}]},
      {"name": "Title", "position": [-110, 80, 0]}]},
    {"name": "minshengmatou", "components": [{"type": "ImageTarget", "fields": {"trackerName": "minshengmatou"}}],
     "children": [
      {"name": "minshengmatou_plane", "active": false, "components": [{"type": "BoxCollider", "fields": {"size": [250, 180, 10]}}]},
      {"name": "Title", "position": [-110, 80, 0]}]}]},
  {"name": "ParentOfModels", "tag": "ParentOfModels"},
  {"name": "Click", "components": [{"type": "AudioSource", "fields": {"clip": "click"}}]},
  {"name": "Narration", "components": [{"type": "AudioSource"}]},
  {"name": "Privacy", "components": [{"type": "PrivacyControl", "fields": {"rightBottomBtn": {"ref": "Canvas/Agreement"}}}]},
  {"name": "UI", "components": [
    {"type": "UIControl", "fields": {
      "huoquGO": {"ref": "Canvas/Huoqu"},
      "quitBtn": {"ref": "Canvas/Quit"},
      "backBtn": {"ref": "Canvas/Back"},
      "scrollviewBtn": {"ref": "Canvas/ListButton"},
      "scrollviewSP": ["list-closed", "list-open"],
      "scrollviewer": {"ref": "Canvas/List"},
      "border": {"ref": "Canvas/WebArea/Border"},
      "info": {"ref": "Canvas/Info"},
      "Abstract_Text": {"ref": "Canvas/Info/Viewbox/Abstract", "component": "Text"},
      "contentViewbox": {"ref": "Canvas/Info/Viewbox", "component": "LayoutRect"},
      "Model_Name": {"ref": "Canvas/Name", "component": "Text"},
      "Model_Image": {"ref": "Canvas/Picture", "component": "UIImage"},
      "yanhua": {"template": "Fireworks"},
      "yanhuBtn": {"ref": "Canvas/Panel/FireworksBtn", "component": "Button"},
      "yanhuaUI": ["fireworks-off", "fireworks-on"],
      "gesturesLogin": {"ref": "UI", "component": "GesturesLogin"},
      "jieshuowawa": {"ref": "Canvas/Wawa", "component": "FrameAnimation"},
      "InfoAudio": {"ref": "Narration", "component": "AudioSource"},
      "AudioBtn": {"ref": "Canvas/NarrationBtn", "component": "Button"},
      "Audio_UI": ["narration-on", "narration-off"],
      "MaxWeb": {"ref": "Canvas/MaxWeb"},
      "webContentViewbox": {"ref": "Canvas/WebArea/WebContent", "component": "LayoutRect"},
      "fullScreenViewbox": {"ref": "Canvas/FullScreen", "component": "LayoutRect"}}},
    {"type": "GesturesLogin", "fields": {
      "closeModelViewButton": {"ref": "Canvas/CloseModel"},
      "UIList": [{"ref": "Canvas/Panel"}],
      "Model_Image": {"ref": "Canvas/Picture", "component": "UIImage"},
      "audioSource": {"ref": "Click", "component": "AudioSource"},
      "uiControl": {"ref": "UI", "component": "UIControl"},
      "loadingUI": {"ref": "Canvas/Loading"},
      "sceneNames": {"ref": "Canvas/SceneNames"}}}]},
  {"name": "Canvas", "layer": 5, "components": [{"type": "Canvas"}], "children": [
    {"name": "ScenicImage", "components": [{"type": "LayoutRect"}], "children": [
      {"name": "qingxiushan", "active": false, "components": [{"type": "LayoutRect"}, {"type": "Text", "fields": {"text": "南宁青秀山旅游风景区"}}]},
      {"name": "minshengmatou", "active": false, "components": [{"type": "LayoutRect"}, {"type": "Text", "fields": {"text": "民生码头"}}]}]},
    {"name": "SceneNames", "components": [{"type": "LayoutRect"}]},
    {"name": "Huoqu", "components": [{"type": "LayoutRect"}]},
    {"name": "Agreement", "active": false, "components": [
      {"type": "LayoutRect", "fields": {"anchorMin": [0, 0], "anchorMax": [0, 0], "anchoredPosition": [80, 60], "sizeDelta": [100, 60]}},
      {"type": "UIImage", "fields": {"sprite": "button"}}]},
    {"name": "Quit", "components": [
      {"type": "LayoutRect", "fields": {"anchorMin": [1, 0], "anchorMax": [1, 0], "anchoredPosition": [-80, 60], "sizeDelta": [100, 60]}},
      {"type": "UIImage", "fields": {"sprite": "button"}},
      {"type": "Button", "fields": {"onClick": [{"target": {"ref": "UI", "component": "UIControl"}, "op": "OnQuitBtn"}]}}]},
    {"name": "Back", "active": false, "components": [
      {"type": "LayoutRect", "fields": {"anchorMin": [0, 1], "anchorMax": [0, 1], "anchoredPosition": [80, -60], "sizeDelta": [100, 60]}},
      {"type": "UIImage", "fields": {"sprite": "button"}},
      {"type": "Button", "fields": {"onClick": [{"target": {"ref": "UI", "component": "UIControl"}, "op": "OnBackBtn"}]}}]},
    {"name": "CloseModel", "active": false, "components": [
      {"type": "LayoutRect", "fields": {"anchorMin": [0, 1], "anchorMax": [0, 1], "anchoredPosition": [200, -60], "sizeDelta": [100, 60]}},
      {"type": "UIImage", "fields": {"sprite": "button"}},
      {"type": "Button", "fields": {"onClick": [{"target": {"ref": "UI", "component": "UIControl"}, "op": "OnBackBtn"}]}}]},
    {"name": "ListButton", "components": [
      {"type": "LayoutRect", "fields": {"anchorMin": [1, 1], "anchorMax": [1, 1], "anchoredPosition": [-135, -135], "sizeDelta": [120, 120]}},
      {"type": "UIImage", "fields": {"sprite": "list-closed"}},
      {"type": "Button", "fields": {"onClick": [{"target": {"ref": "UI", "component": "UIControl"}, "op": "OnScrollViewBtn"}]}}]},
    {"name": "List", "active": false, "components": [
      {"type": "LayoutRect", "fields": {"anchorMin": [1, 0.5], "anchorMax": [1, 0.5], "anchoredPosition": [-250, 0], "sizeDelta": [400, 300]}},
      {"type": "UIImage", "fields": {"sprite": "button"}},
      {"type": "ScrollView", "fields": {"content": {"ref": "Canvas/List/Content", "component": "LayoutRect"}}}],
     "children": [
      {"name": "Content", "components": [
        {"type": "LayoutRect", "fields": {"anchorMin": [0.5, 1], "anchorMax": [0.5, 1], "pivot": [0.5, 1], "anchoredPosition": [0, 0], "sizeDelta": [400, 600]}},
        {"type": "ToggleGroup", "fields": {"allowSwitchOff": true}}],
       "children": [
        {"name": "qingxiushan", "components": [
          {"type": "LayoutRect", "fields": {"anchorMin": [0.5, 1], "anchorMax": [0.5, 1], "pivot": [0.5, 1], "anchoredPosition": [0, 0], "sizeDelta": [400, 100]}},
          {"type": "UIImage", "fields": {"sprite": "button"}},
          {"type": "Toggle", "fields": {"group": {"ref": "Canvas/List/Content"}, "onValueChanged": [{"target": {"ref": "UI", "component": "UIControl"}, "op": "WebPlay"}]}}]},
        {"name": "minshengmatou", "components": [
          {"type": "LayoutRect", "fields": {"anchorMin": [0.5, 1], "anchorMax": [0.5, 1], "pivot": [0.5, 1], "anchoredPosition": [0, -100], "sizeDelta": [400, 100]}},
          {"type": "UIImage", "fields": {"sprite": "button"}},
          {"type": "Toggle", "fields": {"group": {"ref": "Canvas/List/Content"}, "onValueChanged": [{"target": {"ref": "UI", "component": "UIControl"}, "op": "WebPlay"}]}}]},
        {"name": "longhushan", "components": [
          {"type": "LayoutRect", "fields": {"anchorMin": [0.5, 1], "anchorMax": [0.5, 1], "pivot": [0.5, 1], "anchoredPosition": [0, -200], "sizeDelta": [400, 100]}},
          {"type": "UIImage", "fields": {"sprite": "button"}},
          {"type": "Toggle", "fields": {"group": {"ref": "Canvas/List/Content"}, "onValueChanged": [{"target": {"ref": "UI", "component": "UIControl"}, "op": "WebPlay"}]}}]},
        {"name": "dalonghu", "components": [
          {"type": "LayoutRect", "fields": {"anchorMin": [0.5, 1], "anchorMax": [0.5, 1], "pivot": [0.5, 1], "anchoredPosition": [0, -400], "sizeDelta": [400, 100]}},
          {"type": "UIImage", "fields": {"sprite": "button"}},
          {"type": "Toggle", "fields": {"group": {"ref": "Canvas/List/Content"}, "onValueChanged": [{"target": {"ref": "UI", "component": "UIControl"}, "op": "WebPlay"}]}}]}]}]},
    {"name": "Panel", "active": false, "components": [
      {"type": "LayoutRect", "fields": {"anchorMin": [0, 0.5], "anchorMax": [0, 0.5], "anchoredPosition": [100, 0], "sizeDelta": [160, 500]}}],
     "children": [
      {"name": "ModelBtn", "components": [
        {"type": "LayoutRect", "fields": {"anchoredPosition": [0, 200], "sizeDelta": [140, 80]}},
        {"type": "UIImage", "fields": {"sprite": "button"}},
        {"type": "Button", "fields": {"onClick": [{"target": {"ref": "UI", "component": "UIControl"}, "op": "OnShowModel"}]}}]},
      {"name": "AbstractBtn", "components": [
        {"type": "LayoutRect", "fields": {"anchoredPosition": [0, 100], "sizeDelta": [140, 80]}},
        {"type": "UIImage", "fields": {"sprite": "button"}},
        {"type": "Button", "fields": {"onClick": [{"target": {"ref": "UI", "component": "UIControl"}, "op": "PlayAbstract"}]}}]},
      {"name": "PanoramaBtn", "components": [
        {"type": "LayoutRect", "fields": {"anchoredPosition": [0, 0], "sizeDelta": [140, 80]}},
        {"type": "UIImage", "fields": {"sprite": "button"}},
        {"type": "Button", "fields": {"onClick": [{"target": {"ref": "UI", "component": "UIControl"}, "op": "OnWebViewBtn"}]}}]},
      {"name": "FireworksBtn", "components": [
        {"type": "LayoutRect", "fields": {"anchoredPosition": [0, -100], "sizeDelta": [140, 80]}},
        {"type": "UIImage", "fields": {"sprite": "fireworks-off"}},
        {"type": "Button", "fields": {"onClick": [{"target": {"ref": "UI", "component": "UIControl"}, "op": "PlayYanHua"}]}}]}]},
    {"name": "NarrationBtn", "components": [
      {"type": "LayoutRect", "fields": {"anchorMin": [1, 0], "anchorMax": [1, 0], "anchoredPosition": [-220, 60], "sizeDelta": [100, 60]}},
      {"type": "UIImage", "fields": {"sprite": "narration-off"}},
      {"type": "Button", "fields": {"onClick": [{"target": {"ref": "UI", "component": "UIControl"}, "op": "PlayerAudio"}]}}]},
    {"name": "Name", "components": [
      {"type": "LayoutRect", "fields": {"anchorMin": [0.5, 1], "anchorMax": [0.5, 1], "anchoredPosition": [0, -40], "sizeDelta": [600, 60]}},
      {"type": "Text"}]},
    {"name": "Picture", "active": false, "components": [
      {"type": "LayoutRect", "fields": {"anchorMin": [0, 1], "anchorMax": [0, 1], "anchoredPosition": [300, -300]}},
      {"type": "UIImage"}]},
    {"name": "Info", "active": false, "components": [
      {"type": "LayoutRect", "fields": {"sizeDelta": [800, 600]}},
      {"type": "UIImage", "fields": {"sprite": "button"}}],
     "children": [
      {"name": "Viewbox", "components": [{"type": "LayoutRect", "fields": {"pivot": [0.5, 1], "sizeDelta": [780, 1000]}}],
       "children": [{"name": "Abstract", "components": [{"type": "LayoutRect"}, {"type": "Text"}]}]}]},
    {"name": "WebArea", "components": [
      {"type": "LayoutRect", "fields": {"anchorMin": [0, 0], "anchorMax": [1, 1], "sizeDelta": [0, 0]}}],
     "children": [
      {"name": "Border", "components": [
        {"type": "LayoutRect"}, {"type": "UIImage", "fields": {"sprite": "border"}}, {"type": "InitWebViewerBoder"}]},
      {"name": "WebContent", "components": [{"type": "LayoutRect", "fields": {"sizeDelta": [1300, 730]}}]}]},
    {"name": "FullScreen", "components": [
      {"type": "LayoutRect", "fields": {"anchorMin": [0, 0], "anchorMax": [1, 1], "sizeDelta": [0, 0]}}]},
    {"name": "MaxWeb", "active": false, "components": [
      {"type": "LayoutRect", "fields": {"anchorMin": [1, 0.5], "anchorMax": [1, 0.5], "anchoredPosition": [-60, 300], "sizeDelta": [80, 80]}},
      {"type": "UIImage", "fields": {"sprite": "button"}},
      {"type": "Button", "fields": {"onClick": [{"target": {"ref": "UI", "component": "UIControl"}, "op": "OnFullScreen"}]}}]},
    {"name": "Loading", "active": false, "components": [{"type": "LayoutRect"}, {"type": "UIImage", "fields": {"sprite": "button"}}]},
    {"name": "Wawa", "components": [
      {"type": "LayoutRect", "fields": {"anchorMin": [1, 0], "anchorMax": [1, 0], "anchoredPosition": [-200, 250], "sizeDelta": [200, 300]}},
      {"type": "UIImage"},
      {"type": "FrameAnimation", "fields": {
        "huishou": ["wave0", "wave1", "wave2", "wave3", "wave4", "wave5", "wave6"],
        "jieshuo": ["talk0", "talk1", "talk2"]}}]}]}
 ]
})";

// The length comes from the sample count: at 1000 samples per second, 0.1 s gives 100 zero
// samples. A fraction of a sample is cut off.
engine::AudioClipPtr SilentClip(const std::string& name, float seconds) {
  auto c = std::make_shared<engine::AudioClip>();
  c->name = name;
  c->sampleRate = 1000;
  c->samples.assign(static_cast<size_t>(seconds * 1000), 0.0f);
  return c;
}

// Makes the template of a model: one triangle, scaled alike on the three axes, with a child that
// carries a Diban component. The key goes into the JSON as it is, so it must hold no quotes or
// backslashes.
std::string ModelJson(const std::string& key, float scale) {
  // std::to_string writes six decimals, so 0.5 becomes "0.500000", and a scale with finer digits
  // is rounded.
  const std::string s = std::to_string(scale);
  return "{\"name\": \"" + key + "\", \"scale\": [" + s + ", " + s + ", " + s + "], \"components\": [" +
         "{\"type\": \"MeshData\", \"fields\": {\"vertices\": [[0,0,0],[1,0,0],[0,1,0]], \"triangles\": [0,1,2]}}]," +
         " \"children\": [{\"name\": \"diban\", \"components\": [{\"type\": \"Diban\"}]}]}";
}

// Creates the folders above the file first, since a pack's subfolder such as "audio/" may not
// exist yet in a fresh temporary folder.
void WriteFile(const std::string& path, const engine::Bytes& bytes) {
  engine::files::CreateDirectories(engine::files::ParentPath(path));
  // A fatal assertion leaves only the function it stands in. After a failed write the test is
  // marked as failed, but the caller goes on to its next statement.
  ASSERT_TRUE(engine::files::WriteAllAtomic(path, bytes));
}

}  // namespace

// Must run before LoadArScene, which needs the types registered here. The downloader is not
// provided here, so a fixture can choose its own, and it should do so before the scene runs its
// first frame.
void PrepareEngine(engine::Engine& e) {
  e.SetScreenSize(kScreenWidth, kScreenHeight);
  auto& registry = e.Registry();
  guide::RegisterCoreComponents(registry);
  guide::RegisterAssetComponents(registry);
  guide::RegisterArComponents(registry);
  guide::RegisterFreeLookComponents(registry);
  guide::RegisterUiComponents(registry);
  auto& resources = e.GetResources();
  // These names are the ones the scene JSON uses for its images and for the sprite pairs of
  // UIControl. A sprite added to the scene needs its name here too.
  for (const char* name : {"button", "border", "list-closed", "list-open", "fireworks-off", "fireworks-on",
                           "narration-on", "narration-off"}) {
    resources.Add<engine::Sprite>(name, engine::MakeSprite(name, 64, 64));
  }
  // Makes wave0 to wave6, the seven frames that the scene lists under "huishou". The size of 200 x
  // 300 equals the sizeDelta of Canvas/Wawa.
  for (int i = 0; i < 7; ++i) {
    const std::string name = "wave" + std::to_string(i);
    resources.Add<engine::Sprite>(name, engine::MakeSprite(name, 200, 300));
  }
  // Makes talk0 to talk2, the three frames listed under "jieshuo". A longer list in the scene
  // needs a higher bound here.
  for (int i = 0; i < 3; ++i) {
    const std::string name = "talk" + std::to_string(i);
    resources.Add<engine::Sprite>(name, engine::MakeSprite(name, 200, 300));
  }
  // The clip of the scene's Click object, which GesturesLogin uses as its audioSource.
  resources.Add<engine::AudioClip>("click", SilentClip("click", 0.1f));
  // Stored before the scene is loaded, so that the scene's PrivacyControl finds the consent
  // already given when it starts.
  e.Prefs().SetInt(guide::PrivacyControl::kConsentKey, 1);
  // Provide hands the service over to the engine and returns a pointer to it. The cast back to the
  // scripted type is valid because that very type was made in the same expression.
  auto* tracker = static_cast<engine::ScriptedArTracker*>(
      e.Provide<engine::ArTracker>(std::make_unique<engine::ScriptedArTracker>(e)));
  // If this fails, the function returns here, and the audio output and the web view backend below
  // are not provided.
  ASSERT_TRUE(tracker->Initialize());
  e.Provide<engine::AudioOutput>(std::make_unique<engine::HeadlessAudioOutput>());
  e.Provide<engine::WebViewBackend>(std::make_unique<engine::HeadlessWebViewBackend>());
}

// A parse error comes back as the status instead of failing the test here, so the caller has to
// check the result. "ArUi.json" is only a label for the embedded text; no such file is read.
engine::Status LoadArScene(engine::Engine& e) {
  auto doc = engine::Value::ParseJson(kScene, "ArUi.json");
  if (!doc) return engine::Error{doc.error()};
  return e.LoadSceneFromValue(std::make_shared<const engine::Value>(std::move(*doc)), "Scene/main_2018", "ArUi.json");
}

// Writes four packs, each into its own subfolder. The paths are joined without a separator, so
// assetsRoot must end with a slash: "/tmp/x/assets/" and key "a" give "/tmp/x/assets/audio/a.kq".
void WriteSpotPacks(const std::string& assetsRoot, const std::string& key, float clipSeconds, float modelScale) {
  using engine::AssetKind;
  using engine::AssetPackBuilder;
  // Unlike the other three packs, the picture has the suffix "_image" both in its file name and in
  // the name of the asset inside.
  WriteFile(assetsRoot + "image/" + key + "_image.kq",
            AssetPackBuilder().Add(AssetKind::Sprite, key + "_image", asset_tests::MakePng(40, 30)).Build());
  WriteFile(assetsRoot + "text/" + key + ".kq", AssetPackBuilder().AddText(key, "About " + key).Build());
  // The clip is made at 8000 samples per second, so the default of 2 seconds gives 16000 samples.
  // The cast drops a fraction of a sample.
  WriteFile(assetsRoot + "audio/" + key + ".kq",
            AssetPackBuilder()
                .Add(AssetKind::AudioClip, key, asset_tests::MakeWav(static_cast<int>(clipSeconds * 8000), 8000))
                .Build());
  // The scale ends up in the template's JSON through ModelJson, so a test can tell a model's own
  // scale from one applied later by passing an unusual value.
  WriteFile(assetsRoot + "mould/" + key + ".kq", AssetPackBuilder().AddModel(key, ModelJson(key, modelScale)).Build());
}

// The JSON is well formed, and UIControl is a type the scene file itself uses. What makes the
// model fail is therefore its use inside a pack, not a syntax error or an unknown name.
engine::Bytes BrokenModelPack(const std::string& key) {
  return engine::AssetPackBuilder()
      .AddModel(key, "{\"name\": \"" + key + "\", \"components\": [{\"type\": \"UIControl\"}]}")
      .Build();
}

// ---- held downloads ------------------------------------------------------------------------------

engine::DownloadPtr HoldingDownloader::Start(std::string url) {
  // Passes a copy, because the URL is still needed for the comparison and for the request given
  // out.
  engine::DownloadPtr underneath = inner_.Start(url);
  for (const std::string& tail : held_) {
    // Compares only the end of the URL: a tail of 10 characters and a URL of 40 are compared from
    // position 30. The size check comes first because the subtraction would wrap around for a tail
    // longer than the URL. An empty tail would match every URL.
    if (url.size() >= tail.size() && url.compare(url.size() - tail.size(), tail.size(), tail) == 0) {
      // Moving the URL out inside the loop is fine only because the function returns right after.
      // It also means that a URL matching two tails is parked once.
      auto given = std::make_shared<engine::DownloadRequest>(std::move(url));
      parked_.emplace_back(given, underneath);
      return given;
    }
  }
  return underneath;
}

// Run enough frames before calling this for the real fetches to finish, because it does not wait
// for them.
void HoldingDownloader::Release() {
  // From here on, new fetches go straight to the real downloader until Hold is called again.
  held_.clear();
  for (auto& [given, underneath] : parked_) {
    // Checked before the cancelled test below, so a fetch the caller has given up must have
    // finished underneath as well.
    EXPECT_TRUE(underneath->Done()) << underneath->Url();
    // Skipped requests are not completed: a cancelled one has no use for the result, and an
    // unfinished one has no result to take, with the test already marked as failed.
    if (given->Cancelled() || !underneath->Done()) continue;
    // The transport error and the HTTP status are passed on with the data, so a fetch that failed
    // underneath also fails for the caller, only later.
    given->Complete(underneath->TakeData(), underneath->TransportError(), underneath->HttpStatus());
  }
  // Drops both halves of each pair, so a second Release has nothing left to hand over.
  parked_.clear();
}

// ---- scene access --------------------------------------------------------------------------------

engine::SceneObject* SceneAccess::Obj(const std::string& path) const {
  engine::SceneObject* o = e_.FindAny(path);
  EXPECT_NE(o, nullptr) << path;
  return o;
}

// Parents count: Canvas/Panel starts inactive, so Canvas/Panel/ModelBtn is not shown either,
// although it is not marked inactive itself. A missing object gives false and a failed test.
bool SceneAccess::Shown(const std::string& path) const {
  engine::SceneObject* o = Obj(path);
  return o && o->ActiveInHierarchy();
}

// This accessor and the two below return references without a check, so the scene must be loaded
// and still hold UIControl and GesturesLogin on "UI" and FrameAnimation on "Canvas/Wawa".
guide::UIControl& SceneAccess::Ui() const { return *e_.FindAny("UI")->GetComponent<guide::UIControl>(); }
guide::GesturesLogin& SceneAccess::Gestures() const { return *e_.FindAny("UI")->GetComponent<guide::GesturesLogin>(); }
guide::FrameAnimation& SceneAccess::Wawa() const {
  return *e_.FindAny("Canvas/Wawa")->GetComponent<guide::FrameAnimation>();
}
// The casts here and in the two accessors below rely on PrepareEngine having provided exactly
// these types. A fixture that provides another tracker, audio output or web view backend must not
// use them.
engine::ScriptedArTracker& SceneAccess::Tracker() const {
  return static_cast<engine::ScriptedArTracker&>(*e_.Get<engine::ArTracker>());
}
engine::HeadlessAudioOutput& SceneAccess::Audio() const {
  return static_cast<engine::HeadlessAudioOutput&>(*e_.Get<engine::AudioOutput>());
}
engine::HeadlessWebViewBackend& SceneAccess::Views() const {
  return static_cast<engine::HeadlessWebViewBackend&>(*e_.Get<engine::WebViewBackend>());
}

// With more than one view the test fails but goes on, and the first view is returned.
engine::WebView* SceneAccess::View() const {
  const auto& views = Views().Views();
  EXPECT_LE(views.size(), 1u);
  return views.empty() ? nullptr : views.front();
}

std::string SceneAccess::SpriteOf(const std::string& path) const {
  engine::SceneObject* o = Obj(path);
  const auto* image = o ? o->GetComponent<engine::UIImage>() : nullptr;
  // An empty name can mean a missing object, an object without a UIImage, or an image without a
  // sprite, as Canvas/Picture has at the start. Only the missing object also fails the test.
  return image && image->sprite ? image->sprite->name : std::string();
}

// Calls the button directly, without touch input or a position on the screen, and runs no frame.
// Work that the press leaves for later frames needs a Step from the test.
void SceneAccess::Press(const std::string& path) const {
  engine::SceneObject* o = Obj(path);
  auto* button = o ? o->GetComponent<engine::Button>() : nullptr;
  ASSERT_NE(button, nullptr) << path;
  button->Press();
}

void SceneAccess::Click(const std::string& path) const {
  engine::SceneObject* o = Obj(path);
  auto* toggle = o ? o->GetComponent<engine::Toggle>() : nullptr;
  // Leaves the function before the null pointer is used. The test body itself goes on after the
  // call.
  ASSERT_NE(toggle, nullptr) << path;
  toggle->Click();
}

// `at` is in screen coordinates, where (960, 540) is the centre of the canvas.
void SceneAccess::Tap(engine::Vector2 at) const {
  auto& input = *e_.Get<engine::Input>();
  input.TouchDown(0, at);
  // This frame lets the components see the finger down. Without it, the touch would begin and end
  // before any frame had run.
  e_.Step();
  input.TouchUp(0);
  e_.Step();
}

// Unlike in Tap, no frame runs between press and release, so this covers a key press shorter than
// a frame.
void SceneAccess::BackKey() const {
  auto& input = *e_.Get<engine::Input>();
  input.PressBackKey();
  input.ReleaseBackKey();
  e_.Step();
}

// ---- the fixture ---------------------------------------------------------------------------------

UiSceneTest::UiSceneTest() : SceneAccess(E()) {
  // API and UIControl keep state outside their objects, which would carry over from an earlier
  // test in the same process. It is cleared before the scene is loaded.
  guide::API::ResetState();
  guide::UIControl::ResetState();
  PrepareEngine(E());
  // The engine owns the downloader; downloads_ only points to it, for Hold and Release.
  downloads_ =
      static_cast<HoldingDownloader*>(E().Provide<engine::Downloader>(std::make_unique<HoldingDownloader>(E())));
  guide::API::ConfigureHosts("file://" + served_.Path(), "http://pano.test");
  assetsRoot_ = served_.Path() + "/orbel/android/assets/";
  const auto loaded = LoadArScene(E());
  // The error is streamed only when the check fails, so error() is not called on a successful
  // status. EXPECT is used because fatal assertions cannot stand in a constructor.
  EXPECT_TRUE(loaded) << loaded.error();
  E().Step();
}

UiSceneTest::~UiSceneTest() {
  // Destroys the engine while the served folder still exists. Left to the base class, this would
  // happen only after the members of this class are gone. Neither E() nor Downloads() may be used
  // after it.
  engine_.reset();
  // Cleared after the engine, so that whatever the components change while being destroyed does
  // not reach the next test.
  guide::API::ResetState();
  guide::UIControl::ResetState();
}

// `relative` has no leading slash. For example, "mould/" + key + ".kq" with BrokenModelPack(key)
// puts a broken model where ServeSpot puts a good one. The file must be in place before the fetch
// for it starts.
void UiSceneTest::Serve(const std::string& relative, const engine::Bytes& bytes) {
  WriteFile(assetsRoot_ + relative, bytes);
}

// Sets only the selection and calls the handler directly, so no touch, hit test or frame is
// involved, and the plane may still be inactive. The scene has planes only for "qingxiushan" and
// "minshengmatou"; the other two entries of the list have none.
void UiSceneTest::TapPlane(const std::string& key) {
  engine::TapGesture tap;
  tap.selection = Obj(key + "_plane");  // wherever the tracking handler has moved it
  Gestures().OnTap(tap);
}

}  // namespace ui_testing
