// Services come from the assembly: a component whose service was never provided says which
// one it lacks and goes on without it; nothing provides one because it was asked for.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "platform/Platform.h"
#include "platform/audio/AudioSource.h"
#include "platform/device/WebView.h"
#include "platform/scene/Engine.h"
#include "support/TestSupport.h"

namespace {

// On an engine with the platform but no device services, what each component does is traced
// as ever, the missing service is told once (a log error and "service.missing"), and it is not
// made.
TEST(MissingServices, AreAnErrorThatSaysWhichAndTheComponentGoesOn) {
  struct Case {
    const char* service;
    const char* user;
    std::function<void(engine::Engine&)> act;
    std::vector<std::string> traced;
    std::function<bool(engine::Engine&)> provided;
  } cases[] = {
      {"WebViewBackend",
       "WebView",
       [](engine::Engine& e) {
         for (int i = 0; i < 2; ++i) {
           auto* view = e.CreateObject("WebView")->AddComponent<engine::WebView>();
           view->Load("http://pano/a/tour.html");
           view->Show(false, false, 0);
           e.DestroyImmediate(&view->Object());
         }
       },
       {engine::kinds::kWebViewCreate, engine::kinds::kWebViewLoad, engine::kinds::kWebViewShow,
        engine::kinds::kWebViewDestroy},
       [](engine::Engine& e) { return e.Get<engine::WebViewBackend>() != nullptr; }},
      {"AudioOutput",
       "AudioSource",
       [](engine::Engine& e) {
         auto clip = std::make_shared<engine::AudioClip>();
         clip->name = "a";
         clip->sampleRate = 1000;
         clip->samples.assign(500, 0.0f);
         auto* source = e.CreateObject("Narration")->AddComponent<engine::AudioSource>();
         source->clip = clip;
         for (int i = 0; i < 2; ++i) {
           source->Play();
           e.RunFrames(10);
           source->Stop();
         }
       },
       {engine::kinds::kAudioPlay, engine::kinds::kAudioStop},
       [](engine::Engine& e) { return e.Get<engine::AudioOutput>() != nullptr; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.service);
    testing_support::TempDir data;
    auto e = engine::MakeEngine(testing_support::TestSettings(data.Path()));
    c.act(*e);
    for (const std::string& kind : c.traced) EXPECT_EQ(e->GetTrace().Count(kind), 2u) << kind;
    EXPECT_EQ(e->GetTrace().Count(engine::kinds::kServiceMissing), 1u);
    EXPECT_EQ(e->GetTrace().Count(engine::kinds::kServiceMissing, "service", c.service), 1u);
    EXPECT_EQ(e->GetTrace().Count(engine::kinds::kServiceMissing, "user", c.user), 1u);
    EXPECT_TRUE(e->Log().Contains(std::string("no ") + c.service + " was provided to the engine: " + c.user +
                                  " goes on without it"));
    EXPECT_FALSE(c.provided(*e));
  }
}

}  // namespace
