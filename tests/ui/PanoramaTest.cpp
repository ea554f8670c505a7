#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "UiTestSupport.h"

using engine::Rect;
using engine::Vector2;
using guide::API;
using guide::UIControl;
using ui_testing::UiSceneTest;

namespace {

void ExpectFrame(const engine::WebView& view, Rect r) {
  EXPECT_FLOAT_EQ(view.Frame().x, r.x);
  EXPECT_FLOAT_EQ(view.Frame().y, r.y);
  EXPECT_FLOAT_EQ(view.Frame().width, r.width);
  EXPECT_FLOAT_EQ(view.Frame().height, r.height);
}

const Rect kEmbedded{310, 175, 1300, 730};
const Rect kFullScreen{0, 0, 1920, 1080};

class Panorama : public UiSceneTest {
 protected:
  Panorama() {
    ServeSpot("qingxiushan");
    ServeSpot("minshengmatou");
  }
  Vector2 BorderAt() { return Obj("Canvas/WebArea/Border")->GetComponent<engine::LayoutRect>()->AnchoredPosition(); }
  void ExpectEmbedded(const std::string& url) {
    engine::WebView* view = View();
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->Url(), url);
    ExpectFrame(*view, kEmbedded);
    EXPECT_TRUE(view->WideViewport());
    EXPECT_TRUE(view->BackKeyEnabled());
    EXPECT_TRUE(view->Visible());
    EXPECT_TRUE(Shown("Canvas/WebArea/Border"));
    EXPECT_TRUE(Shown("Canvas/MaxWeb"));
    EXPECT_TRUE(Ui().isWebActive);
  }
};

