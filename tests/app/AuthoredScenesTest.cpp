#include <gtest/gtest.h>

#include <map>
#include <set>

#include "AppHost.h"
#include "ar/KQDefaultTrackableEventHandler.h"
#include "core/API.h"
#include "platform/ar/ImageTarget.h"
#include "platform/base/Value.h"
#include "support/TestSupport.h"

using engine::Value;
using guide_program::AppHost;
using guide_program::AppOptions;

namespace {

// The references each component type relies on: the scenes must set every one of them.
const std::map<std::string, std::vector<std::string>>& RequiredFields() {
  static const std::map<std::string, std::vector<std::string>> required = {
      {"PrivacyControl", {"bg", "content", "detail", "rightBottomBtn", "noPermission"}},
      {"TIPControl", {"ScannerGO"}},
      {"CalAngle", {"A", "B"}},
      {"UIControl", {"backBtn",       "scrollviewBtn",     "scrollviewSP",     "scrollviewer", "border",   "info",
                     "Abstract_Text", "contentViewbox",    "Model_Name",       "Model_Image",  "yanhua",   "yanhuBtn",
                     "yanhuaUI",      "gesturesLogin",     "jieshuowawa",      "InfoAudio",    "AudioBtn", "Audio_UI",
                     "MaxWeb",        "webContentViewbox", "fullScreenViewbox"}},
      {"GesturesLogin", {"closeModelViewButton", "UIList", "Model_Image", "uiControl", "loadingUI", "sceneNames"}},
      {"FrameAnimation", {"huishou", "jieshuo"}},
  };
  return required;
}

struct Missing {
  std::string where;
  std::string field;
};

void CollectMissing(const Value& node, const std::string& path, std::vector<Missing>& out,
                    std::map<std::string, int>& seen) {
  const std::string name = node.Find("name") ? node.Find("name")->AsString() : "?";
  const std::string here = path.empty() ? name : path + "/" + name;
  if (const Value* comps = node.Find("components")) {
    for (const auto& c : comps->AsArray()) {
      const std::string type = c.Find("type")->AsString();
      ++seen[type];
      auto it = RequiredFields().find(type);
      if (it == RequiredFields().end()) continue;
      const Value* fields = c.Find("fields");
      for (const auto& f : it->second) {
        const Value* v = fields ? fields->Find(f) : nullptr;
        if (!v || v->IsNull() || (v->IsArray() && v->Size() == 0)) out.push_back({here + " (" + type + ")", f});
      }
    }
  }
  if (const Value* kids = node.Find("children")) {
    for (const auto& k : kids->AsArray()) CollectMissing(k, here, out, seen);
  }
}

class AuthoredScenes : public ::testing::TestWithParam<std::string> {};

// Each scene loads with the app's types and content, and sets every reference its components
// rely on.
TEST_P(AuthoredScenes, LoadAndSetEveryReferenceThePartsRelyOn) {
  const std::string file = testing_support::SourceDir() + "/content/scenes/" + GetParam() + ".json";
  auto doc = Value::ReadJsonFile(file);
  ASSERT_TRUE(doc) << doc.error();
  std::vector<Missing> missing;
  std::map<std::string, int> seen;
  for (const auto& o : doc->Find("objects")->AsArray()) CollectMissing(o, "", missing, seen);
  for (const auto& m : missing) ADD_FAILURE() << GetParam() << ": " << m.where << " leaves \"" << m.field << "\" empty";
  EXPECT_EQ(seen["PrivacyControl"], 1);
  if (GetParam() == "Scene/main_2018") {
    for (const char* type : {"UIControl", "GesturesLogin", "FrameAnimation", "CameraFly", "ArCamera", "TIPControl",
                             "InitWebViewerBoder", "BackgroundControl", "UIEventSystem"}) {
      EXPECT_EQ(seen[type], 1) << type;
    }
  }

  AppHost host(AppOptions{});
  ASSERT_TRUE(host.Boot());
  auto st = host.E().LoadSceneNow(GetParam());
  ASSERT_TRUE(st) << st.error();
}

INSTANTIATE_TEST_SUITE_P(Scenes, AuthoredScenes, ::testing::Values("Home", "Scene/main_2018"), [](const auto& info) {
  return info.param == "Home" ? std::string("Home") : std::string("Ar");
});

// The AR scene follows the naming convention for every spot of the catalogue: the target
// "ImageTarget/" + key with its key + "_plane" and "Title", the label under
// "Canvas/ScenicImage", and the tagged models holder.
TEST(ArScene, HoldsTheNamingConventionForEveryCatalogueSpot) {
  AppHost host(AppOptions{});
  ASSERT_TRUE(host.Boot());
  engine::Engine& e = host.E();
  ASSERT_TRUE(e.LoadSceneNow("Scene/main_2018"));
  std::set<std::string> trackerNames;
  for (auto* t : e.FindComponents<engine::ImageTarget>(true)) trackerNames.insert(t->trackerName);
  const auto& catalogue = guide::API::LoadModel_NameDic();
  EXPECT_EQ(trackerNames.size(), catalogue.Size());
  for (const auto& [key, name] : catalogue.Entries()) {
    SCOPED_TRACE(key);
    engine::SceneObject* target = e.FindAny("ImageTarget/" + key);
    ASSERT_NE(target, nullptr);
    ASSERT_NE(target->GetComponent<engine::ImageTarget>(), nullptr);
    EXPECT_EQ(target->GetComponent<engine::ImageTarget>()->trackerName, key);
    EXPECT_NE(target->FindChild(key + "_plane"), nullptr);
    EXPECT_NE(target->FindChild("Title"), nullptr);
    EXPECT_NE(e.FindAny("Canvas/ScenicImage/" + key), nullptr);
    EXPECT_TRUE(trackerNames.count(key));
  }
  engine::SceneObject* holder = e.FindWithTag("ParentOfModels");
  ASSERT_NE(holder, nullptr);
  EXPECT_EQ(holder->Name(), "ParentOfModels");

  // Once the tracker has started, every target has its handler, linked by the convention.
  host.Tracker().Initialize();
  ASSERT_TRUE(e.LoadSceneNow("Scene/main_2018"));
  e.RunFrames(3);
  size_t wired = 0;
  for (auto* h : e.FindComponents<guide::KQDefaultTrackableEventHandler>()) {
    const std::string key = h->Object().Name();
    SCOPED_TRACE(key);
    EXPECT_EQ(h->plane.Get(), e.FindAny("ImageTarget/" + key + "/" + key + "_plane"));
    EXPECT_EQ(h->titleTF.Get(), e.FindAny("ImageTarget/" + key + "/Title"));
    EXPECT_EQ(h->ThisNameUI.Get(), e.FindAny("Canvas/ScenicImage/" + key));
    EXPECT_EQ(h->parentOfThis.Get(), e.FindWithTag("ParentOfModels"));
    ++wired;
  }
  EXPECT_EQ(wired, catalogue.Size());
}

}  // namespace
