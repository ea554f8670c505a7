// Shared helpers of the test binaries: a fresh engine on the simulated clock with a data
// folder of its own, and temporary folders that clean up after themselves.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "platform/scene/Engine.h"

namespace testing_support {

// A folder under the system's temporary folder, removed with everything in it on destruction.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& Path() const { return path_; }
  std::string File(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

// The repository's root (tests run with it as their working folder).
std::string SourceDir();

engine::EngineSettings TestSettings(const std::string& dataDir);

// Each component of `a` within `eps` of `b`'s.
inline void ExpectNear(engine::Vector3 a, engine::Vector3 b, float eps = 1e-3f) {
  EXPECT_NEAR(a.x, b.x, eps);
  EXPECT_NEAR(a.y, b.y, eps);
  EXPECT_NEAR(a.z, b.z, eps);
}

// A test with an engine at 100 frames per second (frame step 0.01 s), the platform installed and
// the headless web view backend and audio output provided.
class EngineTest : public ::testing::Test {
 protected:
  EngineTest();
  ~EngineTest() override;

  engine::Engine& E() { return *engine_; }
  // Destroys the engine and makes a new one on the same data folder (a restart).
  void Restart();
  engine::Trace& T() { return engine_->GetTrace(); }
  bool Logged(const std::string& line) const { return engine_->Log().Contains(line); }

  TempDir data_;
  std::unique_ptr<engine::Engine> engine_;
};

}  // namespace testing_support
