#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <random>

#include "AppHost.h"
#include "assets/LoadAsset.h"
#include "core/API.h"
#include "platform/ar/ImageTarget.h"
#include "platform/device/WebView.h"
#include "platform/input/Input.h"
#include "platform/net/NetDownloader.h"
#include "platform/scene/Camera.h"
#include "platform/ui/Button.h"
#include "platform/ui/LayoutRect.h"
#include "platform/ui/Toggle.h"

using guide::API;
using guide_program::AppHost;
using guide_program::AppOptions;

namespace {

// A bounded random run of the AR scene: a user who taps, drags, presses every control, uses
// the back key and the page's close message, while targets come and go. Checked every frame:
// the tracked count never goes below 0, at most one web view exists, a model request never
// holds the gate longer than a download can take, and no loader is left working.
class Soak {
 public:
  Soak(uint32_t seed, double minutes) : rng_(seed), seconds_(minutes * 60) {
    AppOptions o;
    o.seed = seed;
    host_ = std::make_unique<AppHost>(o);
  }

  void Run() {
    ASSERT_TRUE(host_->Boot());
    engine::Engine& e = host_->E();
    e.GetTrace().SetRetainLimit(4096);
    e.Log().SetRetain(false);
    e.Prefs().SetInt("HasReadPrivacy", 1);
    host_->Permissions().SetGranted("android.permission.CAMERA", true);
    const engine::Subscription checking = e.AddFrameHook(engine::FrameStage::EndOfFrame, [this] { Check(); });
    ASSERT_TRUE(e.LoadSceneNow("Home"));
    e.RunFor(1.0f);
    ASSERT_EQ(e.ActiveSceneName(), "Scene/main_2018");
    keys_ = {"qingxiushan", "longhushan", "yundingguanguang", "huayuhu", "xijinhu"};
    double nextAction = 0;
    while (e.Time() < seconds_ && !HasFatalFailure()) {
      if (e.Time() >= nextAction) {
        Act();
        nextAction = e.Time() + std::uniform_real_distribution<double>(0.05, 1.5)(rng_);
      }
      host_->SettleBackground();
      e.Step();
      ASSERT_FALSE(e.QuitRequested()) << "the app quit at " << e.Time() << " s";
    }
    // Quiet: every fetch ends by itself.
    const auto until = e.Time() + 35;
    while (e.Time() < until) {
      host_->SettleBackground();
      e.Step();
    }
    ExpectNoWorkingLoader(0);
    frames = e.FrameCount();
  }

  size_t actions = 0;
  uint64_t frames = 0;

 private:
  static bool HasFatalFailure() { return ::testing::Test::HasFatalFailure(); }

  template <class T>
  T* Pick(std::vector<T*>& all) {
    if (all.empty()) return nullptr;
    return all[std::uniform_int_distribution<size_t>(0, all.size() - 1)(rng_)];
  }

  // A touch never lands within reach of the control that quits (it sits at its anchor, the
  // screen's corner): a drag from it could end back on it and fire it.
  engine::Vector2 AwayFromQuit(engine::Vector2 p) {
    for (auto* b : host_->E().FindComponents<engine::Button>()) {
      const auto* rect = b->Object().GetComponent<engine::LayoutRect>();
      bool quits = false;
      for (const auto& bind : b->onClick) quits |= bind.operation == "OnQuitBtn";
      if (!quits || !rect) continue;
      const engine::Rect r = rect->ScreenRect();
      if (p.x > r.x - 700 && p.x < r.x + r.width + 700 && p.y > r.y - 700 && p.y < r.y + r.height + 700) {
        p = {960 + (p.x - 960) * 0.1f, 540 + (p.y - 540) * 0.1f};
      }
    }
    return p;
  }

