// The real pictures of the real-picture evaluation, all from Debian packages: photographs that
// opencv-doc ships with its examples (and one of visp-images-data's), printed as targets; other
// photographs of theirs printed as decoys that are no target; real videos as the world behind
// (opencv-doc's vtest.avi, Megamind.avi and tree.avi, and the 500 hand-held camera frames of
// visp-images-data's mire-2); and the real image pairs with their truth.
//
// Missing files are an error that names the package to install. Videos are decoded on demand,
// forward, on the caller's thread, into a small cache of backgrounds. Made by the real-picture
// generator (one per run) and its test.
#pragma once

#include <map>
#include <memory>
#include <opencv2/core.hpp>
#include <opencv2/videoio.hpp>
#include <string>
#include <vector>

#include "ShutterRenderer.h"
#include "platform/base/Result.h"

namespace realset {

struct Photo {
  std::string name;  // the tracker name of a target; a short name of a decoy
  std::string path;
  cv::Mat bgr;  // 8-bit, as the file holds it
  LinearPicture light;
};

// A real image pair: the target picture (a file, or a part of one) and a real photograph of it
// taken elsewhere, with the homography from the target's pixels to the photograph's.
struct PhotoPair {
  std::string name;        // the sequence's name
  std::string target;      // the tracker name of its target
  std::string what;        // one line for people
  std::string truthKind;   // "published" (shipped with the pictures) or "ours" (see RealLibrary.cpp)
  double foundWithin = 5;  // pixels: a report this close is a find (more where the truth is less exact)
  cv::Mat frame;           // the photograph, 8-bit BGR
  cv::Matx33d homography;  // target picture pixels -> frame pixels
};

class RealLibrary {
 public:
  RealLibrary(std::string opencvData, std::string vispData);

  // Reads every picture and checks every video; an error names what is missing.
  engine::Status Load();

  const std::vector<Photo>& Targets() const { return targets_; }
  const std::vector<Photo>& Decoys() const { return decoys_; }
  const std::vector<PhotoPair>& Pairs() const { return pairs_; }
  int Videos() const { return static_cast<int>(videos_.size()); }
  const std::string& VideoName(int video) const { return videos_[static_cast<size_t>(video)].name; }
  int VideoFrames(int video) const { return videos_[static_cast<size_t>(video)].frames; }
  double VideoRate(int video) const { return videos_[static_cast<size_t>(video)].fps; }
  // A frame of a video as linear light, 800x600 (its frames wrap around); kept until
  // ForgetBackgrounds. Not thread-safe: call it before handing the frame to workers.
  const LinearPicture* Background(int video, int frame);
  void ForgetBackgrounds();

 private:
  struct Video {
    std::string name, path;
    bool folder = false;  // numbered PGM files (path is a printf pattern from 1)
    int first = 0;        // frames before this are skipped (a black opening)
    int frames = 0;
    double fps = 30;
    cv::VideoCapture capture;
    int next = 0;  // the index of the frame the capture reads next
  };
  engine::Result<cv::Mat> Decode(Video& v, int frame);

  std::string opencv_, visp_;
  std::vector<Photo> targets_, decoys_;
  std::vector<PhotoPair> pairs_;
  std::vector<Video> videos_;
  std::map<std::pair<int, int>, std::unique_ptr<LinearPicture>> backgrounds_;
};

}  // namespace realset
