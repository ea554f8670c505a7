/*
 * Ties the text names of the controllers to their C++ members, one chained registration per
 * component type. Field lists mostly references and settings, State values that the components
 * change while running, and Operation methods that can be called by name. The strings are separate
 * from the identifiers: renaming a member in C++ does not rename its string, and a string must
 * keep matching whatever refers to it.
 */
#include "ui/Registration.h"

#include "platform/scene/ComponentRegistry.h"
#include "ui/FrameAnimation.h"
#include "ui/GesturesLogin.h"
#include "ui/InitWebViewerBoder.h"
#include "ui/TriggerSound.h"
#include "ui/UIControl.h"

namespace guide {

void RegisterUiComponents(engine::ComponentRegistry& registry) {
  // uiControl here and gesturesLogin in UIControl point at each other, and both are needed: a tap
  // opens the panorama through the first, and the model button requests a model through the
  // second. OnTap and OnDrag are not listed because they arrive through the GestureListener
  // interface.
  registry.Register<GesturesLogin>("GesturesLogin")
      .Field("closeModelViewButton", &GesturesLogin::closeModelViewButton)
      .Field("UIList", &GesturesLogin::UIList)
      .Field("Model_Image", &GesturesLogin::Model_Image)
      .Field("audioSource", &GesturesLogin::audioSource)
      .Field("uiControl", &GesturesLogin::uiControl)
      .Field("loadingUI", &GesturesLogin::loadingUI)
      .Field("sceneNames", &GesturesLogin::sceneNames)
      .State("isDragOn2D", &GesturesLogin::isDragOn2D)
      .State("dragFingerIndex", &GesturesLogin::dragFingerIndex)
      .Operation("OnTapTitle", &GesturesLogin::OnTapTitle)
      .Operation("CreateSceneObject", &GesturesLogin::CreateSceneObject)
      .Operation("OnCreateSceneObject", &GesturesLogin::OnCreateSceneObject)
      .Operation("OnCreateImage", &GesturesLogin::OnCreateImage)
      .Operation("OnCloseModelview", &GesturesLogin::OnCloseModelview)
      .Operation<bool>("SetTrackable", &GesturesLogin::SetTrackable)
      .Operation<bool>("ShowUIPanel", &GesturesLogin::ShowUIPanel);
  // WebPlay is overloaded, so the cast picks the version that takes the list entry's object; the
  // one without arguments is called directly by GesturesLogin::SelectSpot. IsOnTop is bound
  // through its getter, since changes have to go through SetIsOnTop, which also shows or hides the
  // quit button. The static switches AudioPlayerIS and YanHuaPlayerIS belong to no single instance
  // and are not listed.
  registry.Register<UIControl>("UIControl")
      .Field("huoquGO", &UIControl::huoquGO)
      .Field("presetGO", &UIControl::presetGO)
      .Field("quitBtn", &UIControl::quitBtn)
      .Field("backBtn", &UIControl::backBtn)
      .Field("scrollviewBtn", &UIControl::scrollviewBtn)
      .Field("scrollviewSP", &UIControl::scrollviewSP)
      .Field("scrollviewer", &UIControl::scrollviewer)
      .Field("isShowScrollView", &UIControl::isShowScrollView)
      .Field("border", &UIControl::border)
      .Field("info", &UIControl::info)
      .Field("Abstract_Text", &UIControl::Abstract_Text)
      .Field("contentViewbox", &UIControl::contentViewbox)
      .Field("Model_Name", &UIControl::Model_Name)
      .Field("Model_Image", &UIControl::Model_Image)
      .Field("yanhua", &UIControl::yanhua)
      .Field("yanhuBtn", &UIControl::yanhuBtn)
      .Field("yanhuaUI", &UIControl::yanhuaUI)
      .Field("gesturesLogin", &UIControl::gesturesLogin)
      .Field("jieshuowawa", &UIControl::jieshuowawa)
      .Field("InfoAudio", &UIControl::InfoAudio)
      .Field("AudioBtn", &UIControl::AudioBtn)
      .Field("Audio_UI", &UIControl::Audio_UI)
      .Field("MaxWeb", &UIControl::MaxWeb)
      .Field("webContentViewbox", &UIControl::webContentViewbox)
      .Field("fullScreenViewbox", &UIControl::fullScreenViewbox)
      .State("yanhuaObj", &UIControl::yanhuaObj)
      .State("_webView", &UIControl::_webView)
      .State("currentToggle", &UIControl::currentToggle)
      .State("isWebActive", &UIControl::isWebActive)
      .State("isInfoActive", &UIControl::isInfoActive)
      .State("isModelActive", &UIControl::isModelActive)
      .State<bool>("IsOnTop", &UIControl::IsOnTop)
      .State("count", &UIControl::count)
      .Operation("OnBackBtn", &UIControl::OnBackBtn)
      .Operation("OnQuitBtn", &UIControl::OnQuitBtn)
      .Operation("OnScrollViewBtn", &UIControl::OnScrollViewBtn)
      .Operation("PlayAbstract", &UIControl::PlayAbstract)
      .Operation("OnShowModel", &UIControl::OnShowModel)
      .Operation("PlayYanHua", &UIControl::PlayYanHua)
      .Operation("ClearName", &UIControl::ClearName)
      .Operation("PlayerAudio", &UIControl::PlayerAudio)
      .Operation("CheckIsPlayAudioInfo", &UIControl::CheckIsPlayAudioInfo)
      .Operation("LoadTextAssetsBundle", &UIControl::LoadTextAssetsBundle)
      .Operation("WebPlay", static_cast<void (UIControl::*)(engine::SceneObject*)>(&UIControl::WebPlay))
      .Operation("OnWebViewBtn", &UIControl::OnWebViewBtn)
      .Operation("OnFullScreen", &UIControl::OnFullScreen)
      .Operation("LoadFromFile", &UIControl::LoadFromFile)
      .Operation("CloseWebview", &UIControl::CloseWebview);
  // Nothing to bind: width and height are computed in OnCreate and would overwrite a value set
  // earlier.
  registry.Register<InitWebViewerBoder>("InitWebViewerBoder");
  // The sprite lists and the two durations are settings; the timer start, the frame index and the
  // follow-up flag are the animation's running state.
  registry.Register<FrameAnimation>("FrameAnimation")
      .Field("mImage", &FrameAnimation::mImage)
      .Field("huishou", &FrameAnimation::huishou)
      .Field("jieshuo", &FrameAnimation::jieshuo)
      .Field("deltaTime", &FrameAnimation::deltaTime)
      .Field("huishouTime", &FrameAnimation::huishouTime)
      .State("startPlayTime", &FrameAnimation::startPlayTime)
      .State("index", &FrameAnimation::index)
      .State("isJieshuoNext", &FrameAnimation::isJieshuoNext)
      .Operation<bool>("OnPlayWawaJieshuo", &FrameAnimation::OnPlayWawaJieshuo)
      .Operation("PlayHuishou", &FrameAnimation::PlayHuishou);
  // OnEnable replaces source with the audio source of its own object, so waitTime is the setting
  // that lasts.
  registry.Register<TriggerSound>("TriggerSound")
      .Field("source", &TriggerSound::source)
      .Field("waitTime", &TriggerSound::waitTime);
}

}  // namespace guide
