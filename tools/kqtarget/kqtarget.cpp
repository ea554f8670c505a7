// kqtarget: the target database tool.
//
//   kqtarget build --out FILE [--width UNITS] [--min-score N] IMAGE...
//       rates every picture, refuses one rated below N (75 by default) with the reasons, and
//       writes the database: one target per picture, named by the file name without its
//       extension, printed UNITS wide (250 by default). A picture larger than the vision wing
//       takes (PictureLimits.h) is refused before it is decoded. The temporary files that a
//       stopped build of FILE left beside it ("FILE.tmp-<pid>-<n>" of a process that is gone) go.
//   kqtarget score IMAGE...
//       rates each picture for trackability (0-100) and says why.
//   kqtarget list FILE
//       the targets of a database: name, picture size, printed size, features.
//   kqtarget merge --out FILE DB...
//       one database of the targets of several (regional ones), indexed as one; a tracker name
//       in two of them is refused. Written crash-safe like build.
//   kqtarget detect --db FILE [--json] [--draw OUT_DIR] [--camera camera.json] IMAGE...
//       what the tracker finds in each picture (Detect.h).
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <opencv2/imgcodecs.hpp>
#include <optional>
#include <string>
#include <vector>

#include "Detect.h"
#include "platform/base/Files.h"
#include "platform/vision/PictureLimits.h"
#include "platform/vision/detail/TargetBuilder.h"
#include "platform/vision/detail/TargetDatabase.h"
#include "platform/vision/detail/Trackability.h"

namespace {

int Usage() {
  std::fputs(
      "usage: kqtarget build --out FILE [--width UNITS] [--min-score N] IMAGE...\n"
      "       kqtarget score IMAGE...\n"
      "       kqtarget list FILE\n"
      "       kqtarget merge --out FILE DB...\n"
      "       kqtarget detect --db FILE [--json] [--draw OUT_DIR] [--camera camera.json] IMAGE...\n",
      stderr);
  return 2;
}

// The picture as grey; the size its header claims is checked before anything is decoded.
engine::Result<cv::Mat> Read(const std::string& path) {
  const std::optional<engine::PictureSize> claimed = engine::PictureFileSize(path);
  if (!claimed) return engine::Error{path + ": cannot be read as a picture (PNG, JPEG, BMP, PNM or WebP)"};
  if (auto st = engine::CheckPictureSize(claimed->width, claimed->height, path); !st) return engine::Error{st.error()};
  cv::Mat picture;
  try {
    picture = cv::imread(path, cv::IMREAD_GRAYSCALE);
  } catch (const cv::Exception&) {
  }
  if (picture.empty()) return engine::Error{path + ": cannot be read as a picture"};
  return picture;
}

void PrintReport(const std::string& path, const engine::TrackabilityReport& r) {
  std::printf("%s: score %d/100\n", path.c_str(), r.score);
  for (const auto& why : r.reasons) std::printf("  %s\n", why.c_str());
}

int Score(const std::vector<std::string>& images) {
  if (images.empty()) return Usage();
  int rc = 0;
  for (const auto& path : images) {
    const auto picture = Read(path);
    if (!picture) {
      std::fprintf(stderr, "kqtarget: %s\n", picture.error().c_str());
      rc = 1;
      continue;
    }
    PrintReport(path, engine::RateTrackability(*picture));
  }
  return rc;
}

int Build(const std::vector<std::string>& args) {
  std::string out;
  double width = 250;
  int minScore = engine::kMinTrackability;
  std::vector<std::string> images;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    const bool hasValue = i + 1 < args.size();
    if (a == "--out" && hasValue) {
      out = args[++i];
    } else if (a == "--width" && hasValue) {
      width = std::atof(args[++i].c_str());
    } else if (a == "--min-score" && hasValue) {
      minScore = std::atoi(args[++i].c_str());
    } else if (!a.empty() && a[0] == '-') {
      return Usage();
    } else {
      images.push_back(a);
    }
  }
  if (out.empty() || images.empty() || !(width > 0)) return Usage();
  // A build that was stopped (killed, or the machine went down) between writing the database
  // and renaming it into place left its temporary file beside it; none of it is of use.
  for (const std::string& stale : engine::files::RemoveStaleTemporariesOf(out)) {
    std::printf("kqtarget: removed %s, left by a build that was stopped\n", stale.c_str());
  }
  engine::TargetDatabase db;
  for (const auto& path : images) {
    const auto read = Read(path);
    if (!read) {
      std::fprintf(stderr, "kqtarget: %s\n", read.error().c_str());
      return 1;
    }
    const cv::Mat& picture = *read;
    const std::string name = std::filesystem::path(path).stem().string();
    const engine::TrackabilityReport report = engine::RateTrackability(picture);
    if (report.score < minScore) {
      std::fprintf(stderr, "kqtarget: target \"%s\" (%s) rates %d/100, below the threshold of %d:\n", name.c_str(),
                   path.c_str(), report.score, minScore);
      for (const auto& why : report.reasons) std::fprintf(stderr, "  %s\n", why.c_str());
      return 1;
    }
    auto entry = engine::BuildTarget(name, picture, width);
    if (!entry) {
      std::fprintf(stderr, "kqtarget: %s\n", entry.error().c_str());
      return 1;
    }
    const size_t features = entry->keypoints.size();
    if (auto st = db.Add(std::move(*entry)); !st) {
      std::fprintf(stderr, "kqtarget: %s\n", st.error().c_str());
      return 1;
    }
    std::printf("kqtarget: %-24s score %3d  %5zu features\n", name.c_str(), report.score, features);
  }
  if (auto st = db.Save(out); !st) {
    std::fprintf(stderr, "kqtarget: %s\n", st.error().c_str());
    return 1;
  }
  std::printf("kqtarget: wrote %s with %zu targets\n", out.c_str(), db.Size());
  return 0;
}

