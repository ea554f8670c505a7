#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "VisionTestSupport.h"
#include "platform/base/Files.h"
#include "platform/vision/detail/PlanarTracker.h"
#include "platform/vision/detail/TargetBuilder.h"
#include "platform/vision/detail/TargetDatabase.h"

using engine::TargetDatabase;

namespace {

const engine::CameraIntrinsics kVga = engine::CameraIntrinsics::FromFieldOfView(60, 640, 480);

// Targets built from the demo city's pictures, as kqtarget builds them.
TargetDatabase Built(std::initializer_list<const char*> names) {
  TargetDatabase db;
  for (const char* name : names) {
    const cv::Mat picture = cv::imread(vision_test::TargetsFolder() + "/" + name + ".png", cv::IMREAD_GRAYSCALE);
    EXPECT_FALSE(picture.empty()) << name;
    auto e = engine::BuildTarget(name, picture, 250);
    EXPECT_TRUE(e.ok()) << e.error();
    EXPECT_TRUE(db.Add(std::move(*e)).ok());
  }
  return db;
}

engine::Bytes Bytes(const TargetDatabase& db) {
  auto b = db.ToBytes();
  EXPECT_TRUE(b.ok()) << b.error();
  return *b;
}

uint32_t U32At(const engine::Bytes& b, size_t at) {
  uint32_t v;
  std::memcpy(&v, b.data() + at, 4);
  return v;
}
uint64_t U64At(const engine::Bytes& b, size_t at) {
  uint64_t v;
  std::memcpy(&v, b.data() + at, 8);
  return v;
}
void Put32(engine::Bytes& b, size_t at, uint32_t v) { std::memcpy(b.data() + at, &v, 4); }
void Put64(engine::Bytes& b, size_t at, uint64_t v) { std::memcpy(b.data() + at, &v, 8); }

// Writes a fresh checksum over a file changed on purpose, so the checks behind it are reached.
void Reseal(engine::Bytes& b) {
  const uint64_t sum = TargetDatabase::Checksum(b.data(), b.size() - 8);
  std::memcpy(b.data() + b.size() - 8, &sum, 8);
}

// What a cold tracker finds in each frame: per target its status and corners.
std::vector<std::string> Finds(const TargetDatabase& db, const std::vector<cv::Mat>& frames) {
  std::vector<std::string> out;
  engine::PlanarTracker tracker(db, kVga);
  for (const cv::Mat& f : frames) {
    tracker.Reset();
    EXPECT_TRUE(tracker.Process(f, 0).ok());
    for (size_t i = 0; i < db.Size(); ++i) {
      const engine::TargetState& s = tracker.State(static_cast<int>(i));
      if (s.status == engine::TrackingStatus::NoPose) continue;
      char line[160];
      std::snprintf(line, sizeof line, "%s %s %.4f %.4f %.4f %.4f", db.Targets()[i].name.c_str(),
                    engine::ToString(s.status), s.corners[0].x, s.corners[0].y, s.corners[2].x, s.corners[2].y);
      out.push_back(line);
    }
  }
  return out;
}

std::vector<cv::Mat> Frames(const std::vector<std::string>& names) {
  std::vector<cv::Mat> frames;
  uint64_t seed = 1;
  for (const std::string& name : names) {
    cv::Mat grey;
    cv::cvtColor(vision_test::RenderFrame(kVga, {{name, vision_test::Facing(400, 8, -12)}}, seed++).bgr, grey,
                 cv::COLOR_BGR2GRAY);
    frames.push_back(grey);
  }
  return frames;
}

}  // namespace

