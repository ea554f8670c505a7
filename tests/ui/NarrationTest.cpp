#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "UiTestSupport.h"
#include "ui/TriggerSound.h"

using guide::API;
using guide::UIControl;
using ui_testing::UiSceneTest;

namespace {

// What the guide character showed: a sprite name, "hidden" or "shown", at seconds after `from`.
struct Seen {
  int centis;  // hundredths of a second
  std::string what;
  bool operator==(const Seen&) const = default;
};
std::ostream& operator<<(std::ostream& os, const Seen& s) { return os << s.what << "@" << s.centis; }

class GuideCharacter : public UiSceneTest {
 protected:
  // Marks the present: SeenSince reports what the character showed from here on.
  struct Mark {
    size_t event;
    double time;
  };
  Mark Now() { return {T().Events().size(), static_cast<double>(E().TimeMicros()) / 1e6}; }
  std::vector<Seen> SeenSince(Mark from) {
    std::vector<Seen> out;
    const auto& events = T().Events();
    for (size_t i = from.event; i < events.size(); ++i) {
      const engine::TraceEvent* ev = &events[i];
      if (ev->kind != engine::kinds::kUiImage || ev->Get("object") != "Canvas/Wawa") continue;
      const int centis = static_cast<int>(std::lround((ev->time - from.time) * 100));
      if (ev->Has("sprite"))
        out.push_back({centis, ev->Get("sprite")});
      else
        out.push_back({centis, ev->Get("enabled") == "true" ? "shown" : "hidden"});
    }
    return out;
  }
  engine::UIImage& Image() { return *Obj("Canvas/Wawa")->GetComponent<engine::UIImage>(); }
};

std::vector<Seen> Frames(const char* prefix, int count, int period, int from, int at) {
  std::vector<Seen> out;
  for (int i = 0; i < count; ++i) out.push_back({at + i * 15, prefix + std::to_string((from + i) % period)});
  return out;
}
std::vector<Seen> Join(std::initializer_list<std::vector<Seen>> parts) {
  std::vector<Seen> out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// Without an authored image the character takes its own and starts hidden on its first
// waving frame.
TEST_F(GuideCharacter, StartsHidden) {
  EXPECT_FALSE(Image().Enabled());
  EXPECT_EQ(SpriteOf("Canvas/Wawa"), "wave0");
  EXPECT_EQ(Wawa().mImage.Get(), &Image());
}

// Waving frames change every 0.15 seconds; after a second of waving the character talks in a
// loop (or hides, when waving goodbye); every call starts the waving again from frame 0.
TEST_F(GuideCharacter, WavesThenTalksOrHidesOnTime) {
  const std::vector<Seen> waving = Frames("wave", 7, 7, 0, 0);
  {
    SCOPED_TRACE("seven waving frames, then talking");
    const Mark t0 = Now();
    Wawa().OnPlayWawaJieshuo(true);
    E().RunFor(1.5f);
    EXPECT_EQ(SeenSince(t0), Join({{{0, "shown"}}, waving, Frames("talk", 4, 3, 0, 105)}));
  }
  {
    SCOPED_TRACE("goodbye while talking: a second of waving from frame 0, then hidden");
    const Mark t0 = Now();
    Wawa().OnPlayWawaJieshuo(false);
    E().RunFor(2);
    EXPECT_EQ(SeenSince(t0), Join({waving, {{105, "hidden"}}}));
    EXPECT_EQ(Wawa().index, 0);
    EXPECT_FALSE(Image().Enabled());
  }
  {
    SCOPED_TRACE("hello during the goodbye restarts the waving, and talking follows");
    const Mark t0 = Now();
    Wawa().OnPlayWawaJieshuo(false);
    E().RunFor(0.5f);
    Wawa().OnPlayWawaJieshuo(true);
    E().RunFor(1.5f);
    EXPECT_EQ(
        SeenSince(t0),
        Join({{{0, "shown"}}, Frames("wave", 4, 7, 0, 0), Frames("wave", 7, 7, 0, 50), Frames("talk", 4, 3, 0, 155)}));
  }
  {
    SCOPED_TRACE("three waving frames wrap");
    Wawa().huishou.resize(3);
    const Mark t0 = Now();
    Wawa().OnPlayWawaJieshuo(true);
    E().RunFor(1.1f);
    EXPECT_EQ(SeenSince(t0), Join({Frames("wave", 7, 3, 0, 0), Frames("talk", 1, 3, 0, 105)}));
  }
}

class Narration : public UiSceneTest {
 protected:
  Narration() {
    ServeSpot("qingxiushan", 2);
    ServeSpot("minshengmatou", 3);
  }
  size_t AudioRequests() {
    size_t n = 0;
    for (const auto* ev : T().OfKind(engine::kinds::kDownloadStart))
      n += ev->Get("url").find("/audio/") != std::string::npos;
    return n;
  }
  engine::AudioSource& InfoAudio() { return *Obj("Narration")->GetComponent<engine::AudioSource>(); }
  // The clip of the latest narration play.
  std::string LastNarrated() {
    std::string clip;
    for (const auto* ev : T().OfKind(engine::kinds::kAudioPlay)) {
      if (ev->Get("source") == "Narration") clip = ev->Get("clip");
    }
    return clip;
  }
};

// With a spot selected, switching narration on fetches and plays the spot's clip while the
// character waves and then talks; switching it off stops the clip and waves goodbye.
TEST_F(Narration, SwitchedOnAndOffWithASpotSelected) {
  TapPlane("qingxiushan");
  EXPECT_EQ(AudioRequests(), 0u);  // narration is off: the selection is not narrated
  EXPECT_FALSE(Wawa().mImage->Enabled());
  Press("Canvas/NarrationBtn");
  EXPECT_TRUE(UIControl::AudioPlayerIS);
  EXPECT_EQ(SpriteOf("Canvas/NarrationBtn"), "narration-on");
  EXPECT_EQ(T().Last(engine::kinds::kDownloadStart)->Get("url"), API::PathURL + "audio/qingxiushan.kq");
  EXPECT_TRUE(Wawa().mImage->Enabled());
  E().Step();
  EXPECT_TRUE(InfoAudio().IsPlaying());
  EXPECT_EQ(LastNarrated(), "qingxiushan");
  E().RunFor(1.2f);
  EXPECT_EQ(SpriteOf("Canvas/Wawa").rfind("talk", 0), 0u);

  Press("Canvas/NarrationBtn");
  EXPECT_FALSE(UIControl::AudioPlayerIS);
  EXPECT_EQ(SpriteOf("Canvas/NarrationBtn"), "narration-off");
  EXPECT_FALSE(InfoAudio().IsPlaying());
  EXPECT_EQ(T().Last(engine::kinds::kAudioStop)->Get("cut"), "true");
  EXPECT_EQ(SpriteOf("Canvas/Wawa"), "wave0");
  E().RunFor(1.1f);
  EXPECT_FALSE(Wawa().mImage->Enabled());
}

// Switched on with nothing selected, narration asks for nothing but the character talks; from
// then on every selection is narrated, the old clip playing until the new one arrives, and the
// character talks on after a clip has ended.
TEST_F(Narration, EverySelectionIsNarratedWhileOn) {
  Press("Canvas/NarrationBtn");
  EXPECT_EQ(AudioRequests(), 0u);
  EXPECT_TRUE(Wawa().mImage->Enabled());
  TapPlane("qingxiushan");
  EXPECT_EQ(AudioRequests(), 1u);
  E().Step();
  EXPECT_TRUE(InfoAudio().IsPlaying());
  TapPlane("minshengmatou");
  EXPECT_TRUE(InfoAudio().IsPlaying());  // the first clip goes on
  EXPECT_EQ(LastNarrated(), "qingxiushan");
  E().Step();
  EXPECT_EQ(LastNarrated(), "minshengmatou");
  E().RunFor(20);
  EXPECT_FALSE(InfoAudio().IsPlaying());
  EXPECT_EQ(T().Last(engine::kinds::kAudioStop)->Get("cut"), "false");
  EXPECT_TRUE(Wawa().mImage->Enabled());
  EXPECT_EQ(SpriteOf("Canvas/Wawa").rfind("talk", 0), 0u);
}

// Back stops the narration in every case; the character waves goodbye only when narration is on.
TEST_F(Narration, BackWavesGoodbyeOnlyWhenOn) {
  for (bool on : {true, false}) {
    SCOPED_TRACE(on ? "narration on" : "narration off");
    if (on != UIControl::AudioPlayerIS) Press("Canvas/NarrationBtn");
    if (!on) {
      E().RunFor(1.2f);  // the goodbye of the switch-off is over
      ASSERT_FALSE(Wawa().mImage->Enabled());
    }
    TapPlane("qingxiushan");
    E().Step();
    T().Clear();
    Ui().OnBackBtn();
    EXPECT_FALSE(InfoAudio().IsPlaying());
    EXPECT_EQ(Wawa().mImage->Enabled(), on);
    EXPECT_EQ(SpriteOf("Canvas/Wawa") == "wave0" && T().Count(engine::kinds::kUiImage, "object", "Canvas/Wawa") > 0,
              on);
    E().RunFor(1.2f);
    EXPECT_FALSE(Wawa().mImage->Enabled());
  }
}

class LoopingSound : public UiSceneTest {};

// The sound starts every waitTime seconds whatever its length: a short clip leaves silence
// between, a long one is cut off.
TEST_F(LoopingSound, RestartsEveryWaitTime) {
  struct Case {
    const char* name;
    float clipSeconds;
    std::vector<std::pair<double, double>> heard;  // seconds after the start
  } cases[] = {
      {"short", 3, {{0, 3}, {8, 11}, {16, -1}}},
      {"long", 10, {{0, 8}, {8, 16}, {16, -1}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto clip = std::make_shared<engine::AudioClip>();
    clip->name = c.name;
    clip->sampleRate = 100;
    clip->samples.assign(static_cast<size_t>(c.clipSeconds * 100), 0.0f);
    engine::SceneObject* o = E().CreateObject(c.name);
    o->AddComponent<engine::AudioSource>()->clip = clip;
    const double t0 = static_cast<double>(E().TimeMicros()) / 1e6;
    o->AddComponent<guide::TriggerSound>();
    E().RunFor(17);
    const auto segments = Audio().Of(c.name);
    ASSERT_EQ(segments.size(), c.heard.size());
    for (size_t i = 0; i < segments.size(); ++i) {
      EXPECT_NEAR(segments[i].start - t0, c.heard[i].first, 1e-6);
      if (c.heard[i].second >= 0) {
        EXPECT_NEAR(segments[i].end - t0, c.heard[i].second, 1e-6);
      }
    }
    E().DestroyImmediate(o);
  }
}

}  // namespace
