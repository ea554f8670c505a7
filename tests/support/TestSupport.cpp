#include "support/TestSupport.h"

#include <cstdlib>
#include <filesystem>
#include <random>

#include "platform/Platform.h"

namespace testing_support {

#if defined(__SANITIZE_ADDRESS__)
namespace {
// The programs the tests start (the guide recording a run, drawing in a window, with a headless
// browser beside it) leave while the GL driver's, the encoder's and the browser driver's
// threads are still going down; the leak checker's stop of every thread at the exit of such a
// process faults now and again ("Tracer caught signal 11"), failing a run that passed. They run
// without the exit-time leak check, as the render tests do themselves; the sanitizers' other
// checks stay, and the test processes keep theirs (the variable is read when a process starts).
[[maybe_unused]] const int kChildrenWithoutLeakCheck = setenv("LSAN_OPTIONS", "detect_leaks=0", 0);
}  // namespace
#endif

TempDir::TempDir() {
  std::random_device rd;
  const auto base = std::filesystem::temp_directory_path();
  for (;;) {
    auto candidate = base / ("guide-test-" + std::to_string(rd()) + std::to_string(rd()));
    std::error_code ec;
    // True only for a folder made by this call, so a name already taken draws another.
    if (std::filesystem::create_directory(candidate, ec)) {
      path_ = candidate.string();
      return;
    }
  }
}

TempDir::~TempDir() {
  // With an error code, a failed removal doesn't throw out of the destructor.
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
}

std::string SourceDir() {
  if (const char* dir = std::getenv("GUIDE_SOURCE_DIR")) return dir;
  return std::filesystem::current_path().string();
}

engine::EngineSettings TestSettings(const std::string& dataDir) {
  engine::EngineSettings s;
  s.persistentDataPath = dataDir;
  s.sceneFolder = SourceDir() + "/content/scenes";
  s.frameStep = 0.01f;
  return s;
}

namespace {

std::unique_ptr<engine::Engine> MakeTestEngine(const std::string& dataDir) {
  auto e = engine::MakeEngine(TestSettings(dataDir));
  engine::ProvideHeadlessDevices(*e);
  return e;
}

}  // namespace

EngineTest::EngineTest() : engine_(MakeTestEngine(data_.Path())) {}

EngineTest::~EngineTest() = default;

void EngineTest::Restart() {
  engine_.reset();
  engine_ = MakeTestEngine(data_.Path());
}

}  // namespace testing_support
