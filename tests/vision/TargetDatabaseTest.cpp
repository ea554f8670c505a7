#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "VisionTestSupport.h"
#include "platform/base/Files.h"
#include "platform/vision/detail/TargetBuilder.h"
#include "platform/vision/detail/TargetDatabase.h"

using engine::TargetDatabase;

namespace {

// Two small targets cut from demo pictures: quick to build, every field filled.
TargetDatabase SmallDatabase() {
  TargetDatabase db;
  for (const char* name : {"qingxiushan", "longhushan"}) {
    cv::Mat picture = cv::imread(vision_test::TargetsFolder() + "/" + name + ".png", cv::IMREAD_GRAYSCALE);
    EXPECT_FALSE(picture.empty());
    cv::Mat small;
    cv::resize(picture, small, cv::Size(160, 120), 0, 0, cv::INTER_AREA);
    engine::TargetBuildOptions options;
    options.scaleStep = 0.7;
    options.smallestWidth = 100;
    options.features = 120;
    auto e = engine::BuildTarget(name, small, 250, options);
    EXPECT_TRUE(e.ok());
    EXPECT_TRUE(db.Add(std::move(*e)).ok());
  }
  return db;
}

engine::Bytes Bytes(const TargetDatabase& db) {
  auto b = db.ToBytes();
  EXPECT_TRUE(b.ok()) << b.error();
  return *b;
}

// Writes a fresh checksum over a file changed on purpose, so the checks behind it are reached.
void Reseal(engine::Bytes& b) {
  const uint64_t sum = TargetDatabase::Checksum(b.data(), b.size() - 8);
  for (int i = 0; i < 8; ++i) b[b.size() - 8 + i] = static_cast<uint8_t>(sum >> (8 * i));
}

}  // namespace

// What is written reads back the same, field by field.
TEST(TargetDatabase, ReadsBackWhatItWrote) {
  const TargetDatabase db = SmallDatabase();
  const engine::Bytes bytes = Bytes(db);
  auto back = TargetDatabase::FromBytes(bytes.data(), bytes.size(), "test");
  ASSERT_TRUE(back.ok()) << back.error();
  ASSERT_EQ(back->Size(), 2u);
  for (size_t i = 0; i < 2; ++i) {
    const auto &a = db.Targets()[i], &b = back->Targets()[i];
    EXPECT_EQ(a.name, b.name);
    EXPECT_EQ(a.geometry.pictureWidth, b.geometry.pictureWidth);
    EXPECT_EQ(a.geometry.printedWidth, b.geometry.printedWidth);
    ASSERT_EQ(a.keypoints.size(), b.keypoints.size());
    EXPECT_EQ(a.keypoints[3].pt, b.keypoints[3].pt);
    EXPECT_EQ(a.keypoints[3].octave, b.keypoints[3].octave);
    EXPECT_EQ(cv::norm(a.descriptors, b.descriptors, cv::NORM_HAMMING), 0);
    EXPECT_EQ(cv::norm(a.picture, b.picture, cv::NORM_INF), 0);
  }
  EXPECT_EQ(back->Find("longhushan"), 1);
  EXPECT_EQ(back->Find("nowhere"), -1);
}

// A foreign, truncated, padded or corrupt file is an error that says what is wrong.
TEST(TargetDatabase, BrokenFilesAreErrorsThatSayWhy) {
  const engine::Bytes good = Bytes(SmallDatabase());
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
      {"a later version", [](engine::Bytes& b) { b[8] = 2; }, "version 2 is not supported"},
      {"another descriptor", [](engine::Bytes& b) { b[12] = 7; }, "unknown descriptor kind 7"},
      {"truncated", [](engine::Bytes& b) { b.resize(b.size() - 100); }, "truncated or padded"},
      {"padded", [](engine::Bytes& b) { b.insert(b.end() - 8, 3, 0); }, "truncated or padded"},
      {"a flipped byte", [](engine::Bytes& b) { b[b.size() / 2] ^= 0x10; }, "checksum"},
      {"too many keypoints",
       [](engine::Bytes& b) {
         // The first target's keypoint count: after the name (2 + 11 bytes), width, picture size.
         const size_t at = 32 + 2 + 11 + 4 + 8;
         b[at + 3] = 0x7f;
         Reseal(b);
       },
       "does not fit the file"},
      {"a name of length 0",
       [](engine::Bytes& b) {
         b[32] = 0;
         b[33] = 0;
         Reseal(b);
       },
       "bad tracker name length"},
      {"a picture of another size",
       [](engine::Bytes& b) {
         const size_t at = 32 + 2 + 11 + 4;  // picture width
         b[at] = 161;
         Reseal(b);
       },
       "not a PNG of 161x120"},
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
  TargetDatabase db = SmallDatabase();
  engine::TargetEntry twin = db.Targets()[0];
  EXPECT_NE(db.Add(twin).error().find("twice"), std::string::npos);
  twin.name = "other";
  twin.descriptors = twin.descriptors.rowRange(0, 3).clone();
  EXPECT_NE(db.Add(twin).error().find("descriptor per keypoint"), std::string::npos);
  twin = db.Targets()[0];
  twin.name = "";
  EXPECT_FALSE(db.Add(twin).ok());
  EXPECT_EQ(db.Size(), 2u);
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