// A database built in memory and the same written to a file and mapped back: the loaded one
// searches the file's own index (the very nodes and rows the build made, not an index built
// again) and finds the same targets at the same corners; every entry reads back.
TEST(TargetDatabase, AFileWithItsIndexFindsWhatTheDatabaseBuiltInMemoryFinds) {
  const TargetDatabase built = Built({"qingxiushan", "longhushan", "baiheguan"});
  const std::vector<cv::Mat> frames = Frames({"longhushan", "baiheguan", "qingxiushan"});
  const std::vector<std::string> inMemory = Finds(built, frames);
  ASSERT_EQ(inMemory.size(), 3u);
  testing_support::TempDir dir;
  ASSERT_TRUE(built.Save(dir.File("three.kqtdb")));
  auto loaded = TargetDatabase::Load(dir.File("three.kqtdb"));
  ASSERT_TRUE(loaded.ok()) << loaded.error();
  EXPECT_EQ(Finds(*loaded, frames), inMemory);

  const auto a = built.Parts(), b = loaded->Parts();
  ASSERT_EQ(a.size(), 1u);
  ASSERT_EQ(b.size(), 1u);
  ASSERT_EQ(a[0].tree->NodeCount(), b[0].tree->NodeCount());
  EXPECT_EQ(std::memcmp(a[0].tree->Nodes(), b[0].tree->Nodes(), a[0].tree->NodeCount() * 8), 0);
  ASSERT_EQ(a[0].rowCount, b[0].rowCount);
  EXPECT_EQ(std::memcmp(a[0].rows, b[0].rows, a[0].rowCount * sizeof(engine::FeatureRow)), 0);
  for (size_t i = 0; i < built.Size(); ++i) {
    const engine::TargetEntry x = built.Entry(i), y = loaded->Entry(i);
    EXPECT_EQ(x.name, y.name);
    EXPECT_EQ(x.geometry.pictureWidth, y.geometry.pictureWidth);
    EXPECT_EQ(x.geometry.printedWidth, y.geometry.printedWidth);
    EXPECT_EQ(x.keypoints.size(), y.keypoints.size());
    EXPECT_EQ(cv::norm(x.descriptors, y.descriptors, cv::NORM_HAMMING), 0);
    EXPECT_EQ(x.model.points, y.model.points);
    EXPECT_EQ(x.model.templates, y.model.templates);
  }
  EXPECT_EQ(loaded->Find("longhushan"), 1);
  EXPECT_EQ(loaded->Find("nowhere"), -1);
}

// Regional databases load as one (each with its index) and merge into one file; the same name
// in two of them is an error.
TEST(TargetDatabase, SeveralFilesLoadAsOneAndMergeIntoOne) {
  testing_support::TempDir dir;
  ASSERT_TRUE(Built({"qingxiushan", "longhushan"}).Save(dir.File("east.kqtdb")));
  ASSERT_TRUE(Built({"baiheguan"}).Save(dir.File("west.kqtdb")));
  ASSERT_TRUE(Built({"longhushan"}).Save(dir.File("again.kqtdb")));
  auto both = TargetDatabase::Load(std::vector<std::string>{dir.File("east.kqtdb"), dir.File("west.kqtdb")});
  ASSERT_TRUE(both.ok()) << both.error();
  EXPECT_EQ(both->Size(), 3u);
  EXPECT_EQ(both->Parts().size(), 2u);
  EXPECT_EQ(both->Find("baiheguan"), 2);
  const std::vector<cv::Mat> frames = Frames({"baiheguan", "longhushan"});
  const std::vector<std::string> found = Finds(*both, frames);
  ASSERT_EQ(found.size(), 2u);
  EXPECT_EQ(found[0].rfind("baiheguan Detected", 0), 0u) << found[0];
  EXPECT_EQ(found[1].rfind("longhushan Detected", 0), 0u) << found[1];

  auto twice = TargetDatabase::Load(std::vector<std::string>{dir.File("east.kqtdb"), dir.File("again.kqtdb")});
  ASSERT_FALSE(twice.ok());
  EXPECT_NE(twice.error().find("\"longhushan\" is in an earlier database too"), std::string::npos) << twice.error();

  const std::string tool = vision_test::BinaryDir() + "/tools/kqtarget/kqtarget";
  ASSERT_EQ(std::system((tool + " merge --out " + dir.File("all.kqtdb") + " " + dir.File("east.kqtdb") + " " +
                         dir.File("west.kqtdb") + " > " + dir.File("log.txt") + " 2>&1")
                            .c_str()),
            0);
  auto merged = TargetDatabase::Load(dir.File("all.kqtdb"));
  ASSERT_TRUE(merged.ok()) << merged.error();
  EXPECT_EQ(merged->Parts().size(), 1u);
  EXPECT_EQ(merged->Size(), 3u);
  const std::vector<std::string> again = Finds(*merged, frames);
  ASSERT_EQ(again.size(), 2u);
  EXPECT_EQ(again[0].rfind("baiheguan Detected", 0), 0u) << again[0];
  EXPECT_EQ(std::system((tool + " merge --out " + dir.File("bad.kqtdb") + " " + dir.File("east.kqtdb") + " " +
                         dir.File("again.kqtdb") + " > " + dir.File("log.txt") + " 2>&1")
                            .c_str()),
            256);
  EXPECT_FALSE(engine::files::FileExists(dir.File("bad.kqtdb")));
}

