/*
 * Tests how JSON becomes a scene: text is parsed into a Value, the engine makes objects and
 * components from it, and fields, references and control bindings are filled in through the names
 * a component type was registered with. Failures come back as a status whose message names the
 * source and often the place, and the running scene has to survive them. Further tests cover loads
 * from files at the end of a frame, files read ahead, and templates limited to certain component
 * types. The last two tests need no engine and check the limits of the JSON reader itself.
 */
#include <gtest/gtest.h>

#include <memory>

#include "platform/Platform.h"
#include "platform/base/Files.h"
#include "platform/scene/Engine.h"
#include "platform/ui/Button.h"
#include "platform/ui/Toggle.h"
#include "support/TestSupport.h"

using engine::Component;
using engine::ObjectRef;
using engine::Ref;
using engine::SceneObject;
using engine::Value;
using testing_support::EngineTest;

namespace {

// A component that takes one field of each kind the scenes use and records the calls that bindings
// make on it. Its three operations differ in what they receive: nothing, the object the event came
// from, or the control's new value.
struct Panel : Component {
  ObjectRef target;
  Ref<Panel> peer;
  std::vector<float> weights;
  std::string label;
  int presses = 0;
  std::vector<std::pair<std::string, bool>> changes;
  engine::ObjectTemplatePtr effect;
  bool createdWithFields = false;

  void Press() { ++presses; }
  // The stored false is a fixed filler and not the control's state; only Flag records the value it
  // was given.
  void Changed(SceneObject* from) { changes.emplace_back(from->Name(), false); }
  void Flag(bool on) { changes.emplace_back("flag", on); }

 protected:
  // Notes whether the reference already led to an object at this moment, which shows that fields
  // were decoded before the component was created.
  void OnCreate() override { createdWithFields = static_cast<bool>(target); }
};

class SceneLoading : public EngineTest {
 protected:
  SceneLoading() {
    // Scene text can use these names only, so they have to be registered before the first Load.
    // The counters and the creation flag are left out and cannot be set from a scene.
    E().Registry()
        .Register<Panel>("Panel")
        .Field("target", &Panel::target)
        .Field("peer", &Panel::peer)
        .Field("weights", &Panel::weights)
        .Field("label", &Panel::label)
        .Field("effect", &Panel::effect)
        .Operation("Press", &Panel::Press)
        .Operation("Changed", &Panel::Changed)
        .Operation("Flag", &Panel::Flag);
  }

  // Text that does not parse is returned as an error here, before the engine is asked for
  // anything. The name serves both as the scene's name and, with .json added, as the source in
  // messages.
  engine::Status Load(const std::string& json, const std::string& name = "Test") {
    auto doc = Value::ParseJson(json, name + ".json");
    if (!doc) return engine::Error{doc.error()};
    return E().LoadSceneFromValue(std::make_shared<const Value>(std::move(*doc)), name, name + ".json");
  }
};

// UI refers to Canvas, which comes later, and Canvas refers back to UI, so no order of creation
// could satisfy both: references can be resolved only once all objects exist. Label is inactive
// and still has to be found.
const char* kScene = R"({
  "format": "guide-scene", "version": 1,
  "templates": {"Spark": {"name": "Spark", "components": [{"type": "Panel"}]}},
  "objects": [
    {"name": "UI", "components": [
      {"type": "Panel", "fields": {
        "target": {"ref": "Canvas/Label"}, "peer": {"ref": "Canvas", "component": "Panel"},
        "weights": [1, 2.5], "label": "你好", "effect": {"template": "Spark"}}}]},
    {"name": "Canvas", "active": true, "components": [{"type": "Panel", "fields": {"target": {"ref": "UI"}}}],
     "children": [
      {"name": "Label", "active": false},
      {"name": "Back", "components": [{"type": "Button", "fields": {
        "onClick": [{"target": {"ref": "UI", "component": "Panel"}, "op": "Press"}]}}]},
      {"name": "Group", "components": [{"type": "ToggleGroup", "fields": {"allowSwitchOff": true}}]},
      {"name": "a", "components": [{"type": "Toggle", "fields": {"group": {"ref": "Canvas/Group"},
        "onValueChanged": [{"target": {"ref": "UI", "component": "Panel"}, "op": "Changed"}]}}]},
      {"name": "b", "components": [{"type": "Toggle", "fields": {"group": {"ref": "Canvas/Group"},
        "onValueChanged": [{"target": {"ref": "UI", "component": "Panel"}, "op": "Changed"},
                           {"target": {"ref": "UI", "component": "Panel"}, "op": "Flag"}]}}]}
    ]}
  ]
})";

