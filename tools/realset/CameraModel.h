// What a phone's camera does to the light that reaches it, after the exposure has been
// integrated (ShutterRenderer does the shutter): exposure and white-balance gains, vignetting,
// the lens's blur, a Bayer sensor with shot and read noise that saturates, demosaicing, the tone
// curve, 8-bit quantisation and JPEG compression. The input is linear light (CV_32FC3, BGR,
// 1 = white); the output is the JPEG file's bytes, as the phone would store the frame.
//
// Deterministic: the noise comes from the seed. Made once per picture size by the real-picture
// generator and shared by its worker threads (Develop is const).
#pragma once

#include <cstdint>
#include <opencv2/core.hpp>
#include <vector>

namespace realset {

struct CameraSettings {
  double shutter = 0.008;           // seconds each row integrates light
  double readout = 0.025;           // seconds from the first row's start to the last's; 0 = global shutter
  double exposure = 1.0;            // gain on the scene's light
  cv::Vec3d whiteBalance{1, 1, 1};  // gains on blue, green, red: a wrong white balance tints the frame
  double vignetting = 0.3;          // share of the light lost in the frame's corners
  double lensBlur = 0.6;            // standard deviation (pixels) of the optics' blur
  double fullWell = 2000;           // electrons at white: shot noise is the square root of the electrons
  double readNoise = 0.003;         // standard deviation of the read-out noise, in units of white
  int jpegQuality = 85;
};

// 8-bit sRGB-like values to linear light and back (a 2.2 power curve).
float ToLinear(uint8_t v);
// A BGR 8-bit picture as linear light (CV_32FC3).
cv::Mat LinearFrom8Bit(const cv::Mat& bgr);

class CameraModel {
 public:
  CameraModel(int width, int height);

  // Light integrated over the exposure (CV_32FC3 of the model's size) to the frame's JPEG bytes.
  std::vector<uint8_t> Develop(const cv::Mat& light, const CameraSettings& settings, uint64_t seed) const;

 private:
  int width_, height_;
  cv::Mat falloff_;            // CV_32F: the vignetting's shape, 0 at the centre, 1 in the corners
  std::vector<uint8_t> tone_;  // 16-bit linear to 8-bit encoded
};

}  // namespace realset