int List(const std::vector<std::string>& args) {
  if (args.size() != 1) return Usage();
  auto db = engine::TargetDatabase::Load(args[0]);
  if (!db) {
    std::fprintf(stderr, "kqtarget: %s\n", db.error().c_str());
    return 1;
  }
  for (const auto& t : db->Targets()) {
    std::printf("%-24s %4dx%-4d  %.1f x %.1f units  %5zu features\n", t.name.c_str(), t.geometry.pictureWidth,
                t.geometry.pictureHeight, t.geometry.printedWidth, t.geometry.PrintedHeight(), t.features);
  }
  std::printf("%zu targets\n", db->Size());
  return 0;
}

int Merge(const std::vector<std::string>& args) {
  std::string out;
  std::vector<std::string> inputs;
  for (size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--out" && i + 1 < args.size()) {
      out = args[++i];
    } else if (!args[i].empty() && args[i][0] == '-') {
      return Usage();
    } else {
      inputs.push_back(args[i]);
    }
  }
  if (out.empty() || inputs.empty()) return Usage();
  for (const std::string& stale : engine::files::RemoveStaleTemporariesOf(out)) {
    std::printf("kqtarget: removed %s, left by a build that was stopped\n", stale.c_str());
  }
  engine::TargetDatabase merged;
  for (const std::string& path : inputs) {
    auto db = engine::TargetDatabase::Load(path);
    if (!db) {
      std::fprintf(stderr, "kqtarget: %s\n", db.error().c_str());
      return 1;
    }
    if (auto st = merged.Add(*db); !st) {
      std::fprintf(stderr, "kqtarget: %s: %s\n", path.c_str(), st.error().c_str());
      return 1;
    }
    std::printf("kqtarget: %-32s %5zu targets\n", path.c_str(), db->Size());
  }
  if (auto st = merged.Save(out); !st) {
    std::fprintf(stderr, "kqtarget: %s\n", st.error().c_str());
    return 1;
  }
  std::printf("kqtarget: wrote %s with %zu targets\n", out.c_str(), merged.Size());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return Usage();
  const std::string command = argv[1];
  const std::vector<std::string> args(argv + 2, argv + argc);
  if (command == "build") return Build(args);
  if (command == "score") return Score(args);
  if (command == "list") return List(args);
  if (command == "merge") return Merge(args);
  if (command == "detect") return kqtarget::Detect(args);
  return Usage();
}