// A scene file makes its objects, decodes fields with references by path (inactive objects
// included) before any component is created, and wires control bindings.
TEST_F(SceneLoading, ObjectsFieldsReferencesAndBindings) {
  ASSERT_TRUE(Load(kScene));
  EXPECT_EQ(E().ActiveSceneName(), "Test");
  auto* ui = E().Find("UI")->GetComponent<Panel>();
  ASSERT_NE(ui, nullptr);
  EXPECT_TRUE(ui->createdWithFields);
  // FindAny is needed because Label is inactive, and Find would give none.
  EXPECT_EQ(ui->target.Get(), E().FindAny("Canvas/Label"));
  EXPECT_EQ(ui->peer.Get(), E().Find("Canvas")->GetComponent<Panel>());
  EXPECT_EQ(ui->weights, (std::vector<float>{1, 2.5f}));
  EXPECT_EQ(ui->label, "你好");
  ASSERT_TRUE(ui->effect);
  auto spark = E().Instantiate(*ui->effect);
  ASSERT_TRUE(spark);
  EXPECT_NE((*spark)->GetComponent<Panel>(), nullptr);

  E().Find("Canvas/Back")->GetComponent<engine::Button>()->Press();
  EXPECT_EQ(ui->presses, 1);

  // In a group the old entry's switch-off is reported before the new entry's switch-on.
  auto* a = E().Find("Canvas/a")->GetComponent<engine::Toggle>();
  auto* b = E().Find("Canvas/b")->GetComponent<engine::Toggle>();
  a->SetIsOn(true);
  b->SetIsOn(true);
  EXPECT_FALSE(a->IsOn());
  using Change = std::pair<std::string, bool>;
  // Switching a on gives the first entry. Switching b on turns a off, the second, and then runs
  // b's two bindings in the order they are written: Changed, then Flag.
  EXPECT_EQ(ui->changes, (std::vector<Change>{{"a", false}, {"a", false}, {"b", false}, {"flag", true}}));
}

// Every kind of authoring mistake is rejected with the file and the place, and nothing of the
// broken scene is made: the running scene stays.
TEST_F(SceneLoading, MistakesAreRejectedWithFileAndPlace) {
  // This scene is the one that must still be running after each of the failed loads below.
  ASSERT_TRUE(Load(R"({"objects": [{"name": "Keep"}]})", "First"));
  struct Case {
    const char* json;
    // Only a part of the message has to match, so some rows leave out the file or the place.
    const char* expected;
  } cases[] = {
      {R"({"objects": [{"name": "A", "components": [{"type": "Nope"}]}]})",
       "Bad.json: objects[0] \"A\" / components[0]: unknown component type \"Nope\""},
      {R"({"objects": [{"name": "A", "components": [{"type": "Panel", "fields": {"colour": 1}}]}]})",
       "Bad.json: objects[0] \"A\" / components[0] Panel / field \"colour\": unknown field \"colour\" of Panel"},
      {R"({"objects": [{"name": "A", "components": [{"type": "Panel", "fields": {"target": {"ref": "Missing/X"}}}]}]})",
       "no object at path \"Missing/X\""},
      {R"({"objects": [{"name": "A", "components": [{"type": "Button", "fields": {"onClick": [
          {"target": {"ref": "A", "component": "Button"}, "op": "Fly"}]}}]}]})",
       "unknown operation \"Fly\" of Button"},
      {R"({"objects": [{"name": "A", "children": [{"name": "B", "colour": 2}]}]})",
       "objects[0] \"A\" / children[0] \"B\": unknown key \"colour\""},
      {R"({"objects": [{"name": "A", "components": [{"type": "Panel", "fields": {"label": 5}}]}]})",
       "expected a string, found a number"},
      {R"({"objects": [ {"name": "A"} )", "Bad.json: not valid JSON at line 1"},
      {R"({"objects": [{"name": "A", "position": [1e400, 0, 0]}]})", "Bad.json: a number is out of range"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.json);
    auto st = Load(c.json, "Bad");
    ASSERT_FALSE(st);
    EXPECT_NE(st.error().find(c.expected), std::string::npos) << st.error();
    EXPECT_EQ(E().ActiveSceneName(), "First");
    EXPECT_NE(E().Find("Keep"), nullptr);
    // In the rows that parse, A is itself well formed up to its mistake, so finding it would mean
    // the scene was made in part.
    EXPECT_EQ(E().FindAny("A"), nullptr);
  }
  // Of the eight rows the last two fail in the parser inside Load and never reach
  // LoadSceneFromValue, which leaves six that the engine has to report.
  EXPECT_GE(T().Count(engine::kinds::kSceneError), 6u);
}

