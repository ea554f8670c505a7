// The kinds of the trace's events, declared once: every emit and every lookup (the program's
// timeline, the shell's notices, the tests) names them through these, so that a typo fails to
// compile instead of matching nothing. Grouped by the wing that emits them; the last group is
// emitted above the engine layer and read in it. The app's own kinds are in core/TraceKinds.h,
// the program's in apps/guide/TraceKinds.h. Keys of fields that several files read are in
// `keys` below.
//
// Not a registry: a kind is a plain name, and Trace::Emit takes any.
#pragma once

namespace engine::kinds {

// base
inline constexpr const char* kLog = "log";  // level, text

// scene
inline constexpr const char* kAppQuit = "app.quit";
inline constexpr const char* kBroadcast = "broadcast";  // message (float, object)
inline constexpr const char* kEngineFrameRate = "engine.frameRate";
inline constexpr const char* kFilesSwept = "files.swept";
inline constexpr const char* kMaterialFloat = "material.float";
inline constexpr const char* kMaterialShader = "material.shader";
inline constexpr const char* kObjectActive = "object.active";
inline constexpr const char* kPrefWrite = "pref.write";
inline constexpr const char* kPrefDelete = "pref.delete";
inline constexpr const char* kPrefsCorrupt = "prefs.corrupt";
inline constexpr const char* kSceneLoad = "scene.load";
inline constexpr const char* kSceneError = "scene.error";
inline constexpr const char* kTemplateError = "template.error";
inline constexpr const char* kServiceMissing = "service.missing";  // service, user

// input
inline constexpr const char* kInputBackKey = "input.backKey";  // phase
inline constexpr const char* kGestureTap = "gesture.tap";
inline constexpr const char* kGestureDrag = "gesture.drag";
inline constexpr const char* kGesturePinch = "gesture.pinch";
inline constexpr const char* kGestureSwipe = "gesture.swipe";

// ui
inline constexpr const char* kGuiPress = "gui.press";
inline constexpr const char* kUiImage = "ui.image";
inline constexpr const char* kUiPress = "ui.press";
inline constexpr const char* kUiScroll = "ui.scroll";
inline constexpr const char* kUiText = "ui.text";
inline constexpr const char* kUiToggle = "ui.toggle";

// tween
inline constexpr const char* kTweenStart = "tween.start";
inline constexpr const char* kTweenEnd = "tween.end";

// audio
inline constexpr const char* kAudioPlay = "audio.play";  // source, clip, length
inline constexpr const char* kAudioStop = "audio.stop";  // source, clip, cut

// net
inline constexpr const char* kDownloadStart = "download.start";    // url
inline constexpr const char* kDownloadDone = "download.done";      // url, status, bytes
inline constexpr const char* kDownloadFailed = "download.failed";  // url, status, error
// A cached copy asked for again (file, url, status, bytes, result: "not modified", "refreshed",
// "kept" with an error).
inline constexpr const char* kCacheRevalidate = "cache.revalidate";

// ar
inline constexpr const char* kTrackerInit = "tracker.init";
inline constexpr const char* kTrackerStart = "tracker.start";
inline constexpr const char* kTrackerStop = "tracker.stop";
inline constexpr const char* kTrackerError = "tracker.error";
inline constexpr const char* kTrackerStatus = "tracker.status";  // target, status
inline constexpr const char* kTrackerObjectTracker = "tracker.objectTracker";
inline constexpr const char* kCameraFocus = "camera.focus";

// vision
inline constexpr const char* kTrackerCamera = "tracker.camera";

// device
inline constexpr const char* kPermissionCheck = "permission.check";
inline constexpr const char* kPermissionRequest = "permission.request";
inline constexpr const char* kWebViewCreate = "webview.create";  // view
inline constexpr const char* kWebViewFrame = "webview.frame";
inline constexpr const char* kWebViewViewport = "webview.viewport";
inline constexpr const char* kWebViewLoad = "webview.load";  // view, url
inline constexpr const char* kWebViewShow = "webview.show";
inline constexpr const char* kWebViewHide = "webview.hide";
inline constexpr const char* kWebViewStop = "webview.stop";
inline constexpr const char* kWebViewBack = "webview.back";
inline constexpr const char* kWebViewNavigate = "webview.navigate";
inline constexpr const char* kWebViewBackKey = "webview.backKey";
inline constexpr const char* kWebViewMessage = "webview.message";  // view, path
inline constexpr const char* kWebViewTouch = "webview.touch";
inline constexpr const char* kWebViewDestroy = "webview.destroy";  // view, url

// window
inline constexpr const char* kWebViewLoaded = "webview.loaded";    // view, url
inline constexpr const char* kWebViewFailed = "webview.failed";    // view, url, reason, cause
inline constexpr const char* kWebViewRefused = "webview.refused";  // view, url, how
inline constexpr const char* kWebViewDrawn = "webview.drawn";      // view, url, ms
inline constexpr const char* kWebViewProcessGone = "webview.processGone";
inline constexpr const char* kWindowNotice = "window.notice";  // text, seconds

// emitted above the engine layer, read in it
inline constexpr const char* kAssetFailed = "asset.failed";  // the app's fetch (the shell's notices)
inline constexpr const char* kNote = "note";                 // a scenario's note (the recorder's key frames)

}  // namespace engine::kinds

namespace engine::keys {

inline constexpr const char* kView = "view";
inline constexpr const char* kUrl = "url";
inline constexpr const char* kStatus = "status";
inline constexpr const char* kTarget = "target";
inline constexpr const char* kPhase = "phase";
inline constexpr const char* kLevel = "level";
inline constexpr const char* kText = "text";

}  // namespace engine::keys
