#include "ui/UIControl.h"

#include <functional>
#include <utility>

#include "ar/KQARController.h"
#include "core/API.h"
#include "core/Messages.h"
#include "core/PrivacyControl.h"
#include "platform/ar/ArTracker.h"
#include "platform/base/Log.h"
#include "platform/input/Input.h"
#include "platform/scene/Engine.h"
#include "ui/FrameAnimation.h"
#include "ui/GesturesLogin.h"

namespace guide {

// Both switches are class-wide, so they keep their values when one UIControl goes and another is
// made; ResetState turns them off.
bool UIControl::AudioPlayerIS = false;
bool UIControl::YanHuaPlayerIS = false;

void UIControl::ResetState() { AudioPlayerIS = YanHuaPlayerIS = false; }

namespace {

// Opening the list moves its button 500 units to the left: -135 - 500 = -635.
const engine::Vector2 kListButtonClosed{-135, -135};
const engine::Vector2 kListButtonOpen{-635, -135};

void SetShown(const engine::ObjectRef& o, bool shown) {
  if (engine::SceneObject* obj = o.Get()) obj->SetActive(shown);
}

// The sprite at `i`, or none when the scene gave fewer.
engine::SpritePtr SpriteAt(const std::vector<engine::SpritePtr>& sprites, size_t i) {
  return i < sprites.size() ? sprites[i] : nullptr;
}

// Shows `sprite` on the image of an object; nothing without the image or the sprite.
void ShowSprite(engine::SceneObject* o, const engine::SpritePtr& sprite) {
  if (!o || !sprite) return;
  if (auto* image = o->GetComponent<engine::UIImage>()) image->SetSprite(sprite);
}

void Broadcast(engine::Engine& e, const char* message) { e.Messages().Broadcast(message); }

}  // namespace

// ---- life --------------------------------------------------------------------------------------

void UIControl::OnCreate() {
  engine::LogInfo("限定帧数");
  GetEngine().SetTargetFrameRate(kFrameRate);
}

void UIControl::OnStart() {
  KQARController::Instance().Init();
  SetShown(huoquGO, false);
  SetShown(presetGO, false);
  if (auto* tracker = GetEngine().Get<engine::ArTracker>()) {
    tracker->GetCameraDevice().SetFocusMode(engine::FocusMode::ContinuousAuto);
  }
  SetShown(border, false);
  engine::LogInfo("自动对焦");
  auto& messages = GetEngine().Messages();
  // GesturesLogin sends both messages: kClearName when the single view closes,
  // kCheckIsPlayAudioInfo after a spot has been selected.
  messages.Listen(this, messages::kClearName, std::function<void()>([this] { ClearName(); }));
  messages.Listen(this, messages::kCheckIsPlayAudioInfo, std::function<void()>([this] { CheckIsPlayAudioInfo(); }));
}

// The quit button follows this flag, and Update uses the same flag to decide whether the back key
// goes back or counts towards quitting.
void UIControl::SetIsOnTop(bool value) {
  _isOnTop = value;
  SetShown(quitBtn, value);
}

void UIControl::Update() {
  const engine::Input* input = GetEngine().Get<engine::Input>();
  if (!input || !input->BackKeyUp()) return;
  if (!IsOnTop()) {
    OnBackBtn();
    return;
  }
  StartTask(DelayReset());
  if (count >= 2) GetEngine().Quit();
}

// Each press at the top level starts its own countdown, and the first to run out sets the count to
// 0. A second press therefore has to come within kQuitWindow seconds of the first to reach 2.
engine::Task UIControl::DelayReset() {
  ++count;
  co_await engine::Wait(kQuitWindow);
  count = 0;
}

// ---- back and quit -----------------------------------------------------------------------------

void UIControl::OnBackBtn() {
  if (API::loading) return;  // a model is on its way: nothing changes until it has arrived
  engine::Engine& e = GetEngine();
  // Comes before the views are closed: a reopening still waiting would otherwise put a panorama on
  // the screen after the return.
  CancelReopening();
  // The list mode lasts from the list's opening until back, also when the list was closed
  // over an open entry.
  const bool leavesListMode = isShowScrollView || API::isInShowScrollViewMode;
  if (isShowScrollView) {
    if (engine::Toggle* entry = currentToggle.Get()) {
      entry->SetIsOn(false);
      // A group that keeps one entry on refuses that; the entry must go off all the same.
      if (entry->IsAlive() && entry->IsOn()) {
        if (engine::ToggleGroup* group = entry->group.Get()) group->SetAllTogglesOff();
      }
    }
    SetShown(scrollviewer, false);
    CloseWebview();
  } else {
    SetShown(info, false);
    Broadcast(e, messages::kCameraUsingCompeleted);
    if (engine::SceneObject* model = API::SelObj.Get()) {
      // The model is destroyed and both handles emptied, so the next OnShowModel requests a model
      // instead of reactivating this one.
      e.DestroyImmediate(model);
      API::SelObj.Reset();
      API::SelTrackableTF.Reset();
    }
    CloseWebview();
    Broadcast(e, messages::kStopCameraTween);
    // Only the character waves goodbye; AudioPlayerIS stays on, so the next selected spot is
    // narrated again.
    if (AudioPlayerIS) {
      if (FrameAnimation* wawa = jieshuowawa.Get()) wawa->OnPlayWawaJieshuo(false);
    }
  }
  // Cleared only now because the branch above and leavesListMode depend on the old value of
  // isShowScrollView.
  isInfoActive = isShowScrollView = isModelActive = false;
  if (GesturesLogin* g = gesturesLogin.Get()) {
    g->OnCloseModelview();
    g->SetTrackable(true);
  }
  API::isInShowScrollViewMode = false;
  API::lockCamera = false;
  if (leavesListMode) {
    // The top level's controls as the list's opening found them.
    SetShown(backBtn, false);
    if (PrivacyControl* privacy = PrivacyControl::Instance()) privacy->SetXieyiAndZhengceBtnVisible(true);
  }
  // The button is shown again here because WebPlay hides it when a spot is selected by a tap.
  if (engine::SceneObject* button = scrollviewBtn.Get()) {
    if (auto* rect = button->GetComponent<engine::LayoutRect>()) rect->SetAnchoredPosition(kListButtonClosed);
    ShowSprite(button, SpriteAt(scrollviewSP, 0));
    button->SetActive(true);
  }
  SetIsOnTop(true);
  Broadcast(e, messages::kStopLoadingAssets);
}

void UIControl::OnQuitBtn() {
  engine::LogInfo("quit");
  GetEngine().Quit();
}

// ---- the scenic-spot list ------------------------------------------------------------------------

void UIControl::OnScrollViewBtn() {
  isShowScrollView = !isShowScrollView;
  if (engine::SceneObject* button = scrollviewBtn.Get()) {
    if (auto* rect = button->GetComponent<engine::LayoutRect>()) {
      rect->SetAnchoredPosition(isShowScrollView ? kListButtonOpen : kListButtonClosed);
    }
    ShowSprite(button, SpriteAt(scrollviewSP, isShowScrollView ? 1 : 0));
  }
  if (isShowScrollView) {
    SetIsOnTop(false);
    if (GesturesLogin* g = gesturesLogin.Get()) g->SetTrackable(false);
    SetShown(backBtn, true);
    API::isInShowScrollViewMode = true;
    if (PrivacyControl* privacy = PrivacyControl::Instance()) privacy->SetXieyiAndZhengceBtnVisible(false);
  }
  SetShown(scrollviewer, isShowScrollView);
  // With an entry chosen, the panorama is closed and loaded again so that LoadFromFile places its
  // frame for the list's new state.
  if (currentToggle) reopening_ = StartTask(DelayCloseAndReLoadWebview());
  // Closing the list returns to the top level only when no entry is chosen. Over a chosen entry
  // the panorama stays, and so do the back button and the list mode, until OnBackBtn ends them.
  if (!isShowScrollView && !currentToggle) {
    SetIsOnTop(true);
    if (GesturesLogin* g = gesturesLogin.Get()) g->SetTrackable(true);
    SetShown(backBtn, false);
    API::isInShowScrollViewMode = false;
    if (PrivacyControl* privacy = PrivacyControl::Instance()) privacy->SetXieyiAndZhengceBtnVisible(true);
  }
}

// ---- abstract and model ----------------------------------------------------------------------------

void UIControl::PlayAbstract() {
  if (API::lockCamera) return;
  // Runs before the check below, so pressing the button again while the abstract is open still
  // moves its content back to y = 0.
  if (engine::LayoutRect* content = contentViewbox.Get()) {
    const engine::Vector3 p = content->Object().LocalPosition();
    content->Object().SetLocalPosition({p.x, 0, p.z});
  }
  if (isInfoActive || !API::SelKey) return;
  CancelReopening();
  const std::string url = API::PathURL + API::assetsType_text + *API::SelKey + API::extend;
  engine::LogInfo("play abstarct: " + url);
  if (_webView) {
    SetShown(border, false);
    DestroyView();
  }
  if (engine::SceneObject* model = API::SelObj.Get()) {
    Broadcast(GetEngine(), messages::kCameraUsingCompeleted);
    // The model is only hidden, which lets OnShowModel bring it back without another download.
    model->SetActive(false);
  }
  isModelActive = false;
  isWebActive = false;
  // Set before the text arrives, so a second press in the meantime makes no second request. The
  // panel itself appears in LoadTextAssetsBundle.
  isInfoActive = true;
  engine::Ref<UIControl> self(this);
  API::LoadAssetsBundleText(url, [self](const std::string& content) {
    if (UIControl* ui = self.Get()) ui->LoadTextAssetsBundle(content);
  });
  SetShown(MaxWeb, false);
}

void UIControl::LoadTextAssetsBundle(const std::string& content) {
  engine::LogInfo("content: " + content);
  if (engine::Text* text = Abstract_Text.Get()) text->SetText(content);
  isInfoActive = true;
  SetShown(info, true);
}

// Needs a selected key and does nothing while the model is already active. A model in API::SelObj
// is simply shown again; otherwise GesturesLogin loads one, and its OnModelFailed clears
// isModelActive so that the button works again.
void UIControl::OnShowModel() {
  if (API::lockCamera || isModelActive) return;
  if (!API::SelKey) return;
  CancelReopening();
  if (_webView) {
    SetShown(border, false);
    DestroyView();
  }
  if (isInfoActive) SetShown(info, false);
  isModelActive = true;
  isWebActive = false;
  isInfoActive = false;
  SetShown(MaxWeb, false);
  if (engine::SceneObject* model = API::SelObj.Get()) {
    model->SetActive(true);
    GetEngine().Messages().Broadcast(messages::kCameraFlyToViewModel, 2.0f);
  } else if (GesturesLogin* g = gesturesLogin.Get()) {
    g->CreateSceneObject(*API::SelKey);
  }
}

// ---- fireworks and the name ------------------------------------------------------------------------

void UIControl::PlayYanHua() {
  // The switch flips first and stays on even if no effect can be made below; the next press then
  // takes the off path, which copes with an empty yanhuaObj.
  YanHuaPlayerIS = !YanHuaPlayerIS;
  engine::SceneObject* button = yanhuBtn ? &yanhuBtn->Object() : nullptr;
  if (!YanHuaPlayerIS) {
    ShowSprite(button, SpriteAt(yanhuaUI, 0));
    // Without an effect (destroyed by other means) only the switch and the look change.
    if (engine::SceneObject* effect = yanhuaObj.Get()) GetEngine().Destroy(effect);
    yanhuaObj.Reset();
    return;
  }
  ShowSprite(button, SpriteAt(yanhuaUI, 1));
  if (!yanhua) {
    engine::LogWarning("no fireworks template: nothing to show");
    return;
  }
  auto made = GetEngine().Instantiate(*yanhua);
  if (!made) {
    engine::LogError("fireworks not made: " + made.error());
    return;
  }
  yanhuaObj = *made;
  (*made)->SetLocalPosition({0, 500, 0});
}

// Runs on the broadcast from GesturesLogin::OnCloseModelview. It stops the sound without touching
// AudioPlayerIS.
void UIControl::ClearName() {
  if (engine::Text* name = Model_Name.Get()) name->SetText("");
  if (engine::UIImage* image = Model_Image.Get()) {
    image->SetSprite(nullptr);
    image->Object().SetActive(false);
  }
  if (engine::AudioSource* audio = InfoAudio.Get()) audio->Stop();
}

// ---- narration ---------------------------------------------------------------------------------------

void UIControl::PlayerAudio() {
  AudioPlayerIS = !AudioPlayerIS;
  // Sprite 0 is the look for on and sprite 1 for off, the reverse of yanhuaUI in PlayYanHua.
  if (AudioBtn) ShowSprite(&AudioBtn->Object(), SpriteAt(Audio_UI, AudioPlayerIS ? 0 : 1));
  engine::AudioSource* audio = InfoAudio.Get();
  if (API::SelKey) {
    // With a spot selected the old clip stops at once in both directions; when switching on, the
    // new one starts after its download.
    if (audio) audio->Stop();
    if (AudioPlayerIS) RequestNarration();
  } else if (!AudioPlayerIS) {
    if (audio) audio->Stop();
  }
  // Switched on with no spot selected there is nothing to narrate: no request is made.
  if (FrameAnimation* wawa = jieshuowawa.Get()) wawa->OnPlayWawaJieshuo(AudioPlayerIS);
}

// Applies the current switch to a new selection without flipping it, unlike PlayerAudio.
void UIControl::CheckIsPlayAudioInfo() {
  if (!AudioPlayerIS) {
    if (engine::AudioSource* audio = InfoAudio.Get()) audio->Stop();
    return;
  }
  // What plays goes on until the new clip arrives.
  if (API::SelKey) RequestNarration();
  if (FrameAnimation* wawa = jieshuowawa.Get()) wawa->OnPlayWawaJieshuo(true);
}

// Callers check API::SelKey first. The address is built here, before the download, so a later
// change of key does not alter this request.
void UIControl::RequestNarration() {
  engine::Ref<UIControl> self(this);
  API::LoadAssetsBundleAudio(API::PathURL + API::assetsType_audio + API::SelKey.value_or("") + API::extend,
                             [self](engine::AudioClipPtr clip) {
                               if (UIControl* ui = self.Get()) ui->LoadAssetsBundle(std::move(clip));
                             });
}

void UIControl::LoadAssetsBundle(engine::AudioClipPtr ab) {
  engine::AudioSource* audio = InfoAudio.Get();
  if (!audio) return;
  audio->clip = std::move(ab);
  audio->Play();  // without a clip it only stops what played
}

// ---- panorama web view ---------------------------------------------------------------------------------

std::string UIControl::PageAddress(const std::string& key) {
  // Three keys have their page in a folder of another name; any other key is the folder name, so
  // "qingxiushan" gives WebURL + "qingxiushan/tour.html". No separator is added, so WebURL must
  // end with its own.
  if (key == "minshengmatou") return API::WebURL + "bailixiumeiyongjiang/tour.html";
  if (key == "wenhuabolanyuan") return API::WebURL + "fangtedongmengshenhua/tour.html";
  if (key == "yuanlinbolanhui") return API::WebURL + "yuanboyuan/tour.html";
  return API::WebURL + key + "/tour.html";
}

void UIControl::WebPlay() {
  SetShown(scrollviewBtn, false);
  API::URL = PageAddress(API::SelKey.value_or(""));
  LoadFromFile();
  SetIsOnTop(false);
}

// Handles a list entry going on or off. LoadFromFile refuses while a panorama is open, so changing
// entries loads the new page only once the old entry's off call has closed its own. That call also
// empties currentToggle, on which OnScrollViewBtn relies.
void UIControl::WebPlay(engine::SceneObject* go) {
  if (!go) return;
  engine::Toggle* entry = go->GetComponent<engine::Toggle>();
  currentToggle = entry;
  API::SelKey = go->Name();
  API::URL = PageAddress(go->Name());
  if (entry && entry->IsOn()) {
    LoadFromFile();
  } else {
    CloseWebview();
    currentToggle.Reset();
  }
  SetIsOnTop(false);
}

void UIControl::OnWebViewBtn() {
  if (API::lockCamera) return;
  if (engine::SceneObject* model = API::SelObj.Get()) {
    Broadcast(GetEngine(), messages::kCameraUsingCompeleted);
    model->SetActive(false);
  }
  // Has to come before LoadFromFile, which clears isInfoActive without hiding the panel.
  if (isInfoActive) SetShown(info, false);
  if (!isWebActive) {
    API::URL = PageAddress(API::SelKey.value_or(""));
    LoadFromFile();
  }
  isModelActive = false;
  isWebActive = true;
  isInfoActive = false;
}

// isWebActive stays true during the pause, so OnWebViewBtn does not open a second view meanwhile.
// Keeping the handle in reopening_ lets CancelReopening stop the task.
void UIControl::OnFullScreen() { reopening_ = StartTask(DelayOnFullScreen()); }

void UIControl::CancelReopening() {
  if (!IsTaskRunning(reopening_)) return;
  StopTask(reopening_);
  // Every reopening has closed its view already: the panorama is now closed, so that the next
  // selection opens its page.
  isWebActive = false;
  SetShown(border, false);
  SetShown(MaxWeb, false);
}

// The host object is found by name and used again; DestroyView removes only the web view component
// from it.
engine::WebView* UIControl::CreateWebView() {
  engine::Engine& e = GetEngine();
  engine::SceneObject* host = e.Find("WebView");
  if (!host) host = e.CreateObject("WebView");
  return host->AddComponent<engine::WebView>();
}

// API::URL must be set before the call. Frame, viewport and handlers are in place before Load, so
// messages from the page find their receiver. A null frame leaves the view's default area.
void UIControl::OpenView(engine::LayoutRect* frame, bool wide) {
  // One web view at a time: a reopening that completes after another view was opened in the
  // meantime (two presses of full screen within 0.1 s, a reload racing a list entry) replaces
  // that view instead of leaving it on the screen for good.
  if (engine::WebView* old = _webView.Get()) {
    old->Stop();
    GetEngine().DestroyImmediate(old);
  }
  engine::WebView* view = CreateWebView();
  _webView = view;
  if (frame) view->SetReferenceRect(*frame);
  view->SetBackKeyEnabled(true);
  view->SetWideViewport(wide);
  engine::Ref<UIControl> self(this);
  view->SetShouldCloseHandler([self](engine::WebView& v) {
    UIControl* ui = self.Get();
    return ui ? ui->OnCloseWebview(v) : true;
  });
  view->SetMessageHandler([self](engine::WebView& v, const engine::WebViewMessage& m) {
    if (UIControl* ui = self.Get()) ui->OnReceivedMessage(v, m);
  });
  view->Load(API::URL, false, "");
  view->Show(true, false, 0.4f);
}

// Leaves the flags and the border alone; callers set them to suit what comes next.
void UIControl::DestroyView() {
  engine::WebView* view = _webView.Get();
  if (!view) return;
  view->Stop();
  // At once: the handle reads as none from here, so a reopening in this frame is not blocked.
  GetEngine().DestroyImmediate(view);
  _webView.Reset();
}

void UIControl::LoadFromFile() {
  if (isWebActive) return;  // a panorama is open already
  // The frame is placed for the list's state before the view takes its rectangle: the page's
  // rectangle may lie inside the frame (it does in the AR scene), and the view takes the
  // rectangle's screen area when it is set, so placed afterwards the page would stay where the
  // last opening put the frame, over the list.
  if (engine::SceneObject* frame = border.Get()) {
    frame->SetActive(true);
    if (auto* rect = frame->GetComponent<engine::LayoutRect>()) {
      rect->SetAnchoredPosition(isShowScrollView ? engine::Vector2{-0.14f * API::UIWidth, 0} : engine::Vector2{0, 0});
    }
  }
  OpenView(webContentViewbox.Get(), true);
  isWebActive = true;
  SetShown(MaxWeb, true);
  isInfoActive = false;
}

void UIControl::CloseWebview() {
  // During a reopening's pause there is no view, so this returns without resetting the flags;
  // CancelReopening does that instead.
  if (!_webView) return;
  DestroyView();
  SetShown(border, false);
  isWebActive = false;
  SetShown(MaxWeb, false);
}

// A close from the view itself does not end the panorama: after 0.1 s the page at API::URL opens
// again in the normal frame, which also leads out of full screen. Leaving for good goes through
// OnBackBtn.
bool UIControl::OnCloseWebview(engine::WebView&) {
  if (_webView) {
    DestroyView();
    SetShown(border, false);
    isWebActive = false;
    reopening_ = StartTask(DelayReloadWebview());
  }
  return true;
}

engine::Task UIControl::DelayReloadWebview() {
  co_await engine::Wait(0.1f);
  // LoadFromFile returns at once while isWebActive is true, so the flag is cleared again after the
  // wait.
  isWebActive = false;
  isInfoActive = false;
  LoadFromFile();
}

void UIControl::OnReceivedMessage(engine::WebView&, const engine::WebViewMessage& message) {
  if (message.path == "close") OnBackBtn();
}

engine::Task UIControl::DelayOnFullScreen() {
  DestroyView();
  co_await engine::Wait(0.1f);
  engine::LogInfo("全屏预览");
  OpenView(fullScreenViewbox.Get(), false);
  // The full-screen view uses its own area, so the border of the framed panorama has to go.
  SetShown(border, false);
}

// Loads the page still stored in API::URL. The frame's place is decided after the wait, from the
// value isShowScrollView has then.
engine::Task UIControl::DelayCloseAndReLoadWebview() {
  CloseWebview();
  co_await engine::Wait(0.01f);
  isWebActive = false;
  isInfoActive = false;
  LoadFromFile();
}

}  // namespace guide
