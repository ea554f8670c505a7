// The browser's camera as the vision tracker's camera source, and the browser's permission
// service that opens it.
//
// The page (site/guide-page.js) opens the camera with getUserMedia (the rear camera, facingMode
// "environment", the lens with the widest field of view where the phone names several) when the
// app asks for the camera permission, and then hands each new video frame's grey to a buffer of
// this reader (guide_camera_buffer, guide_camera_frame): the luma plane of a frame the browser
// holds in memory (VideoFrame.copyTo, no GPU), else grey made on the GPU (the frame as a WebGL
// texture, a shader that packs four grey pixels into one RGBA pixel, a readPixels of a quarter of
// the frame's bytes). The reader's Read, on the source's capture thread, waits for the newest of
// them and gives it as the tracker's frame (three equal channels, as the web build's footage
// gives them: the tracker sees exactly that grey; a limited-range luma stretched to full range).
//
// Intrinsics: from the track's settings when the page tells them (its size, and a field of view
// where the browser gives one), else a centred pinhole of the default vertical field of view.
//
// BrowserPermissionService: the camera permission is asked through getUserMedia (the browser's
// own question); the answer is kept in a small JSON file of the data folder, as the desktop's
// service keeps it, so a later visit checks granted and opens the camera without asking the app's
// question again. Other permissions are denied.
#pragma once

#include <map>
#include <memory>
#include <string>

#include "platform/device/PermissionService.h"
#include "platform/vision/CameraSource.h"

namespace engine {

// The camera source that the page's frames feed (one per program).
Result<std::unique_ptr<CameraSource>> OpenBrowserCamera(double fieldOfView);

// The milliseconds the page's last frame took to come into the reader (the GPU's part, as the
// page measured it) and the reader's part (grey to the tracker's frame).
double BrowserCameraPageMilliseconds();
double BrowserCameraReadMilliseconds();
int64_t BrowserCameraFrames();

class BrowserPermissionService : public PermissionService {
 public:
  BrowserPermissionService(Engine& engine, std::string storePath);
  std::string Remembered(const std::string& permission) const;

 protected:
  PermissionAnswer DoCheck(std::string_view permission) override;
  PermissionAnswer DoRequest(std::string_view permission) override;

 private:
  void Remember(const std::string& permission, bool granted);

  std::string storePath_;
  std::map<std::string, std::string> answers_;
};

}  // namespace engine
