// UIControl: the controller of the AR scene's user interface. It starts the AR side of the
// scene, keeps the flags of what is open (panorama web view, abstract panel, model view,
// scenic-spot list), and walks all of it back to the top level of the AR view (OnBackBtn): the
// back button, the panorama page's "close" message and the device back key below the top
// level lead there; on the top level two releases of the back key within 1.5 seconds quit.
//
// Its public operations are the targets of the scene's controls; ClearName and
// CheckIsPlayAudioInfo answer the messages of the same names. It also holds the narration
// switch with the guide character (PlayerAudio, CheckIsPlayAudioInfo) and the panorama web
// view (WebPlay, OnWebViewBtn, OnFullScreen, LoadFromFile, CloseWebview and the reopenings):
// at most one web view exists, made anew on every opening and destroyed on every closing.
//
// It draws nothing itself and owns no asset: pictures, texts and clips come from the asset
// fetches of API. One per AR scene, placed by the authored scene; it listens to its two
// messages from its start until it is destroyed with the scene.
#pragma once

#include <string>
#include <vector>

#include "platform/audio/AudioSource.h"
#include "platform/base/Ref.h"
#include "platform/device/WebView.h"
#include "platform/scene/Component.h"
#include "platform/scene/ObjectTemplate.h"
#include "platform/scene/Sprite.h"
#include "platform/scene/Task.h"
#include "platform/ui/Button.h"
#include "platform/ui/LayoutRect.h"
#include "platform/ui/Text.h"
#include "platform/ui/Toggle.h"
#include "platform/ui/UIImage.h"

namespace guide {

class FrameAnimation;
class GesturesLogin;

class UIControl : public engine::Component {
 public:
  static constexpr int kFrameRate = 100;
  static constexpr float kQuitWindow = 1.5f;

  engine::ObjectRef huoquGO;
  engine::ObjectRef presetGO;
  engine::ObjectRef quitBtn;
  engine::ObjectRef backBtn;
  engine::ObjectRef scrollviewBtn;
  std::vector<engine::SpritePtr> scrollviewSP;  // [0] list closed, [1] list open
  engine::ObjectRef scrollviewer;
  bool isShowScrollView = false;
  engine::ObjectRef border;
  engine::ObjectRef info;
  engine::Ref<engine::Text> Abstract_Text;
  engine::Ref<engine::LayoutRect> contentViewbox;
  engine::Ref<engine::Text> Model_Name;
  engine::Ref<engine::UIImage> Model_Image;
  engine::ObjectTemplatePtr yanhua;
  engine::Ref<engine::Button> yanhuBtn;
  std::vector<engine::SpritePtr> yanhuaUI;  // [0] off, [1] on
  engine::ObjectRef yanhuaObj;
  engine::Ref<GesturesLogin> gesturesLogin;
  engine::Ref<FrameAnimation> jieshuowawa;
  engine::Ref<engine::AudioSource> InfoAudio;
  engine::Ref<engine::Button> AudioBtn;
  std::vector<engine::SpritePtr> Audio_UI;  // [0] narration on, [1] off
  engine::ObjectRef MaxWeb;
  engine::Ref<engine::LayoutRect> webContentViewbox;
  engine::Ref<engine::LayoutRect> fullScreenViewbox;
  engine::Ref<engine::WebView> _webView;
  engine::Ref<engine::Toggle> currentToggle;
  bool isWebActive = false;
  bool isInfoActive = false;
  bool isModelActive = false;
  bool _isOnTop = false;
  int count = 0;

  // Process-wide switches, kept across scene loads.
  static bool AudioPlayerIS;
  static bool YanHuaPlayerIS;
  // Puts both switches back to off (tests and the scenario runner, between runs).
  static void ResetState();

  // The top level of the AR view; writing it shows or hides the quit button.
  bool IsOnTop() const { return _isOnTop; }
  void SetIsOnTop(bool value);

  // ---- controls: panels, list, model, fireworks, quit ----
  void OnBackBtn();
  void OnQuitBtn();
  void OnScrollViewBtn();
  void PlayAbstract();
  void OnShowModel();
  void PlayYanHua();
  void ClearName();
  void LoadTextAssetsBundle(const std::string& content);

  // ---- narration ----
  void PlayerAudio();
  void CheckIsPlayAudioInfo();
  void LoadAssetsBundle(engine::AudioClipPtr ab);

  // ---- panorama web view ----
  // The panorama page of a scenic-spot key: API::WebURL + folder + "/tour.html".
  static std::string PageAddress(const std::string& key);
  void WebPlay();
  // A list entry's change of on-state, with the entry's object (its name is the key).
  void WebPlay(engine::SceneObject* go);
  void OnWebViewBtn();
  void OnFullScreen();
  void LoadFromFile();
  engine::WebView* CreateWebView();
  void CloseWebview();
  bool OnCloseWebview(engine::WebView& view);
  void OnReceivedMessage(engine::WebView& webView, const engine::WebViewMessage& message);

  // ---- timed tasks ----
  engine::Task DelayReset();
  engine::Task DelayReloadWebview();
  engine::Task DelayOnFullScreen();
  engine::Task DelayCloseAndReLoadWebview();

 protected:
  void OnCreate() override;
  void OnStart() override;
  void Update() override;

 private:
  // Sets up a new web view in `frame` (embedded: wide viewport) and loads API::URL into it.
  void OpenView(engine::LayoutRect* frame, bool wide);
  // Stops and removes the current web view, if any.
  void DestroyView();
  void RequestNarration();
  // Gives up a reopening of the panorama that is under way (full screen, the back key inside
  // the view, the list closed over an open entry): leaving the panorama must not bring a
  // stale page back after its wait.
  void CancelReopening();

  // The reopening under way, if any (one at a time: a newer one replaces the view anyway).
  engine::TaskHandle reopening_;
};

}  // namespace guide
