// The guide program against nginx on loopback, over a copy of the demo city's server layout, run
// again and again with one data folder: a narration changed on the server plays at the next run,
// what did not change costs a 304 without a body, and --clear-cache empties the cache.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "ProgramRun.h"
#include "platform/base/Files.h"
#include "platform/base/TraceKinds.h"
#include "platform/base/Value.h"
#include "support/Nginx.h"
#include "support/TestSupport.h"

namespace fs = std::filesystem;
using engine::Value;

namespace {

const char* const kAssets = "/orbel/android/assets/";

// What one run of the typical road said: the narration it played, and per cached pack what
// the revalidation came to.
struct GuideRun {
  int rc = -1;
  std::string out;
  double narration = -1;                                         // the length of the narration clip played
  std::vector<std::pair<std::string, std::string>> revalidated;  // (url path, result)
};

GuideRun PlayTypicalRoad(const std::string& data, const std::string& assets, const std::string& trace,
                         std::vector<std::string> more = {}) {
  std::vector<std::string> args = {"run",      testing_support::SourceDir() + "/content/scenarios/typical-road.json",
                                   "--data",   data,
                                   "--assets", assets,
                                   "--trace",  trace};
  args.insert(args.end(), more.begin(), more.end());
  const auto program = testing_support::RunProgram("apps/guide/guide", args);
  GuideRun run;
  run.rc = program.rc;
  run.out = program.out;
  std::ifstream in(trace);
  std::string line;
  while (std::getline(in, line)) {
    auto e = Value::ParseJson(line, trace);
    if (!e) continue;
    auto field = [&](const char* k) {
      const Value* v = e->Find(k);
      return v && v->IsString() ? v->AsString() : std::string();
    };
    if (field("kind") == engine::kinds::kAudioPlay && field("source") == "NarrationAudio") {
      run.narration = e->Find("length")->AsNumber();
    }
    if (field("kind") == engine::kinds::kCacheRevalidate) {
      const std::string url = field("url");
      run.revalidated.emplace_back(url.substr(url.find(kAssets)), field("result"));
    }
  }
  return run;
}

// A 16-bit mono PCM WAV of a tone.
engine::Bytes Tone(uint32_t frames, uint32_t rate) {
  engine::Bytes w;
  auto text = [&](const char* t) { w.insert(w.end(), t, t + 4); };
  auto u32 = [&](uint32_t v) {
    for (int k = 0; k < 4; ++k) w.push_back(static_cast<uint8_t>(v >> (8 * k)));
  };
  auto u16 = [&](uint16_t v) {
    w.push_back(static_cast<uint8_t>(v));
    w.push_back(static_cast<uint8_t>(v >> 8));
  };
  text("RIFF");
  u32(36 + frames * 2);
  text("WAVE");
  text("fmt ");
  u32(16);
  u16(1);
  u16(1);
  u32(rate);
  u32(rate * 2);
  u16(2);
  u16(16);
  text("data");
  u32(frames * 2);
  for (uint32_t i = 0; i < frames; ++i) u16(static_cast<uint16_t>(static_cast<int16_t>((i % 40) * 400 - 8000)));
  return w;
}

}  // namespace

TEST(PublishedThroughNginx, AChangedNarrationPlaysAtTheNextRunAndWhatDidNotChangeIsNotSentAgain) {
  // Four runs of the typical road on one data folder: first, after the operator replaced the
  // narration, unchanged, and with the cache cleared.
  testing_support::TempDir work;
  std::string why;
  const std::string nginx = testing_support::EnsureNginx(work.File("apt.log"), why);
  if (nginx.empty()) GTEST_SKIP() << why;
  const fs::path built = fs::path(testing_support::BinaryDir()) / "democity/server";
  ASSERT_TRUE(fs::exists(built / "orbel")) << "the demo city is built with the program";
  const fs::path root = work.File("site");
  fs::create_directories(root);
  fs::copy(built / "orbel", root / "orbel", fs::copy_options::recursive);
  fs::create_directory_symlink(built / "pano", root / "pano");
  const std::string narration = std::string(kAssets) + "audio/qingxiushan.kq";

  testing_support::Nginx server;
  ASSERT_TRUE(server.Start(nginx, work.File("nginx"), root.string(), why)) << why;
  const std::string data = work.File("data");

  const GuideRun first = PlayTypicalRoad(data, server.BaseUrl(), work.File("1.jsonl"));
  ASSERT_EQ(first.rc, 0) << first.out;
  ASSERT_GT(first.narration, 0);
  // (A pack fetched again within the run is asked for again too.)
  for (const auto& [path, result] : first.revalidated) EXPECT_EQ(result, "not modified") << path;

  // The operator records the spot's narration anew (two seconds) and packs it in place.
  const fs::path published = root / narration.substr(1);
  const std::string wav = work.File("qingxiushan.wav");
  ASSERT_TRUE(engine::files::WriteAllAtomic(wav, Tone(2 * 8000, 8000)));
  const auto packed = testing_support::RunProgram("tools/kqpack/kqpack", {"build", published.string(), wav});
  ASSERT_EQ(packed.rc, 0) << packed.err;
  const GuideRun second = PlayTypicalRoad(data, server.BaseUrl(), work.File("2.jsonl"));
  ASSERT_EQ(second.rc, 0) << second.out;
  EXPECT_GT(second.narration, 0);
  EXPECT_NEAR(second.narration, 2.0, 1e-3) << "the new narration plays (the first was " << first.narration << " s)";
  ASSERT_FALSE(second.revalidated.empty());
  bool refreshed = false;
  for (const auto& [path, result] : second.revalidated) {
    // The narration's first fetch of the run brings the new file; every other answer is a 304.
    const bool first = path == narration && !refreshed;
    EXPECT_EQ(result, first ? "refreshed" : "not modified") << path;
    refreshed = refreshed || path == narration;
  }
  EXPECT_TRUE(refreshed);

  const GuideRun third = PlayTypicalRoad(data, server.BaseUrl(), work.File("3.jsonl"));
  ASSERT_EQ(third.rc, 0) << third.out;
  EXPECT_EQ(third.narration, second.narration);
  for (const auto& [path, result] : third.revalidated) EXPECT_EQ(result, "not modified") << path;

  const GuideRun cleared = PlayTypicalRoad(data, server.BaseUrl(), work.File("4.jsonl"), {"--clear-cache"});
  ASSERT_EQ(cleared.rc, 0) << cleared.out;
  EXPECT_NE(cleared.out.find("guide: cleared the asset cache in " + data + ": removed "), std::string::npos)
      << cleared.out;
  EXPECT_NEAR(cleared.narration, 2.0, 1e-3);

  // What nginx sent for the narration: the whole file at the first run, after the change and
  // after the cache was cleared, and otherwise nothing but 304s without a body.
  server.Stop();
  const auto hits = server.HitsOf(narration);
  ASSERT_GE(hits.size(), 4u);
  EXPECT_EQ(hits.front().status, 200);
  size_t whole = 0;
  uint64_t sent = 0;
  for (const auto& h : hits) {
    whole += h.status == 200 ? 1 : 0;
    sent += h.bodyBytes;
  }
  EXPECT_EQ(whole, 3u);
  EXPECT_EQ(sent, fs::file_size(built / "orbel/android/assets/audio/qingxiushan.kq") + 2 * fs::file_size(published));
  for (const auto& h : server.Hits()) {
    if (h.path.rfind(kAssets, 0) == 0 && h.status == 304) EXPECT_EQ(h.bodyBytes, 0u) << h.path;
  }
}
