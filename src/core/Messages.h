// The names of the app's messages, declared once so that a typo fails to compile. The texts are
// the system's own (a misspelt "compeleted" included): peers and authored scenes use them.
//
//   "Camera fly to view model"  float: seconds of the flight  ModelAppear, UIControl -> CameraFly
//   "Camera using compeleted"   none                          UIControl -> CameraFly
//   "Stop Camera Tween"         none                          UIControl -> CameraFly
//   "STOP LOADING ASSETS"       none                          UIControl -> every LoadAsset
//   "CheckIsPlayAudioInfo"      none                          GesturesLogin -> UIControl
//   "ClearName"                 none                          GesturesLogin -> UIControl
//   "StopYanHua"                a scene object                tracking handler -> nobody
#pragma once

namespace guide::messages {

inline constexpr const char* kCameraFlyToViewModel = "Camera fly to view model";
inline constexpr const char* kCameraUsingCompeleted = "Camera using compeleted";
inline constexpr const char* kStopCameraTween = "Stop Camera Tween";
inline constexpr const char* kStopLoadingAssets = "STOP LOADING ASSETS";
inline constexpr const char* kCheckIsPlayAudioInfo = "CheckIsPlayAudioInfo";
inline constexpr const char* kClearName = "ClearName";
inline constexpr const char* kStopYanhua = "StopYanHua";

}  // namespace guide::messages
