// kqcalib: the camera's intrinsics from photos of a printed chessboard, written as the
// calibration file the camera sources read (docs/tracker.md).
//
//   kqcalib --board COLSxROWS [--square SIZE] --out camera.json PHOTO...|FOLDER
//       COLSxROWS counts the board's inner corners (a board of 10 x 7 squares has 9x6). Every
//       photo must be of the same size; photos in which the board is not found are listed and
//       left out; at least 5 must remain. Prints the reprojection error (RMS, pixels). A photo
//       larger than the vision wing takes (PictureLimits.h) is refused before it is decoded.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <opencv2/calib3d.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <optional>
#include <string>
#include <vector>

#include "platform/base/CameraIntrinsics.h"
#include "platform/vision/PictureLimits.h"

namespace fs = std::filesystem;

namespace {

int Usage() {
  std::fputs("usage: kqcalib --board COLSxROWS [--square SIZE] --out camera.json PHOTO...|FOLDER\n", stderr);
  return 2;
}

std::vector<std::string> Photos(const std::vector<std::string>& args) {
  std::vector<std::string> out;
  for (const auto& a : args) {
    std::error_code ec;
    if (fs::is_directory(a, ec)) {
      std::vector<std::string> inside;
      for (const auto& e : fs::directory_iterator(a, ec)) {
        const std::string ext = e.path().extension().string();
        if (ext == ".png" || ext == ".jpg" || ext == ".jpeg" || ext == ".bmp") inside.push_back(e.path().string());
      }
      std::sort(inside.begin(), inside.end());
      out.insert(out.end(), inside.begin(), inside.end());
    } else {
      out.push_back(a);
    }
  }
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  int cols = 0, rows = 0;
  double square = 1;
  std::string out;
  std::vector<std::string> inputs;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    const bool more = i + 1 < argc;
    if (a == "--board" && more) {
      if (std::sscanf(argv[++i], "%dx%d", &cols, &rows) != 2) return Usage();
    } else if (a == "--square" && more) {
      square = std::atof(argv[++i]);
    } else if (a == "--out" && more) {
      out = argv[++i];
    } else if (!a.empty() && a[0] == '-') {
      return Usage();
    } else {
      inputs.push_back(a);
    }
  }
  if (cols < 2 || rows < 2 || !(square > 0) || out.empty() || inputs.empty()) return Usage();

  const cv::Size board(cols, rows);
  std::vector<cv::Point3f> model;
  for (int y = 0; y < rows; ++y) {
    for (int x = 0; x < cols; ++x)
      model.emplace_back(static_cast<float>(x * square), static_cast<float>(y * square), 0.f);
  }
  std::vector<std::vector<cv::Point3f>> objectPoints;
  std::vector<std::vector<cv::Point2f>> imagePoints;
  cv::Size size;
  for (const auto& path : Photos(inputs)) {
    // The size the header claims is checked before anything is decoded.
    const std::optional<engine::PictureSize> claimed = engine::PictureFileSize(path);
    if (!claimed) {
      std::fprintf(stderr, "kqcalib: %s: cannot be read as a picture (PNG, JPEG, BMP, PNM or WebP)\n", path.c_str());
      return 1;
    }
    if (auto st = engine::CheckPictureSize(claimed->width, claimed->height, path); !st) {
      std::fprintf(stderr, "kqcalib: %s\n", st.error().c_str());
      return 1;
    }
    cv::Mat grey;
    try {
      grey = cv::imread(path, cv::IMREAD_GRAYSCALE);
    } catch (const cv::Exception&) {
    }
    if (grey.empty()) {
      std::fprintf(stderr, "kqcalib: %s: cannot be read as a picture\n", path.c_str());
      return 1;
    }
    if (size.area() == 0) size = grey.size();
    if (grey.size() != size) {
      std::fprintf(stderr, "kqcalib: %s is %dx%d, the photos before it %dx%d: every photo must be of one size\n",
                   path.c_str(), grey.cols, grey.rows, size.width, size.height);
      return 1;
    }
    // The sector-based finder: quicker than the classic one and accurate to a fraction of a
    // pixel by itself.
    std::vector<cv::Point2f> corners;
    bool found = false;
    try {
      found = cv::findChessboardCornersSB(grey, board, corners, cv::CALIB_CB_NORMALIZE_IMAGE);
    } catch (const cv::Exception&) {
      found = false;
    }
    if (!found) {
      std::printf("kqcalib: %s: no %dx%d board found, left out\n", path.c_str(), cols, rows);
      continue;
    }
    imagePoints.push_back(corners);
    objectPoints.push_back(model);
  }
  if (imagePoints.size() < 5) {
    std::fprintf(stderr, "kqcalib: the board was found in %zu photos; at least 5 are needed\n", imagePoints.size());
    return 1;
  }
  cv::Mat camera, distortion;
  std::vector<cv::Mat> rvecs, tvecs;
  const double rms = cv::calibrateCamera(objectPoints, imagePoints, size, camera, distortion, rvecs, tvecs);
  engine::CameraIntrinsics k;
  k.width = size.width;
  k.height = size.height;
  k.fx = camera.at<double>(0, 0);
  k.fy = camera.at<double>(1, 1);
  k.cx = camera.at<double>(0, 2);
  k.cy = camera.at<double>(1, 2);
  for (int i = 0; i < 5 && i < static_cast<int>(distortion.total()); ++i)
    k.distortion[static_cast<size_t>(i)] = distortion.at<double>(i);
  if (auto st = k.Write(out, rms); !st) {
    std::fprintf(stderr, "kqcalib: %s\n", st.error().c_str());
    return 1;
  }
  std::printf(
      "kqcalib: %zu photos of %dx%d: fx %.2f fy %.2f cx %.2f cy %.2f (vertical field of view %.2f degrees), "
      "RMS %.3f px -> %s\n",
      imagePoints.size(), size.width, size.height, k.fx, k.fy, k.cx, k.cy, k.VerticalFieldOfView(), rms, out.c_str());
  return 0;
}
