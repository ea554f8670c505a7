#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <set>

#include "AppHost.h"
#include "ar/KQDefaultTrackableEventHandler.h"
#include "core/API.h"
#include "core/PrivacyControl.h"
#include "platform/ar/ImageTarget.h"
#include "platform/base/Value.h"
#include "platform/physics/Collider.h"
#include "platform/ui/Button.h"
#include "platform/ui/LayoutRect.h"
#include "platform/ui/Toggle.h"
#include "platform/ui/UIImage.h"
#include "support/TestSupport.h"
#include "ui/GesturesLogin.h"
#include "ui/UIControl.h"

using engine::Value;
using guide_program::AppHost;
using guide_program::AppOptions;

namespace {

// The references each component type relies on: the scenes must set every one of them.
const std::map<std::string, std::vector<std::string>>& RequiredFields() {
  // Keys and field names must match the strings in the scene JSON exactly. The map is built once
  // and returned by reference, so the separate find() and end() calls in CollectMissing work on
  // the same container.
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

// One unset reference. The place is the object's path with the component type in brackets, so an
// "info" left out of a UIControl on an object "Canvas" reads "Canvas (UIControl)" and "info".
struct Missing {
  std::string where;
  std::string field;
};

// Visits the node first, then recurses into its children with the path extended by "/". Both out
// and seen accumulate over the whole recursion and over repeated calls, so one pair of containers
// can serve all root objects of a scene.
void CollectMissing(const Value& node, const std::string& path, std::vector<Missing>& out,
                    std::map<std::string, int>& seen) {
  const std::string name = node.Find("name") ? node.Find("name")->AsString() : "?";
  const std::string here = path.empty() ? name : path + "/" + name;
  if (const Value* comps = node.Find("components")) {
    for (const auto& c : comps->AsArray()) {
      const std::string type = c.Find("type")->AsString();
      // Counted before the table lookup, so that types without required fields, such as CameraFly,
      // still appear in the counts the test checks.
      ++seen[type];
      auto it = RequiredFields().find(type);
      if (it == RequiredFields().end()) continue;
      const Value* fields = c.Find("fields");
      for (const auto& f : it->second) {
        const Value* v = fields ? fields->Find(f) : nullptr;
        // A component without a "fields" object misses every required field. An empty array counts
        // as unset too, but the elements of a non-empty array are not looked at.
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
TEST_P(AuthoredScenes, LoadAndSetEveryReferenceTheirComponentsNeed) {
  // The scene name serves twice: as the file path below content/scenes here, and as the name the
  // engine loads at the end.
  const std::string file = testing_support::SourceDir() + "/content/scenes/" + GetParam() + ".json";
  auto doc = Value::ReadJsonFile(file);
  ASSERT_TRUE(doc) << doc.error();
  std::vector<Missing> missing;
  std::map<std::string, int> seen;
  for (const auto& o : doc->Find("objects")->AsArray()) CollectMissing(o, "", missing, seen);
  // ADD_FAILURE does not end the test, so a single run lists every empty reference.
  for (const auto& m : missing) ADD_FAILURE() << GetParam() << ": " << m.where << " leaves \"" << m.field << "\" empty";
  // Indexing the map with a type that never occurred yields 0, so an absent component fails here
  // just as a duplicated one does.
  EXPECT_EQ(seen["PrivacyControl"], 1);
  if (GetParam() == "Scene/main_2018") {
    for (const char* type : {"UIControl", "GesturesLogin", "FrameAnimation", "CameraFly", "ArCamera", "TIPControl",
                             "InitWebViewerBoder", "BackgroundControl", "UIEventSystem"}) {
      EXPECT_EQ(seen[type], 1) << type;
    }
  }

  // The JSON walk says nothing about whether the engine accepts the file, so the scene is also
  // loaded for real.
  AppHost host(AppOptions{});
  ASSERT_TRUE(host.Boot());
  auto st = host.E().LoadSceneNow(GetParam());
  ASSERT_TRUE(st) << st.error();
}

// Test names may hold only letters, digits and underscores, so the "/" in "Scene/main_2018" rules
// out using the parameter itself as the name.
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
  // Equal size here, together with the membership check for each key below, means the two sets of
  // names are the same: no spot lacks a target and no target names an unknown spot.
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
  // Loaded a second time so that the scene starts with the tracker already initialised. The checks
  // below look every object up again instead of reusing pointers from the first load.
  ASSERT_TRUE(e.LoadSceneNow("Scene/main_2018"));
  e.RunFrames(3);
  size_t wired = 0;
  for (auto* h : e.FindComponents<guide::KQDefaultTrackableEventHandler>()) {
    const std::string key = h->Object().Name();
    SCOPED_TRACE(key);
    // Two null pointers would compare equal, but the loop over the catalogue has already reported
    // any plane, title or label that does not exist.
    EXPECT_EQ(h->plane.Get(), e.FindAny("ImageTarget/" + key + "/" + key + "_plane"));
    EXPECT_EQ(h->titleTF.Get(), e.FindAny("ImageTarget/" + key + "/Title"));
    EXPECT_EQ(h->ThisNameUI.Get(), e.FindAny("Canvas/ScenicImage/" + key));
    EXPECT_EQ(h->parentOfThis.Get(), e.FindWithTag("ParentOfModels"));
    ++wired;
  }
  // Without this count the loop would pass even if no handler had been created at all.
  EXPECT_EQ(wired, catalogue.Size());
}

// Laid out on a 1920 x 1080 screen, the AR scene's controls lie where they were authored:
// inside the screen, at their corners and edges, each on a rectangle of its own; the web
// view's frame takes 70 % of the screen and the full-screen view the whole of it.
TEST(ArScene, LaysItsControlsOutOnTheScreen) {
  AppHost host(AppOptions{});
  ASSERT_TRUE(host.Boot());
  engine::Engine& e = host.E();
  ASSERT_EQ(e.ScreenWidth(), 1920);
  ASSERT_EQ(e.ScreenHeight(), 1080);
  ASSERT_TRUE(e.LoadSceneNow("Scene/main_2018"));
  e.RunFrames(2);
  // Every control shown, as each is at some time (a hidden element takes its authored place
  // when it is first shown).
  for (auto* b : e.FindComponents<engine::Button>(true)) {
    for (engine::SceneObject* o = &b->Object(); o; o = o->Parent()) o->SetActive(true);
  }
  auto rectOf = [&](const std::string& path) {
    engine::SceneObject* o = e.FindAny(path);
    EXPECT_NE(o, nullptr) << path;
    auto* r = o ? o->GetComponent<engine::LayoutRect>() : nullptr;
    EXPECT_NE(r, nullptr) << path;
    return r ? r->ScreenRect() : engine::Rect{};
  };
  auto centre = [](const engine::Rect& r) { return engine::Vector2{r.x + r.width / 2, r.y + r.height / 2}; };

  EXPECT_EQ(guide::API::UIWidth, 1920);
  const engine::Rect border = rectOf("Canvas/Border");
  EXPECT_NEAR(border.width, 1344, 0.01);
  EXPECT_NEAR(border.height, 756, 0.01);
  const engine::Rect full = rectOf("Canvas/FullScreen");
  EXPECT_EQ(full.x, 0);
  EXPECT_EQ(full.y, 0);
  EXPECT_EQ(full.width, 1920);
  EXPECT_EQ(full.height, 1080);

  // Anchored at corners and edges: centres in screen pixels, origin at the bottom left.
  const struct {
    const char* path;
    engine::Vector2 at;
  } anchored[] = {
      {"Canvas/QuitButton", {110, 60}},        {"Canvas/BackButton", {110, 1020}},
      {"Canvas/ListButton", {1785, 981}},      {"Canvas/CloseModelView", {1820, 1020}},
      {"Canvas/SinglePanel/Model", {880, 70}}, {"Canvas/SinglePanel/Panorama", {520, 70}},
      {"Canvas/Border/MaxWeb", {1562, 120}},
  };
  for (const auto& a : anchored) {
    const engine::Vector2 c = centre(rectOf(a.path));
    EXPECT_NEAR(c.x, a.at.x, 0.01) << a.path;
    EXPECT_NEAR(c.y, a.at.y, 0.01) << a.path;
  }

  // Every element of the UI at the anchored position it was authored with ((0, 0) when none
  // was written: its pivot at its anchor).
  auto doc = Value::ReadJsonFile(testing_support::SourceDir() + "/content/scenes/Scene/main_2018.json");
  ASSERT_TRUE(doc) << doc.error();
  size_t elements = 0;
  std::function<void(const Value&, const std::string&)> walk = [&](const Value& node, const std::string& path) {
    const std::string here = (path.empty() ? "" : path + "/") + node.Find("name")->AsString();
    if (const Value* comps = node.Find("components")) {
      for (const auto& c : comps->AsArray()) {
        if (c.Find("type")->AsString() != "LayoutRect") continue;
        const Value* fields = c.Find("fields");
        const Value* authored = fields ? fields->Find("anchoredPosition") : nullptr;
        const engine::Vector2 want = authored ? engine::Vector2{static_cast<float>(authored->AsArray()[0].AsNumber()),
                                                                static_cast<float>(authored->AsArray()[1].AsNumber())}
                                              : engine::Vector2{0, 0};
        engine::SceneObject* o = e.Find(here);
        if (!o || !o->ActiveInHierarchy()) continue;
        ++elements;
        const engine::Vector2 at = o->GetComponent<engine::LayoutRect>()->AnchoredPosition();
        EXPECT_NEAR(at.x, want.x, 0.01) << here;
        EXPECT_NEAR(at.y, want.y, 0.01) << here;
      }
    }
    if (const Value* kids = node.Find("children")) {
      for (const auto& k : kids->AsArray()) walk(k, here);
    }
  };
  for (auto* l : {"Canvas/ScenicList", "Canvas/Info"}) e.FindAny(l)->SetActive(true);
  for (const auto& o : doc->Find("objects")->AsArray()) walk(o, "");
  EXPECT_GT(elements, 100u);

  // Every control inside the screen, no two on one rectangle.
  std::vector<std::pair<std::string, engine::Rect>> controls;
  for (auto* b : e.FindComponents<engine::Button>(true)) {
    if (auto* r = b->Object().GetComponent<engine::LayoutRect>())
      controls.emplace_back(b->Object().Path(), r->ScreenRect());
  }
  ASSERT_GE(controls.size(), 10u);
  for (size_t i = 0; i < controls.size(); ++i) {
    const auto& [path, r] = controls[i];
    EXPECT_GT(r.width, 0) << path;
    EXPECT_GE(r.x, 0) << path;
    EXPECT_GE(r.y, 0) << path;
    EXPECT_LE(r.x + r.width, 1920) << path;
    EXPECT_LE(r.y + r.height, 1080) << path;
    for (size_t j = i + 1; j < controls.size(); ++j) {
      const engine::Rect& o = controls[j].second;
      EXPECT_FALSE(r.x == o.x && r.y == o.y && r.width == o.width && r.height == o.height)
          << path << " and " << controls[j].first << " share one rectangle";
    }
  }

  // The full-screen panorama fills the screen.
  auto* ui = e.FindComponents<guide::UIControl>().front();
  guide::API::SelKey = "qingxiushan";
  ui->WebPlay();
  ui->OnFullScreen();
  e.RunFor(0.2f);
  ASSERT_TRUE(ui->_webView);
  const engine::Rect frame = ui->_webView->Frame();
  EXPECT_EQ(frame.x, 0);
  EXPECT_EQ(frame.y, 0);
  EXPECT_EQ(frame.width, 1920);
  EXPECT_EQ(frame.height, 1080);
}

// The panels a user meets, on the screens a window shows (a 1280 x 720 or 1920 x 1080 window:
// 1920 x 1080; a wide one: 2560 x 1080; a narrow 700 x 900 one: 1920 x 2469), each in turn and
// after the screen changed size under a running scene: every shown panel lies on the screen
// and clear of the others, and the embedded page lies inside its frame, in list mode clear of
// the list (a click on an entry must reach the entry, not the page).
bool Inside(const engine::Rect& in, const engine::Rect& out) {
  constexpr float e = 0.01f;
  return in.x >= out.x - e && in.y >= out.y - e && in.x + in.width <= out.x + out.width + e &&
         in.y + in.height <= out.y + out.height + e;
}
bool Overlap(const engine::Rect& a, const engine::Rect& b) {
  const float w = std::min(a.x + a.width, b.x + b.width) - std::max(a.x, b.x);
  const float h = std::min(a.y + a.height, b.y + b.height) - std::max(a.y, b.y);
  return w > 0.5f && h > 0.5f;
}

struct ScreenShape {
  const char* name;
  int width, height;
  // Made at the first size, then changed to this one (0: not changed).
  int resizedWidth = 0, resizedHeight = 0;
};

class ArSceneLayout : public ::testing::TestWithParam<ScreenShape> {
 protected:
  void SetUp() override {
    AppOptions options;
    options.screenWidth = GetParam().width;
    options.screenHeight = GetParam().height;
    host = std::make_unique<AppHost>(options);
    ASSERT_TRUE(host->Boot());
    // An earlier user's: consent given, so the agreement and policy button is on the screen.
    E().Prefs().SetInt(guide::PrivacyControl::kConsentKey, 1);
    ASSERT_TRUE(E().LoadSceneNow("Scene/main_2018"));
    E().RunFrames(2);
    if (GetParam().resizedWidth > 0) {
      E().SetScreenSize(GetParam().resizedWidth, GetParam().resizedHeight);
      E().RunFrames(1);
    }
    ui = E().FindComponents<guide::UIControl>().front();
  }
  engine::Engine& E() { return host->E(); }
  // Frames with the network settled between them: a fetch arrives in the frame after its request.
  void Frames(int n) {
    for (int i = 0; i < n; ++i) {
      host->SettleBackground();
      E().Step();
    }
  }

  engine::Rect RectOf(const std::string& path) {
    engine::SceneObject* o = E().FindAny(path);
    EXPECT_TRUE(o && o->ActiveInHierarchy()) << path << " is not shown";
    auto* r = o ? o->GetComponent<engine::LayoutRect>() : nullptr;
    return r ? r->ScreenRect() : engine::Rect{};
  }
  engine::Rect Page() {
    EXPECT_TRUE(ui->_webView) << "no page open";
    return ui->_webView ? ui->_webView->Frame() : engine::Rect{};
  }
  // The shown panels of one moment (the page as "page"): each on the screen, none over another.
  void ExpectApart(const char* moment, const std::vector<std::string>& paths) {
    SCOPED_TRACE(moment);
    const engine::Rect screen{0, 0, static_cast<float>(E().ScreenWidth()), static_cast<float>(E().ScreenHeight())};
    std::vector<std::pair<std::string, engine::Rect>> panels;
    for (const auto& p : paths) panels.emplace_back(p, p == "page" ? Page() : RectOf(p));
    for (size_t i = 0; i < panels.size(); ++i) {
      const auto& [path, r] = panels[i];
      EXPECT_GT(r.width * r.height, 0) << path;
      EXPECT_TRUE(Inside(r, screen)) << path << " reaches off the screen: " << r.x << ", " << r.y << ", " << r.width
                                     << " x " << r.height;
      for (size_t j = i + 1; j < panels.size(); ++j) {
        EXPECT_FALSE(Overlap(r, panels[j].second)) << path << " lies over " << panels[j].first;
      }
    }
  }

  std::unique_ptr<AppHost> host;
  guide::UIControl* ui = nullptr;
};

TEST_P(ArSceneLayout, EveryShownPanelLiesOnTheScreenClearOfTheOthers) {
  // Made at another size, the controls kept their places at their anchors.
  const struct {
    const char* path;
    engine::Vector2 at;
  } anchored[] = {
      {"Canvas/ListButton", {-135, -135}}, {"Canvas/QuitButton", {110, 60}}, {"Canvas/SceneNames", {0, -50}}};
  for (const auto& a : anchored) {
    const engine::Vector2 at = E().FindAny(a.path)->GetComponent<engine::LayoutRect>()->AnchoredPosition();
    EXPECT_NEAR(at.x, a.at.x, 0.01) << a.path;
    EXPECT_NEAR(at.y, a.at.y, 0.01) << a.path;
  }
  ExpectApart("the AR view", {"Canvas/SceneNames", "Canvas/ListButton", "Canvas/QuitButton", "Canvas/Wawa",
                              "Canvas/ScanTip", "Canvas/Scanner", "Canvas/Privacy/AgreementButton"});

  // A spot chosen: its page in the frame, its picture beside it, the single view's controls.
  auto* gestures = E().FindComponents<guide::GesturesLogin>().front();
  gestures->OnTapTitle(E().FindAny("ImageTarget/qingxiushan"));
  gestures->OnCreateImage(engine::MakeSprite("qingxiushan_image", 600, 400));
  E().RunFrames(2);
  EXPECT_TRUE(Inside(Page(), RectOf("Canvas/Border")));
  const std::vector<std::string> single = {"Canvas/SinglePanel/Panorama",   "Canvas/SinglePanel/Abstract",
                                           "Canvas/SinglePanel/Model",      "Canvas/SinglePanel/Fireworks",
                                           "Canvas/SinglePanel/Narration",  "Canvas/CloseModelView",
                                           "Canvas/Picture/ModelImage",     "Canvas/Wawa",
                                           "Canvas/Privacy/AgreementButton"};
  std::vector<std::string> withPage = single;
  withPage.insert(withPage.end(), {"page", "Canvas/Border/MaxWeb"});
  ExpectApart("a spot's panorama", withPage);
  // The frame (drawn around the page) is clear of them too.
  std::vector<std::string> withFrame = single;
  withFrame.push_back("Canvas/Border");
  ExpectApart("a spot's panorama, its frame", withFrame);

  ui->PlayAbstract();
  Frames(3);
  std::vector<std::string> withInfo = single;
  withInfo.push_back("Canvas/Info");
  ExpectApart("a spot's abstract", withInfo);

  // The list with an entry's panorama: the page inside its frame, moved with it, clear of the
  // list; closed over the open entry, the page comes back to the middle, inside its frame.
  ui->OnBackBtn();
  ui->OnScrollViewBtn();
  E().RunFrames(1);
  E().FindAny("Canvas/ScenicList/Content/qingxiushan")->GetComponent<engine::Toggle>()->SetIsOn(true);
  E().RunFrames(2);
  EXPECT_TRUE(Inside(Page(), RectOf("Canvas/Border")));
  ExpectApart("the list with a panorama",
              {"page", "Canvas/ScenicList", "Canvas/ListButton", "Canvas/BackButton", "Canvas/Border/MaxWeb"});
  ExpectApart("the list with a panorama, its frame",
              {"Canvas/Border", "Canvas/ScenicList", "Canvas/ListButton", "Canvas/BackButton"});
  ui->OnScrollViewBtn();
  E().RunFor(0.05f);
  EXPECT_TRUE(Inside(Page(), RectOf("Canvas/Border")));
  ExpectApart("the list closed over its open entry",
              {"page", "Canvas/ListButton", "Canvas/BackButton", "Canvas/Border/MaxWeb"});
}

INSTANTIATE_TEST_SUITE_P(Screens, ArSceneLayout,
                         ::testing::Values(ScreenShape{"Landscape", 1920, 1080}, ScreenShape{"Wide", 2560, 1080},
                                           ScreenShape{"Narrow", 1920, 2469},
                                           ScreenShape{"MadeNarrow", 1920, 1080, 1920, 2469},
                                           ScreenShape{"MadeWide", 1920, 1080, 2560, 1080}),
                         [](const auto& info) { return std::string(info.param.name); });

// The screens of the windows a user opens, for the start scene and the pictures of both scenes.
const ScreenShape kWindowScreens[] = {ScreenShape{"Landscape", 1920, 1080}, ScreenShape{"Wide", 2560, 1080},
                                      ScreenShape{"Narrow", 1920, 2469}};

std::unique_ptr<AppHost> BootAt(const ScreenShape& shape) {
  AppOptions options;
  options.screenWidth = shape.width;
  options.screenHeight = shape.height;
  auto host = std::make_unique<AppHost>(options);
  EXPECT_TRUE(host->Boot());
  return host;
}

engine::Rect ScreenRectOf(engine::Engine& e, const std::string& path) {
  engine::SceneObject* o = e.FindAny(path);
  EXPECT_TRUE(o) << path;
  auto* r = o ? o->GetComponent<engine::LayoutRect>() : nullptr;
  return r ? r->ScreenRect() : engine::Rect{};
}

class HomeLayout : public ::testing::TestWithParam<ScreenShape> {};

// Each dialog of the start scene on the screen, its parts (title, text, buttons) inside it and
// clear of one another: a button over a text's box hides the text's end.
TEST_P(HomeLayout, EachDialogHoldsItsPartsApart) {
  auto host = BootAt(GetParam());
  engine::Engine& e = host->E();
  ASSERT_TRUE(e.LoadSceneNow("Home"));
  e.RunFrames(2);
  const engine::Rect screen{0, 0, static_cast<float>(e.ScreenWidth()), static_cast<float>(e.ScreenHeight())};
  const struct {
    std::string dialog;
    std::vector<std::string> parts;
  } dialogs[] = {{"Canvas/Privacy/Consent", {"Title", "Summary", "Read", "Decline", "Agree"}},
                 {"Canvas/Privacy/Detail", {"Text", "Back"}},
                 {"Canvas/Privacy/NoPermission", {"Text", "Retry", "AskAgain"}}};
  for (const auto& d : dialogs) {
    SCOPED_TRACE(d.dialog);
    // Shown alone, as the privacy control shows it (a dialog is laid out when first shown).
    for (const auto& other : dialogs) e.FindAny(other.dialog)->SetActive(other.dialog == d.dialog);
    e.RunFrames(1);
    const engine::Rect panel = ScreenRectOf(e, d.dialog);
    EXPECT_TRUE(Inside(panel, screen));
    for (size_t i = 0; i < d.parts.size(); ++i) {
      const engine::Rect r = ScreenRectOf(e, d.dialog + "/" + d.parts[i]);
      EXPECT_TRUE(Inside(r, panel)) << d.parts[i] << " reaches out of its dialog";
      for (size_t j = i + 1; j < d.parts.size(); ++j) {
        EXPECT_FALSE(Overlap(r, ScreenRectOf(e, d.dialog + "/" + d.parts[j])))
            << d.parts[i] << " lies over " << d.parts[j];
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Screens, HomeLayout, ::testing::ValuesIn(kWindowScreens),
                         [](const auto& info) { return std::string(info.param.name); });

// Whether a picture may be drawn at any shape: between its edges (a tenth of each side) every
// row is of one colour, as in a plain panel, a top-to-bottom gradient or a thin frame. A label,
// a figure or a picture stretched would change its shape.
bool StretchesFreely(const engine::Sprite& s) {
  if (s.rgba.size() != static_cast<size_t>(s.width) * s.height * 4) return true;  // no pixels: a plain panel
  const int mx = s.width / 10, my = s.height / 10;
  for (int y = my; y < s.height - my; ++y) {
    const uint8_t* row = &s.rgba[static_cast<size_t>(y) * s.width * 4];
    for (int x = mx; x < s.width - mx; ++x) {
      for (int c = 0; c < 4; ++c) {
        if (std::abs(int(row[x * 4 + c]) - int(row[mx * 4 + c])) > 2) return false;
      }
    }
  }
  return true;
}

class ScenePictures : public ::testing::TestWithParam<ScreenShape> {};

// On every screen a window shows, each picture of the two scenes that may not stretch is laid
// out at its own aspect (a narrow window's screen is 1920 x 2469: a picture stretched over it
// squashed the start-up title to half its width), and a target's plane, which the renderer
// covers with the plane picture, has that picture's aspect.
TEST_P(ScenePictures, KeepTheirAspect) {
  auto host = BootAt(GetParam());
  engine::Engine& e = host->E();
  for (const char* scene : {"Home", "Scene/main_2018"}) {
    SCOPED_TRACE(scene);
    ASSERT_TRUE(e.LoadSceneNow(scene));
    e.RunFrames(2);
    size_t held = 0;
    for (const engine::UIImage* image : e.FindComponents<engine::UIImage>(true)) {
      const auto* rect = image->Object().GetComponent<engine::LayoutRect>();
      if (!image->sprite || !rect || StretchesFreely(*image->sprite)) continue;
      ++held;
      const engine::Rect r = rect->ScreenRect();
      const float want = static_cast<float>(image->sprite->width) / static_cast<float>(image->sprite->height);
      EXPECT_NEAR(r.width / r.height / want, 1.0f, 0.03f)
          << image->Object().Path() << ": " << image->sprite->name << " (" << image->sprite->width << " x "
          << image->sprite->height << ") drawn at " << r.width << " x " << r.height;
    }
    EXPECT_GT(held, 0u) << "no picture with detail was found";
  }
  const engine::SpritePtr plane = e.GetResources().Find<engine::Sprite>("ui_plane");
  ASSERT_TRUE(plane);
  for (const engine::BoxCollider* box : e.FindComponents<engine::BoxCollider>(true)) {
    if (box->Object().Name().find("_plane") == std::string::npos) continue;
    EXPECT_NEAR(box->size.x / box->size.z / (static_cast<float>(plane->width) / static_cast<float>(plane->height)),
                1.0f, 0.03f)
        << box->Object().Path();
  }
}

INSTANTIATE_TEST_SUITE_P(Screens, ScenePictures, ::testing::ValuesIn(kWindowScreens),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