// Loading another scene ends the old scene's objects, except those kept across loads.
TEST_F(SceneLoading, ObjectsKeptAcrossLoads) {
  ASSERT_TRUE(Load(R"({"objects": [{"name": "Old"}, {"name": "Kept", "keep": true}]})", "One"));
  SceneObject* coded = E().CreateObject("Coded");
  // The call is made on a child, yet the check below looks for its parent: keeping an object keeps
  // the root it hangs under, too.
  E().KeepAcrossLoads(E().CreateObject("inner", coded));
  ObjectRef old = E().Find("Old");
  // The request only takes effect in Step, so the old scene's name is still the active one right
  // after it.
  E().LoadScene("Smoke");  // a file under content/scenes, at the end of the frame
  EXPECT_EQ(E().ActiveSceneName(), "One");
  E().Step();
  EXPECT_EQ(E().ActiveSceneName(), "Smoke");
  EXPECT_FALSE(old);
  EXPECT_NE(E().Find("Kept"), nullptr);
  EXPECT_NE(E().Find("Coded"), nullptr);
  EXPECT_NE(E().Find("Main Camera"), nullptr);
  EXPECT_EQ(T().Last(engine::kinds::kSceneLoad)->Get("scene"), "Smoke");
}

// A scene read ahead loads as it would have from its file; a file that changed after it was
// read ahead, or that came only afterwards, is read again at the load; one that is missing
// fails the same way.
TEST_F(SceneLoading, AScenesFileReadAheadLoadsWhatTheFileHoldsAtTheLoad) {
  testing_support::TempDir scenes;
  auto settings = testing_support::TestSettings(data_.Path());
  settings.sceneFolder = scenes.Path();
  // The first engine is ended before the second is made over the same data folder; a plain
  // assignment would have both alive for a moment. The scenes here have no components, so they do
  // not depend on the Panel registration made with the first engine.
  engine_.reset();
  engine_ = engine::MakeEngine(settings);
  // A failed assertion leaves only this lambda, and the test goes on. A call such as write("Same",
  // "Read") makes Same.json with a single object named Read.
  auto write = [&](const std::string& name, const std::string& object) {
    ASSERT_TRUE(
        engine::files::WriteAllAtomic(scenes.File(name + ".json"), R"({"objects": [{"name": ")" + object + R"("}]})"));
  };
  write("Same", "Read");
  write("Changed", "Before");
  E().ReadSceneAhead("Same");
  E().ReadSceneAhead("Changed");
  // These two have no file at this point; asking for them ahead must neither fail the test nor
  // settle what the load finds later.
  E().ReadSceneAhead("Later");
  E().ReadSceneAhead("Missing");
  // The readings have to be over before the files are rewritten. Otherwise one might pick up the
  // new text, and the case of a changed file would prove nothing.
  E().SettleReadAhead();
  write("Changed", "AfterTheReading");
  write("Later", "Late");
  const struct {
    const char* scene;
    const char* object;
  } cases[] = {{"Same", "Read"}, {"Changed", "AfterTheReading"}, {"Later", "Late"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.scene);
    E().LoadScene(c.scene);
    E().Step();
    EXPECT_EQ(E().ActiveSceneName(), c.scene);
    EXPECT_NE(E().Find(c.object), nullptr);
  }
  // Loads at once and returns the result, so no Step is needed to see the failure. The last scene
  // that did load stays active.
  EXPECT_FALSE(E().LoadSceneNow("Missing"));
  EXPECT_EQ(T().Last(engine::kinds::kSceneError)->Get("scene"), "Missing");
  EXPECT_NE(T().Last(engine::kinds::kSceneError)->Get("error").find("Missing.json: no such file"), std::string::npos);
  EXPECT_EQ(E().ActiveSceneName(), "Later");
}