  void Act() {
    engine::Engine& e = host_->E();
    engine::Input& in = *e.Get<engine::Input>();
    ++actions;
    switch (std::uniform_int_distribution<int>(0, 9)(rng_)) {
      case 0:
      case 1: {  // a target comes into view, moves, or goes
        engine::TrackingScriptStep s;
        s.target = keys_[std::uniform_int_distribution<size_t>(0, keys_.size() - 1)(rng_)];
        const int st = std::uniform_int_distribution<int>(0, 4)(rng_);
        s.status = static_cast<engine::TrackingStatus>(st);
        s.position = {std::uniform_real_distribution<float>(-300, 300)(rng_),
                      std::uniform_real_distribution<float>(-150, 150)(rng_),
                      std::uniform_real_distribution<float>(400, 900)(rng_)};
        s.eulerAngles = {270, std::uniform_real_distribution<float>(-20, 20)(rng_), 0};
        s.tremble = std::uniform_real_distribution<float>(0, 4)(rng_);
        host_->Tracker().ScriptFromNextFrame(s);
        break;
      }
      case 2: {  // a tap on a plane in view, or anywhere
        engine::Vector2 p{std::uniform_real_distribution<float>(0, 1920)(rng_),
                          std::uniform_real_distribution<float>(0, 1080)(rng_)};
        if (std::bernoulli_distribution(0.7)(rng_)) {
          if (engine::Camera* cam = engine::Camera::Main()) {
            for (const auto& k : keys_) {
              engine::SceneObject* plane = e.Find(k + "_plane");
              if (!plane) continue;
              const engine::Vector3 sp = cam->WorldToScreenPoint(plane->Position());
              if (sp.z > 0) p = {sp.x, sp.y};
              break;
            }
          }
        }
        in.TouchDown(0, AwayFromQuit(p));
        pendingUp_ = true;
        break;
      }
      case 3: {  // a drag
        const engine::Vector2 from = AwayFromQuit({std::uniform_real_distribution<float>(0, 1920)(rng_),
                                                   std::uniform_real_distribution<float>(0, 1080)(rng_)});
        in.TouchDown(0, from);
        dragFrames_ = std::uniform_int_distribution<int>(3, 30)(rng_);
        dragStep_ = {std::uniform_real_distribution<float>(-20, 20)(rng_),
                     std::uniform_real_distribution<float>(-20, 20)(rng_)};
        dragAt_ = from;
        break;
      }
      case 4:
      case 5:
      case 6: {  // any control that is shown, except the one that quits
        std::vector<engine::Button*> buttons;
        for (auto* b : e.FindComponents<engine::Button>()) {
          bool quits = false;
          for (const auto& bind : b->onClick) quits |= bind.operation == "OnQuitBtn";
          if (!quits && b->IsActiveAndEnabled()) buttons.push_back(b);
        }
        std::vector<engine::Toggle*> toggles;
        for (auto* t : e.FindComponents<engine::Toggle>()) {
          if (t->IsActiveAndEnabled()) toggles.push_back(t);
        }
        if (!toggles.empty() && std::bernoulli_distribution(0.3)(rng_)) {
          Pick(toggles)->Click();
        } else if (auto* b = Pick(buttons)) {
          b->Press();
        }
        break;
      }
      case 7: {  // the back key, never twice within the quit window
        if (e.Time() - lastBack_ > 1.6) {
          in.PressBackKey();
          pendingBackUp_ = true;
          lastBack_ = e.Time();
        }
        break;
      }
      case 8: {  // the back key inside the web view, or the page's close message
        auto* backend = static_cast<engine::HeadlessWebViewBackend*>(e.Get<engine::WebViewBackend>());
        if (!backend->Views().empty()) {
          engine::WebView* v = backend->Views().back();
          if (std::bernoulli_distribution(0.5)(rng_)) {
            v->PressBackKey();
          } else {
            v->PageNavigate("guideview://close");
          }
        }
        break;
      }
      default:
        break;  // the user looks
    }
    if (pendingUp_ && actions % 2 == 0) {
      in.TouchUp(0);
      pendingUp_ = false;
    }
  }

  void Check() {
    engine::Engine& e = host_->E();
    engine::Input& in = *e.Get<engine::Input>();
    if (pendingBackUp_) {
      in.ReleaseBackKey();
      pendingBackUp_ = false;
    }
    if (dragFrames_ > 0) {
      dragAt_ += dragStep_;
      in.TouchMove(0, dragAt_);
      if (--dragFrames_ == 0) in.TouchUp(0);
    }
    ASSERT_GE(API::TrackedCount, 0) << "at " << e.Time();
    auto* backend = static_cast<engine::HeadlessWebViewBackend*>(e.Get<engine::WebViewBackend>());
    ASSERT_LE(backend->Views().size(), 1u) << "two web views at " << e.Time();
    if (API::loading) {
      if (loadingSince_ < 0) {
        loadingSince_ = e.Time();
        loadingSinceReal_ = std::chrono::steady_clock::now();
      }
      // Connect and stall time-outs of the downloader bound every model fetch.
      // Both clocks: the downloader's time-outs run on the wall clock.
      const double real = std::chrono::duration<double>(std::chrono::steady_clock::now() - loadingSinceReal_).count();
      ASSERT_FALSE(e.Time() - loadingSince_ >= 35.0 && real >= 35.0)
          << "a model request held the gate since " << loadingSince_ << " s";
    } else {
      loadingSince_ = -1;
    }
    if (e.FrameCount() % 500 == 0) ExpectNoWorkingLoader(35.0);
  }

  // Loaders still working after `grace` seconds of their life are left behind; stopped ones
  // (no task) may stay until their scene goes.
  void ExpectNoWorkingLoader(double grace) {
    engine::Engine& e = host_->E();
    // Loaders come and go at the same addresses: they are known by reference.
    std::erase_if(born_, [](const auto& b) { return !b.first; });
    for (auto* l : e.FindComponents<guide::LoadAsset>(true)) {
      auto it = std::find_if(born_.begin(), born_.end(), [l](const auto& b) { return b.first.Get() == l; });
      if (it == born_.end()) {
        born_.emplace_back(l, e.Time());
        it = born_.end() - 1;
      }
      const bool working = e.Tasks().RunningCount(l) > 0;
      if (working && e.Time() - it->second > grace) {
        ADD_FAILURE() << "a loader has been working since " << it->second << " s";
      }
    }
  }

  std::mt19937 rng_;
  double seconds_;
  std::unique_ptr<AppHost> host_;
  std::vector<std::string> keys_;
  bool pendingUp_ = false;
  bool pendingBackUp_ = false;
  double lastBack_ = -10;
  int dragFrames_ = 0;
  engine::Vector2 dragStep_, dragAt_;
  double loadingSince_ = -1;
  std::chrono::steady_clock::time_point loadingSinceReal_;
  std::vector<std::pair<engine::Ref<guide::LoadAsset>, double>> born_;
};

class SoakRun : public ::testing::TestWithParam<uint32_t> {};

// Thirty simulated minutes per seed.
TEST_P(SoakRun, ThirtyMinutesOfRandomUseKeepTheInvariants) {
  Soak soak(GetParam(), 30);
  soak.Run();
  EXPECT_GT(soak.actions, 1000u);
  EXPECT_GE(soak.frames, 180000u);
}

INSTANTIATE_TEST_SUITE_P(Seeds, SoakRun, ::testing::Values(1u, 2u, 3u, 4u));

}  // namespace