// The page of a key is the key's tour folder on the panorama host; three keys (compared
// exactly) have tours of other names.
TEST_F(Panorama, PageAddressOfAKey) {
  struct Case {
    const char* key;
    const char* path;
  } cases[] = {
      {"qingxiushan", "qingxiushan/tour.html"},
      {"minshengmatou", "bailixiumeiyongjiang/tour.html"},
      {"wenhuabolanyuan", "fangtedongmengshenhua/tour.html"},
      {"yuanlinbolanhui", "yuanboyuan/tour.html"},
      {"MinShengMaTou", "MinShengMaTou/tour.html"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(UIControl::PageAddress(c.key), "http://pano.test/pano/" + std::string(c.path)) << c.key;
}

// A selection opens the embedded view in its frame, with the border sized from its parent; a
// second selection leaves the open page in place and only prepares the next address.
TEST_F(Panorama, SelectionOpensTheEmbeddedViewOnce) {
  EXPECT_FLOAT_EQ(API::UIWidth, 1920);
  EXPECT_EQ(Obj("Canvas/WebArea/Border")->GetComponent<engine::LayoutRect>()->Size(), Vector2(1344, 756));
  EXPECT_FALSE(Shown("Canvas/WebArea/Border"));
  TapPlane("qingxiushan");
  ExpectEmbedded(API::WebURL + "qingxiushan/tour.html");
  EXPECT_EQ(T().Last(engine::kinds::kWebViewShow)->Get("duration"), "0.400000006");
  EXPECT_EQ(BorderAt(), Vector2(0, 0));
  EXPECT_FALSE(Ui().IsOnTop());
  EXPECT_FALSE(Shown("Canvas/Quit"));
  EXPECT_FALSE(Shown("Canvas/ListButton"));

  TapPlane("minshengmatou");
  ExpectEmbedded(API::WebURL + "qingxiushan/tour.html");
  EXPECT_EQ(API::URL, API::WebURL + "bailixiumeiyongjiang/tour.html");
  EXPECT_EQ(T().Count(engine::kinds::kWebViewCreate), 1u);
}

// The device back key inside a view never leaves the panorama: with no page to go back to,
// the view closes and the embedded one shows the same page 0.1 seconds later, from the
// embedded and from the full-screen view alike. With page history it goes back in the page.
TEST_F(Panorama, BackKeyInsideTheViewStaysInThePanorama) {
  const std::string page = API::WebURL + "qingxiushan/tour.html";
  for (bool fullScreen : {false, true}) {
    SCOPED_TRACE(fullScreen ? "full screen" : "embedded");
    TapPlane("qingxiushan");
    if (fullScreen) {
      Press("Canvas/MaxWeb");
      EXPECT_EQ(View(), nullptr);  // the embedded view goes at once
      E().RunFrames(9);
      EXPECT_EQ(View(), nullptr);
      E().Step();
      ASSERT_NE(View(), nullptr);
      EXPECT_TRUE(Logged("全屏预览"));
      ExpectFrame(*View(), kFullScreen);
      EXPECT_FALSE(View()->WideViewport());
      EXPECT_EQ(View()->Url(), page);
      EXPECT_FALSE(Shown("Canvas/WebArea/Border"));
      EXPECT_TRUE(Ui().isWebActive);
    }
    View()->PressBackKey();
    EXPECT_EQ(View(), nullptr);
    EXPECT_FALSE(Shown("Canvas/WebArea/Border"));
    EXPECT_FALSE(Ui().isWebActive);
    E().RunFrames(9);
    EXPECT_EQ(View(), nullptr);
    E().Step();
    ExpectEmbedded(page);

    View()->PageNavigate(API::WebURL + "qingxiushan/room2.html");
    View()->PressBackKey();
    ExpectEmbedded(page);
    Ui().OnBackBtn();
    EXPECT_EQ(View(), nullptr);
  }
}

// Reopenings that overlap (full screen pressed twice within 0.1 s, a back key in the view
// while the full-screen view is on its way) still leave one web view on the screen.
TEST_F(Panorama, OverlappingReopeningsLeaveOneView) {
  TapPlane("qingxiushan");
  Press("Canvas/MaxWeb");
  E().RunFrames(5);
  Ui().OnFullScreen();
  E().RunFrames(20);
  EXPECT_EQ(Views().Views().size(), 1u);
  View()->PressBackKey();  // reopens embedded in 0.1 s
  Ui().OnFullScreen();     // while that reopening runs
  E().RunFrames(20);
  EXPECT_EQ(Views().Views().size(), 1u);
  Ui().OnBackBtn();
  EXPECT_TRUE(Views().Views().empty());
}

// The page's "close" runs the back handling, except while a model is on its way; other
// messages are ignored.
TEST_F(Panorama, PageCloseRunsBackUnlessAModelLoads) {
  TapPlane("qingxiushan");
  Downloads().Hold("/mould/qingxiushan.kq");
  Press("Canvas/Panel/ModelBtn");
  Press("Canvas/Panel/PanoramaBtn");  // back to the panorama while the model loads
  ExpectEmbedded(API::WebURL + "qingxiushan/tour.html");
  E().RunFrames(3);
  ASSERT_TRUE(API::loading);
  View()->PageNavigate("guideview://close");
  View()->PageNavigate("guideview://open?spot=x");
  ASSERT_NE(View(), nullptr);
  EXPECT_EQ(API::SelKey, "qingxiushan");

  Downloads().Release();
  E().Step();
  ASSERT_FALSE(API::loading);
  ASSERT_TRUE(API::SelObj);
  View()->PageNavigate("guideview://close");
  EXPECT_EQ(View(), nullptr);
  EXPECT_FALSE(API::SelObj);
  EXPECT_FALSE(API::SelKey);
  EXPECT_TRUE(Ui().IsOnTop());
}

// The panorama control leaves the model view: the camera is released and the model hidden.
TEST_F(Panorama, PanoramaControlLeavesTheModelView) {
  TapPlane("qingxiushan");
  Press("Canvas/Panel/ModelBtn");
  E().Step();
  ASSERT_TRUE(API::SelObj);
  T().Clear();
  Press("Canvas/Panel/PanoramaBtn");
  EXPECT_EQ(T().Count(engine::kinds::kBroadcast, "message", "Camera using compeleted"), 1u);
  EXPECT_FALSE(API::SelObj->ActiveSelf());
  ExpectEmbedded(API::WebURL + "qingxiushan/tour.html");
  EXPECT_FALSE(Ui().isModelActive);
  EXPECT_FALSE(Ui().isInfoActive);
}

// List entries open their panoramas: moving to another entry closes the old page before the
// new one opens; switching an entry off closes its page and forgets it, still below the top.
TEST_F(Panorama, ListEntriesSwitchPanoramas) {
  Press("Canvas/ListButton");
  Click("Canvas/List/Content/qingxiushan");
  ExpectEmbedded(API::WebURL + "qingxiushan/tour.html");
  EXPECT_EQ(API::SelKey, "qingxiushan");
  EXPECT_EQ(Ui().currentToggle.Get(), Obj("Canvas/List/Content/qingxiushan")->GetComponent<engine::Toggle>());

  T().Clear();
  Click("Canvas/List/Content/minshengmatou");
  ExpectEmbedded(API::WebURL + "bailixiumeiyongjiang/tour.html");
  ASSERT_EQ(T().OfKind(engine::kinds::kWebViewDestroy).size(), 1u);
  EXPECT_EQ(T().OfKind(engine::kinds::kWebViewDestroy)[0]->Get("url"), API::WebURL + "qingxiushan/tour.html");
  EXPECT_EQ(API::SelKey, "minshengmatou");

  Click("Canvas/List/Content/minshengmatou");
  EXPECT_EQ(View(), nullptr);
  EXPECT_FALSE(Ui().currentToggle);
  EXPECT_FALSE(Ui().IsOnTop());
  EXPECT_FALSE(Shown("Canvas/MaxWeb"));
}

// With the list open the embedded view's border moves left by 14 % of the UI width; closing the
// list with an entry open lays the panorama out anew 0.01 seconds later, and the list mode's
// other settings stay until back.
TEST_F(Panorama, BorderFollowsTheList) {
  API::UIWidth = 1000;
  Press("Canvas/ListButton");
  Click("Canvas/List/Content/qingxiushan");
  EXPECT_EQ(BorderAt(), Vector2(-140, 0));
  Press("Canvas/ListButton");
  EXPECT_EQ(View(), nullptr);
  E().Step();
  ExpectEmbedded(API::WebURL + "qingxiushan/tour.html");
  EXPECT_EQ(BorderAt(), Vector2(0, 0));
  EXPECT_FALSE(Shown("Canvas/List"));
  EXPECT_TRUE(Shown("Canvas/Back"));
  EXPECT_FALSE(Ui().IsOnTop());
  EXPECT_TRUE(API::isInShowScrollViewMode);
}

}  // namespace

namespace {

// A reopening under way (full screen, the back key inside the view, the list closed over an
// open entry) is given up by back and by the controls that leave the panorama: no stale page
// appears on the top level or over the abstract or the model, and the next spot's page opens.
TEST_F(Panorama, LeavingThePanoramaCancelsAReopening) {
  struct Reopening {
    const char* what;
    std::function<void(Panorama&)> begin;
  };
  const Reopening reopenings[] = {
      {"full screen", [](Panorama& t) { t.Press("Canvas/MaxWeb"); }},
      {"back key inside the view", [](Panorama& t) { t.View()->PressBackKey(); }},
      {"list closed over an open entry",
       [](Panorama& t) {
         t.Ui().OnBackBtn();
         t.Press("Canvas/ListButton");
         t.Click("Canvas/List/Content/qingxiushan");
         t.Press("Canvas/ListButton");
       }},
  };
  struct Leaving {
    const char* what;
    std::function<void(Panorama&)> leave;
  };
  const Leaving leavings[] = {
      {"back", [](Panorama& t) { t.Ui().OnBackBtn(); }},
      {"abstract", [](Panorama& t) { t.Ui().PlayAbstract(); }},
      {"model", [](Panorama& t) { t.Ui().OnShowModel(); }},
  };
  for (const Reopening& r : reopenings) {
    for (const Leaving& l : leavings) {
      SCOPED_TRACE(std::string(r.what) + ", then " + l.what);
      Ui().OnBackBtn();
      E().RunFrames(20);
      TapPlane("qingxiushan");
      r.begin(*this);
      ASSERT_EQ(View(), nullptr) << "the reopening waits";
      l.leave(*this);
      E().RunFrames(20);
      EXPECT_EQ(View(), nullptr) << "no page comes back";
      EXPECT_FALSE(Ui().isWebActive);
      if (std::string(l.what) == "back") {
        TapPlane("minshengmatou");
        ExpectEmbedded(API::WebURL + "bailixiumeiyongjiang/tour.html");
      }
    }
  }
}

}  // namespace

namespace {

// The open panorama is a native view over the AR scene: a tap inside its frame goes to the
// page and selects nothing behind it; a tap outside reaches the scene; once it is closed its
// area is the scene's again.
TEST_F(Panorama, TapsInsideTheViewGoToThePage) {
  TapPlane("qingxiushan");
  ASSERT_NE(View(), nullptr);
  T().Clear();
  Tap({960, 540});
  EXPECT_EQ(T().Count(engine::kinds::kGestureTap), 0u);
  EXPECT_EQ(T().Count(engine::kinds::kWebViewTouch), 1u);
  Tap({100, 100});
  EXPECT_EQ(T().Count(engine::kinds::kGestureTap), 1u);
  Ui().OnBackBtn();
  Tap({960, 540});
  EXPECT_EQ(T().Count(engine::kinds::kGestureTap), 2u);
}

}  // namespace
