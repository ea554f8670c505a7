#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/base/Files.h"
#include "platform/base/Trace.h"
#include "platform/scene/Engine.h"
#include "platform/scene/Preferences.h"
#include "support/TestSupport.h"

using engine::Component;
using engine::ObjectRef;
using testing_support::EngineTest;

namespace {

class Messages : public EngineTest {};

// Listeners are reached by name and argument kind; a destroyed component's listeners are gone;
// a listener may stop listening or add another while a broadcast runs.
TEST_F(Messages, BroadcastReachesListenersByNameAndKind) {
  auto* a = E().CreateObject("a")->AddComponent<Component>();
  auto* b = E().CreateObject("b")->AddComponent<Component>();
  auto& m = E().Messages();
  std::vector<std::string> got;
  m.Listen(a, "Fly", [&](float t) { got.push_back("a fly " + std::to_string(static_cast<int>(t))); });
  m.Listen(b, "Fly", [&](float) { got.push_back("b fly"); });
  m.Listen(a, "Clear", [&] {
    got.push_back("a clear");
    m.StopListening(a, "Clear");
    m.Listen(a, "Clear", [&] { got.push_back("a clear again"); });
  });
  m.Listen(a, "Stop", [&](ObjectRef o) { got.push_back(o ? o->Name() : "none"); });
  m.Broadcast("Fly", 2.0f);
  m.Broadcast("Clear");
  m.Broadcast("Clear");
  m.Broadcast("Stop", ObjectRef());
  m.Broadcast("Nobody");
  m.Broadcast("Fly");  // no listener without an argument: nothing
  E().DestroyImmediate(&b->Object());
  m.Broadcast("Fly", 3.0f);
  EXPECT_EQ(got, (std::vector<std::string>{"a fly 2", "b fly", "a clear", "a clear again", "none", "a fly 3"}));
  EXPECT_EQ(T().Count(engine::kinds::kBroadcast, "message", "Fly"), 3u);
}

class Prefs : public EngineTest {};

TEST_F(Prefs, ValuesSurviveARestart) {
  E().Prefs().SetInt("HasReadPrivacy", 1);
  E().Prefs().SetFloat("volume", 0.5f);
  E().Prefs().SetString("name", "青秀山");
  E().Prefs().SetInt("DisablePermission", 1);
  E().Prefs().DeleteKey("DisablePermission");
  Restart();
  EXPECT_TRUE(E().Prefs().HasKey("HasReadPrivacy"));
  EXPECT_EQ(E().Prefs().GetInt("HasReadPrivacy"), 1);
  EXPECT_EQ(E().Prefs().GetFloat("volume"), 0.5f);
  EXPECT_EQ(E().Prefs().GetString("name"), "青秀山");
  EXPECT_FALSE(E().Prefs().HasKey("DisablePermission"));
}

// Changes go to the file behind the frames: whoever reads it meanwhile finds one whole store
// (never a torn file), and once the store is flushed the file holds the last of every change.
TEST_F(Prefs, ChangesReachTheFileWholeBehindTheFrames) {
  const std::string path = E().Prefs().FilePath();
  std::atomic<bool> stop{false};
  std::atomic<int> reads{0}, torn{0};
  // The reader reads once more after it is told to stop, that is after the flush: so it reads
  // the file at least once however late the scheduler lets it run.
  std::thread reader([&] {
    for (bool last = false; !last;) {
      last = stop;
      auto text = engine::files::ReadText(path);
      if (!text) continue;  // not written yet
      ++reads;
      if (text->empty() || text->back() != '\n' || text->find("\"entries\"") == std::string::npos) ++torn;
    }
  });
  for (int frame = 0; frame < 200; ++frame) {
    for (int i = 0; i < 5; ++i) E().Prefs().SetString("k" + std::to_string(i), std::string(100 + frame, 'x'));
    E().Prefs().SetInt("frame", frame);
    E().Step();
  }
  E().Prefs().Flush();
  stop = true;
  reader.join();
  EXPECT_GT(reads, 0);
  EXPECT_EQ(torn, 0);
  engine::Trace trace;
  engine::Preferences read(path, trace);
  EXPECT_EQ(read.GetInt("frame", -1), 199);
  EXPECT_EQ(read.GetString("k4"), std::string(299, 'x'));
}

// A write that fails (the store's file is a folder) is logged on the frame thread, and the
// store keeps its values in memory.
TEST_F(Prefs, AFailedWriteIsLoggedAndLosesNothingInMemory) {
  const std::string path = data_.File("blocked/preferences.json");
  ASSERT_TRUE(engine::files::CreateDirectories(path));
  {
    engine::Preferences prefs(path, T());
    prefs.SetInt("HasReadPrivacy", 1);
    prefs.Flush();
    EXPECT_EQ(prefs.GetInt("HasReadPrivacy"), 1);
  }
  EXPECT_TRUE(Logged("preferences: " + path + ": rename failed: Is a directory"));
}

// A corrupt or half-written file is reported, in the log and the trace, with what is wrong and
// where it went: kept aside, and the store starts empty; no temporary file is left next to it
// after a write.
TEST_F(Prefs, ACorruptFileIsReportedAndTreatedAsEmpty) {
  E().Prefs().SetInt("HasReadPrivacy", 1);
  const std::string path = E().Prefs().FilePath();
  engine_.reset();
  const struct {
    const char* content;
    const char* reason;
  } cases[] = {
      {"{\"format\":\"guide-preferences\",\"version\":1,\"entries\":{\"Has", ""},
      {"\x01\x02garbage", ""},
      {"{\"format\":\"guide-preferences\",\"version\":9,\"entries\":{}}", "unknown version 9"},
      {"{\"format\":\"guide-preferences\",\"entries\":{\"HasReadPrivacy\":{\"int\":1}}}", "no version"},
      {"{\"format\":\"guide-preferences\",\"version\":1,\"entries\":{\"HasReadPrivacy\":{\"int\":4294967297}}}",
       "bad entry \"HasReadPrivacy\""},
  };
  const char* const corrupt = engine::kinds::kPrefsCorrupt;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.content);
    { std::ofstream(path, std::ios::binary) << c.content; }
    Restart();
    EXPECT_FALSE(E().Prefs().HasKey("HasReadPrivacy"));
    ASSERT_EQ(T().Count(corrupt), 1u);
    const engine::TraceEvent& event = *T().Last(corrupt);
    EXPECT_EQ(event.Get("file"), path);
    EXPECT_FALSE(event.Get("reason").empty());
    if (*c.reason) {
      EXPECT_EQ(event.Get("reason"), c.reason);
    }
    EXPECT_EQ(event.Get("movedTo"), path + ".corrupt");
    EXPECT_TRUE(Logged("preferences: " + path + " is damaged (" + event.Get("reason") +
                       "); the store starts empty, the file is kept as " + path + ".corrupt"));
    std::ifstream aside(path + ".corrupt", std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(aside), {}), c.content);
    E().Prefs().SetInt("x", 2);
    engine_.reset();
  }
  for (const auto& entry : std::filesystem::directory_iterator(data_.Path())) {
    EXPECT_EQ(entry.path().filename().string().find(".tmp-"), std::string::npos);
  }
}

}  // namespace

