// Registrations that unhook: a frame hook, a trace sink and an ownerless listener of the
// broadcaster each end with their subscription, also in the middle of the call that reaches
// them, and a subscription may outlive what it is registered with.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/Platform.h"
#include "platform/base/Subscription.h"
#include "platform/scene/Engine.h"
#include "support/TestSupport.h"

using engine::Subscription;
using testing_support::EngineTest;

namespace {

class Subscriptions : public EngineTest {};

// One registry's way to hook a call and to make it run once.
struct Registry {
  const char* name;
  std::function<Subscription(engine::Engine&, std::function<void()>)> hook;
  std::function<void(engine::Engine&)> trigger;
};

const Registry kRegistries[] = {
    {"frame hook",
     [](engine::Engine& e, std::function<void()> fn) {
       return e.AddFrameHook(engine::FrameStage::EndOfFrame, std::move(fn));
     },
     [](engine::Engine& e) { e.Step(); }},
    {"trace sink",
     [](engine::Engine& e, std::function<void()> fn) {
       return e.GetTrace().AddSink([fn = std::move(fn)](const engine::TraceEvent& ev) {
         if (ev.kind == engine::kinds::kNote) fn();
       });
     },
     [](engine::Engine& e) { e.GetTrace().Emit(engine::kinds::kNote, {}); }},
    {"listener without an owner",
     [](engine::Engine& e, std::function<void()> fn) { return e.Messages().Subscribe("Tick", std::move(fn)); },
     [](engine::Engine& e) { e.Messages().Broadcast("Tick"); }},
};

// A hook whose subscription is gone before the engine is never called again; a moved
// subscription keeps its hook, and the moved-from handle unhooks nothing.
TEST_F(Subscriptions, AHookGoneBeforeItsEngineIsNeverCalled) {
  for (const Registry& r : kRegistries) {
    SCOPED_TRACE(r.name);
    int calls = 0;
    auto held = std::make_unique<Subscription>(r.hook(E(), [&calls] { ++calls; }));
    r.trigger(E());
    EXPECT_EQ(calls, 1);
    Subscription moved = std::move(*held);
    *held = Subscription();
    r.trigger(E());
    EXPECT_EQ(calls, 2);
    *held = std::move(moved);
    held.reset();
    r.trigger(E());
    EXPECT_EQ(calls, 2);
  }
}

// A hook unhooked by another while the call that reaches them both runs is not reached, in
// that call or later; one that unhooks itself finishes its call and is not called again.
TEST_F(Subscriptions, OneThatGoesMidCallIsNotReached) {
  for (const Registry& r : kRegistries) {
    SCOPED_TRACE(r.name);
    std::vector<std::string> heard;
    Subscription self, later;
    const Subscription first = r.hook(E(), [&] {
      heard.push_back("first");
      later.Reset();
    });
    self = r.hook(E(), [&] {
      self.Reset();
      heard.push_back("self");
    });
    later = r.hook(E(), [&] { heard.push_back("later"); });
    r.trigger(E());
    r.trigger(E());
    EXPECT_EQ(heard, (std::vector<std::string>{"first", "self", "first"}));
    EXPECT_FALSE(self.Connected());
    EXPECT_FALSE(later.Connected());
  }
}

// A sink that goes away during a run hears nothing from then on, while the trace goes on
// reaching the sinks that stay.
TEST_F(Subscriptions, ASinkGoingAwayMidRunHearsNothingMore) {
  std::vector<uint64_t> frames, staying;
  auto sink =
      std::make_unique<Subscription>(T().AddSink([&](const engine::TraceEvent& e) { frames.push_back(e.frame); }));
  const Subscription stays = T().AddSink([&](const engine::TraceEvent& e) { staying.push_back(e.frame); });
  const Subscription ending = E().AddFrameHook(engine::FrameStage::EndOfFrame, [&] {
    E().GetTrace().Emit(engine::kinds::kNote, {});
    if (E().FrameCount() == 3) sink.reset();
  });
  E().RunFrames(5);
  EXPECT_EQ(frames, (std::vector<uint64_t>{1, 2, 3}));
  EXPECT_EQ(staying, (std::vector<uint64_t>{1, 2, 3, 4, 5}));
}

// Subscriptions that outlive their engine do nothing when they go.
TEST(SubscriptionsAfterTheEngine, GoQuietly) {
  testing_support::TempDir data;
  std::vector<Subscription> held;
  {
    auto e = engine::MakeEngine(testing_support::TestSettings(data.Path()));
    for (const Registry& r : kRegistries) held.push_back(r.hook(*e, [] {}));
    for (const Subscription& s : held) EXPECT_TRUE(s.Connected());
  }
  for (const Subscription& s : held) EXPECT_FALSE(s.Connected());
  held.clear();
}

// A callback slot holds the last one set; the subscription of one that was replaced leaves its
// successor in place.
TEST(CallbackSlots, AReplacedCallbacksSubscriptionLeavesItsSuccessor) {
  engine::CallbackSlot<int()> slot;
  Subscription first = slot.Set([] { return 1; });
  Subscription second = slot.Set([] { return 2; });
  first.Reset();
  ASSERT_TRUE(slot);
  EXPECT_EQ(slot(), 2);
  second.Reset();
  EXPECT_FALSE(slot);
}

}  // namespace
