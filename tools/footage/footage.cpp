// footage: renders the generated sequences with their ground truth.
//
//   footage render --targets DIR --out DIR [--png] [--mp4] [--threads N] NAME...
//       every sequence NAME (or "eval" for the whole evaluation set) into DIR/NAME/: the frames
//       as PNG (frame_00000.png, ...) with --png, NAME.mp4 (H.264) with --mp4, truth.json (the
//       ground truth) and camera.json (the camera's calibration).
//   footage list
//       the sequences and what each shows.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <opencv2/core/utility.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <string>
#include <thread>
#include <vector>

#include "GroundTruth.h"
#include "Sequences.h"
#include "platform/record/VideoEncoder.h"

namespace fs = std::filesystem;

namespace {

// Exit code 2 marks a command line that does not fit; Render returns 1 when the work itself fails.
int Usage() {
  std::fputs(
      "usage: footage render --targets DIR --out DIR [--png] [--mp4] [--threads N] NAME...|eval\n"
      "       footage list\n",
      stderr);
  return 2;
}

// Parses the options, then makes the sequences one after another. The first failure ends the run
// with 1, and whatever was already written stays in the output folder.
int Render(const std::vector<std::string>& args) {
  std::string targets, out;
  bool png = false, mp4 = false;
  int threads = 4;
  std::vector<std::string> names;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    // An option that lacks its value fails this test and the ones like it, and ends in the branch
    // for a leading dash, which prints the usage.
    if (a == "--targets" && i + 1 < args.size()) {
      targets = args[++i];
    } else if (a == "--out" && i + 1 < args.size()) {
      out = args[++i];
    } else if (a == "--threads" && i + 1 < args.size()) {
      // Text that is not a number counts as 0 and is raised to 1. With 0 threads the batch below
      // would be empty and its loop would never advance.
      threads = std::max(1, std::atoi(args[++i].c_str()));
    } else if (a == "--png") {
      png = true;
    } else if (a == "--mp4") {
      mp4 = true;
    } else if (a == "eval") {
      for (const auto& n : footage::EvaluationSet()) names.push_back(n);
    } else if (!a.empty() && a[0] == '-') {
      return Usage();
    } else {
      names.push_back(a);
    }
  }
  if (targets.empty() || out.empty() || names.empty()) return Usage();
  // The frames themselves are spread over threads below, so OpenCV is kept from splitting each
  // call over further threads.
  cv::setNumThreads(1);
  // Shared by all sequences and owner of their pictures, so it has to outlive the loop.
  footage::PictureLibrary library(targets);
  for (const auto& name : names) {
    auto seq = footage::MakeSequence(name, library);
    if (!seq) {
      std::fprintf(stderr, "footage: %s\n", seq.error().c_str());
      return 1;
    }
    const fs::path dir = fs::path(out) / name;
    fs::create_directories(dir);
    footage::FootageTruth truth;
    truth.name = name;
    truth.what = seq->what;
    truth.intrinsics = seq->intrinsics;
    truth.fps = seq->fps;
    // A printf pattern that must match the file names the workers write.
    truth.frames = png ? "frame_%05d.png" : "";
    truth.video = mp4 ? name + ".mp4" : "";
    // Sized before any worker starts: each one writes to its own elements, and the vector must not
    // move meanwhile.
    truth.truth.resize(static_cast<size_t>(seq->frames));
    // H.264 through the record wing's encoder, at a quality above its default (the tracker
    // reads these pictures).
    std::unique_ptr<engine::VideoEncoder> video;
    engine::FrameImage rgba;
    if (mp4) {
      engine::VideoSettings settings;
      settings.path = (dir / truth.video).string();
      settings.width = seq->intrinsics.width;
      settings.height = seq->intrinsics.height;
      settings.frameDurationNum = 1;
      settings.frameDurationDen = static_cast<int>(std::lround(seq->fps));
      settings.audio = false;
      settings.crf = 20;
      auto opened = engine::VideoEncoder::Open(settings);
      if (!opened) {
        std::fprintf(stderr, "footage: %s\n", opened.error().c_str());
        return 1;
      }
      video = std::move(*opened);
      rgba.width = settings.width;
      rgba.height = settings.height;
      // Four bytes per pixel, so 1280x720 takes 3,686,400 bytes. The buffer is reused for every
      // frame.
      rgba.rgba.resize(static_cast<size_t>(settings.width) * static_cast<size_t>(settings.height) * 4);
    }
    const footage::FootageRenderer renderer(seq->intrinsics, seq->supersample);
    // Frames are rendered in batches on several threads and written in order.
    std::vector<footage::Frame> batch(static_cast<size_t>(threads) * 4);
    // The batch bounds how many rendered frames are held at once. With 4 threads it has 16 slots,
    // so 50 frames run as batches starting at 0, 16, 32 and 48, the last with 2 frames.
    for (int first = 0; first < seq->frames; first += static_cast<int>(batch.size())) {
      const int count = std::min(static_cast<int>(batch.size()), seq->frames - first);
      std::vector<std::thread> workers;
      for (int w = 0; w < threads; ++w) {
        workers.emplace_back([&, w] {
          // Worker w takes every threads-th slot: of 4 workers on 16 frames, worker 1 renders 1,
          // 5, 9 and 13. No slot has two writers, so no lock is needed. In a short last batch a
          // worker with w >= count does nothing.
          for (int i = w; i < count; i += threads) {
            // Workers call this at the same time and out of order, so a shot must depend on its
            // frame number alone and not on earlier calls.
            const footage::Shot shot = seq->shot(first + i);
            batch[static_cast<size_t>(i)] = renderer.Render(shot.pictures, shot.occluders, shot.effects);
            if (png) {
              char file[32];
              std::snprintf(file, sizeof file, "frame_%05d.png", first + i);
              cv::imwrite((dir / file).string(), batch[static_cast<size_t>(i)].bgr);
            }
            truth.truth[static_cast<size_t>(first) + static_cast<size_t>(i)].still = shot.still;
          }
        });
      }
      // The loop below reads the slots, so all workers must be done first. It runs on one thread
      // and gives the encoder its frames in order.
      for (auto& t : workers) t.join();
      for (int i = 0; i < count; ++i) {
        truth.truth[static_cast<size_t>(first) + static_cast<size_t>(i)].targets =
            std::move(batch[static_cast<size_t>(i)].truth);
        if (video) {
          // A view of the buffer, not a copy. Its size and type already match the result, so
          // cvtColor fills rgba in place.
          cv::Mat into(rgba.height, rgba.width, CV_8UC4, rgba.rgba.data());
          cv::cvtColor(batch[static_cast<size_t>(i)].bgr, into, cv::COLOR_BGR2RGBA);
          if (auto st = video->AddFrame(rgba); !st) {
            std::fprintf(stderr, "footage: %s\n", st.error().c_str());
            return 1;
          }
        }
      }
    }
    if (auto st = video ? video->Finish() : engine::Status::Ok(); !st) {
      std::fprintf(stderr, "footage: %s\n", st.error().c_str());
      return 1;
    }
    if (auto st = truth.Write((dir / "truth.json").string()); !st) {
      std::fprintf(stderr, "footage: %s\n", st.error().c_str());
      return 1;
    }
    if (auto st = seq->intrinsics.Write((dir / "camera.json").string()); !st) {
      std::fprintf(stderr, "footage: %s\n", st.error().c_str());
      return 1;
    }
    std::printf("footage: %-10s %5d frames %dx%d at %.0f fps -> %s\n", name.c_str(), seq->frames, seq->intrinsics.width,
                seq->intrinsics.height, seq->fps, dir.c_str());
  }
  return 0;
}

// A sequence that cannot be made still gets its line with a note, and the exit code stays 0. The
// two names added here are not part of "eval".
int List() {
  footage::PictureLibrary library("");
  std::vector<std::string> names = footage::EvaluationSet();
  names.push_back("walk");
  names.push_back("clip");
  for (const auto& n : names) {
    // Sequences need their pictures only to render; the description comes without them.
    auto s = footage::MakeSequence(n, library);
    std::printf("%-10s %s\n", n.c_str(), s ? s->what.c_str() : "(needs the demo city's target pictures)");
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return Usage();
  const std::string command = argv[1];
  const std::vector<std::string> args(argv + 2, argv + argc);
  if (command == "render") return Render(args);
  if (command == "list") return List();
  return Usage();
}