// Templates limited to a set of component types (as asset packs are) make nothing when they
// name another type.
TEST_F(SceneLoading, TemplatesWithAllowedTypes) {
  auto doc = std::make_shared<const Value>(*Value::ParseJson(
      R"({"name": "Model", "children": [{"name": "Part", "components": [{"type": "Panel"}]}]})", "pack"));
  auto tmpl = engine::ObjectTemplate::FromDocument("Model", doc, doc.get(), "pack m.kq");
  // A copy, so that the limit applies to this template alone and the first one can show that the
  // same document is otherwise accepted.
  auto limited = std::make_shared<engine::ObjectTemplate>(*tmpl);
  // Panel sits on the child Part, not on the root, so the check has to reach down the whole
  // template.
  limited->allowedTypes = std::make_shared<const std::set<std::string>>(std::set<std::string>{"Camera"});
  const size_t before = E().ObjectCount();
  auto refused = E().Instantiate(*limited);
  ASSERT_FALSE(refused);
  EXPECT_NE(refused.error().find("component type \"Panel\" is not allowed here"), std::string::npos);
  // An equal count shows that not even the root, which has no forbidden component, was left
  // behind.
  EXPECT_EQ(E().ObjectCount(), before);
  auto made = E().Instantiate(*tmpl);
  ASSERT_TRUE(made);
  EXPECT_EQ((*made)->FindChild("Part")->GetComponent<Panel>()->TypeName(), "Panel");
}

}  // namespace

namespace {
// A document nested deeper than any authored file is refused with the place, not parsed into
// a stack overflow.
TEST(ValueParsing, DeepNestingIsRefused) {
  // All brackets are on one line, so the 257th, the first beyond 256 levels, is at column 257. The
  // 200 levels further down stay within the limit.
  const std::string deep = std::string(100000, '[') + std::string(100000, ']');
  auto v = engine::Value::ParseJson(deep, "deep.json");
  ASSERT_FALSE(v);
  EXPECT_NE(v.error().find("deep.json: nested deeper than 256 levels at line 1, column 257"), std::string::npos)
      << v.error();
  EXPECT_TRUE(engine::Value::ParseJson(std::string(200, '[') + std::string(200, ']'), "ok.json"));
}

// Whatever the JSON reader refuses comes back as an error naming the source: a number beyond
// the range of a double is no exception.
TEST(ValueParsing, NumbersOutOfRangeAreAnError) {
  // The largest double is about 1.8e308. The number is tried inside an array, as a negative member
  // of an object, and as the whole document.
  for (const char* text : {"[1e400]", "{\"a\": -1e400}", "1e999999"}) {
    SCOPED_TRACE(text);
    auto v = engine::Value::ParseJson(text, "big.json");
    ASSERT_FALSE(v);
    EXPECT_EQ(v.error(), "big.json: a number is out of range");
  }
  // A large number that still fits has to come through unchanged, so the refusal is not simply a
  // matter of a long exponent.
  EXPECT_EQ(engine::Value::ParseJson("[1e300]", "ok.json")->AsArray()[0].AsNumber(), 1e300);
}
}  // namespace