namespace {

class StartUp : public EngineTest {};

// Temporary files of whole-file writes that a crash left behind (a process that is gone) are
// removed when an engine starts on the data folder; those of a live process and other files
// stay.
TEST_F(StartUp, StaleTemporaryFilesOfAtomicWritesAreSwept) {
  const std::string own = std::to_string(::getpid());
  const std::string gone = "99999999";  // above any process id the system hands out
  const std::string dir = data_.Path();
  engine::files::CreateDirectories(dir + "/assets/image");
  const std::vector<std::string> stale = {dir + "/preferences.json.tmp-" + gone + "-12345",
                                          dir + "/assets/image/a_image.kq.tmp-" + gone + "-7"};
  const std::vector<std::string> kept = {dir + "/assets/image/b_image.kq.tmp-" + own + "-3",
                                         dir + "/assets/image/notes.tmp", dir + "/assets/image/a.tmp-x-1"};
  engine_.reset();
  for (const auto& f : stale) ASSERT_TRUE(engine::files::WriteAllAtomic(f, "half"));
  for (const auto& f : kept) ASSERT_TRUE(engine::files::WriteAllAtomic(f, "mine"));
  Restart();
  for (const auto& f : stale) EXPECT_FALSE(engine::files::FileExists(f)) << f;
  for (const auto& f : kept) EXPECT_TRUE(engine::files::FileExists(f)) << f;
  EXPECT_EQ(T().Count(engine::kinds::kFilesSwept), 2u);
}

}  // namespace