// A foreign, old, truncated, padded, corrupt or inconsistent file, its index included, is an
// error that says what is wrong.
TEST(TargetDatabase, BrokenFilesAreErrorsThatSayWhy) {
  const engine::Bytes good = Bytes(Built({"qingxiushan", "longhushan"}));
  const size_t rows = U64At(good, 56), nodes = U64At(good, 64), models = U64At(good, 80);
  struct Case {
    const char* what;
    std::function<void(engine::Bytes&)> spoil;
    const char* says;
  };
  const std::vector<Case> cases = {
      {"empty", [](engine::Bytes& b) { b.clear(); }, "not a target database"},
      {"a PNG",
       [](engine::Bytes& b) {
         b.assign({0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'});
         b.resize(64);
       },
       "signature"},
      {"the first version", [](engine::Bytes& b) { b[8] = 1; }, "build the database again"},
      {"a later version", [](engine::Bytes& b) { b[8] = 3; }, "version 3 is not supported"},
      {"another descriptor", [](engine::Bytes& b) { b[12] = 7; }, "unknown descriptor kind 7"},
      {"truncated", [](engine::Bytes& b) { b.resize(b.size() - 100); }, "truncated or padded"},
      {"padded", [](engine::Bytes& b) { b.insert(b.end() - 8, 8, 0); }, "truncated or padded"},
      {"a flipped byte in the index", [&](engine::Bytes& b) { b[nodes + 3] ^= 0x10; }, "checksum"},
      {"a flipped byte in a model", [&](engine::Bytes& b) { b[models + 200] ^= 0x01; }, "checksum"},
      {"parts out of order",
       [&](engine::Bytes& b) {
         Put32(b, 64, static_cast<uint32_t>(rows));
         Reseal(b);
       },
       "do not lie in order"},
      {"an offset that wraps around past the end",
       [](engine::Bytes& b) {
         // The names 96 bytes before the file's start: offset and length add up to 4.
         Put64(b, 40, ~uint64_t{95});
         Put64(b, 48, 100);
         Reseal(b);
       },
       "do not lie in order"},
      {"too many keypoints",
       [](engine::Bytes& b) {
         Put32(b, 128 + 20, 0x7f000000);
         Reseal(b);
       },
       "does not fit the file"},
      {"a name of length 0",
       [](engine::Bytes& b) {
         b[128 + 4] = 0;
         Reseal(b);
       },
       "bad tracker name length"},
      {"a picture too large",
       [](engine::Bytes& b) {
         Put32(b, 128 + 12, 9000);
         Reseal(b);
       },
       "larger than"},
      {"a feature of no target",
       [&](engine::Bytes& b) {
         Put32(b, rows + 32, 9);
         Reseal(b);
       },
       "belongs to no target"},
      {"an index node pointing back",
       [&](engine::Bytes& b) {
         Put32(b, nodes, 0);  // the root's children start at the root
         Reseal(b);
       },
       "no nodes after it"},
      {"an index node with two parents",
       [&](engine::Bytes& b) {
         // The root's children and the next node, which is its first inner child's first child.
         Put32(b, nodes + 4, U32At(b, nodes + 4) + 1);
         Reseal(b);
       },
       "two parents"},
  };
  for (const auto& c : cases) {
    engine::Bytes b = good;
    c.spoil(b);
    auto db = TargetDatabase::FromBytes(b.data(), b.size(), "spoilt.kqtdb");
    ASSERT_FALSE(db.ok()) << c.what;
    EXPECT_NE(db.error().find("spoilt.kqtdb"), std::string::npos) << c.what << ": " << db.error();
    EXPECT_NE(db.error().find(c.says), std::string::npos) << c.what << ": " << db.error();
  }
  auto missing = TargetDatabase::Load("/nowhere/targets.kqtdb");
  ASSERT_FALSE(missing.ok());
  EXPECT_NE(missing.error().find("/nowhere/targets.kqtdb: no such file"), std::string::npos) << missing.error();
}

// An entry whose name is taken or whose parts do not fit together is refused.
TEST(TargetDatabase, RefusesDuplicateAndInconsistentEntries) {
  TargetDatabase db = Built({"qingxiushan"});
  engine::TargetEntry twin = db.Entry(0);
  EXPECT_NE(db.Add(twin).error().find("twice"), std::string::npos);
  twin.name = "other";
  twin.descriptors = twin.descriptors.rowRange(0, 3).clone();
  EXPECT_NE(db.Add(twin).error().find("descriptor per keypoint"), std::string::npos);
  twin = db.Entry(0);
  twin.name = "other";
  twin.model.templates.pop_back();
  EXPECT_NE(db.Add(twin).error().find("one template per point"), std::string::npos);
  twin = db.Entry(0);
  twin.name = "";
  EXPECT_FALSE(db.Add(twin).ok());
  EXPECT_EQ(db.Size(), 1u);
}

// A build of the database that was stopped between writing and renaming left its temporary
// file beside the database: the next build removes it (and only the stale ones of that file:
// a live build's and other files stay), and writes the database.
TEST(TargetDatabase, KqtargetRemovesTheTemporaryFilesOfAStoppedBuild) {
  testing_support::TempDir dir;
  const std::string db = dir.File("db.kqtdb");
  const std::string gone = "99999999";  // above any process id the system hands out
  const std::string stale = db + ".tmp-" + gone + "-4";
  const std::vector<std::string> kept = {db + ".tmp-" + std::to_string(::getpid()) + "-1",
                                         dir.File("other.kqtdb.tmp-" + gone + "-2"), dir.File("notes.txt")};
  for (const std::string& f : kept) ASSERT_TRUE(engine::files::WriteAllAtomic(f, "mine"));
  ASSERT_TRUE(engine::files::WriteAllAtomic(stale, std::string(4096, 'x')));
  const std::string tool = vision_test::BinaryDir() + "/tools/kqtarget/kqtarget";
  const std::string log = dir.File("log.txt");
  ASSERT_EQ(std::system((tool + " build --out " + db + " " + vision_test::TargetsFolder() + "/qingxiushan.png > " +
                         log + " 2>&1")
                            .c_str()),
            0);
  EXPECT_FALSE(engine::files::FileExists(stale));
  for (const std::string& f : kept) EXPECT_TRUE(engine::files::FileExists(f)) << f;
  auto built = TargetDatabase::Load(db);
  ASSERT_TRUE(built.ok()) << built.error();
  EXPECT_EQ(built->Size(), 1u);
  auto said = engine::files::ReadText(log);
  ASSERT_TRUE(said.ok());
  EXPECT_NE(said->find("kqtarget: removed " + stale + ", left by a build that was stopped"), std::string::npos)
      << *said;
}
