// What the window says when something fails: the trace's failure events become a notice in
// the user's words and a line for the terminal that names the address and the reason.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/window/FailureNotices.h"

namespace {

using engine::FailureNotices;
using engine::TraceEvent;
using engine::TraceField;

// Checks how trace events become user notices by feeding hand-built events to FailureNotices::Take
// and inspecting the optional result. Event builds each input from a kind and its fields. One test
// walks a table of failures, plus one success, through a single FailureNotices object; the other
// sends two related failures to one object, because there the second answer depends on the first
// call.
TraceEvent Event(const char* kind, std::vector<TraceField> fields) {
  TraceEvent e;
  e.kind = kind;
  e.fields = std::move(fields);
  return e;
}

TEST(FailureNotices, EachFailureAUserMeetsIsToldInTheirWordsAndWithItsReason) {
  // Three rows report a failed download of this same address, and each must still be told. The
  // unusable pack adds "?v=2" so that its address differs from theirs; with the same address it
  // would be the follow-up failure that the next test expects to stay silent.
  const std::string picture = "http://127.0.0.1:8642/orbel/android/assets/image/qingxiushan_image.kq";
  // For downloads the status decides the text: 0 gives kNoServer, 404 kNotThere and 503
  // kServerFault. For pages the cause differs from row to row: "unreachable" gives kNoServer,
  // "crashed" kPageGone.
  const struct {
    const char* what;
    TraceEvent event;
    const char* text;  // nullptr: nothing is told
    const char* line;  // what the terminal's line holds
  } cases[] = {
      {"the server down",
       Event(engine::kinds::kDownloadFailed,
             {{"url", picture}, TraceField::Number("status", 0), {"error", "Couldn't connect"}}),
       FailureNotices::kNoServer, "did not answer"},
      {"a spot's file missing",
       Event(engine::kinds::kDownloadFailed,
             {{"url", picture}, TraceField::Number("status", 404), {"error", "HTTP 404"}}),
       FailureNotices::kNotThere, "is not on the guide's server (HTTP 404)"},
      {"the server failing",
       Event(engine::kinds::kDownloadFailed,
             {{"url", picture}, TraceField::Number("status", 503), {"error", "HTTP 503"}}),
       FailureNotices::kServerFault, "failed on"},
      {"a pack that cannot be used",
       Event(engine::kinds::kAssetFailed, {{"url", picture + "?v=2"}, {"error", "not an asset pack"}}),
       FailureNotices::kNotThere, "cannot be used (not an asset pack)"},
      {"a page the server lacks",
       Event(engine::kinds::kWebViewFailed,
             {{"view", "WebView"}, {"url", "http://h/pano/x/tour.html"}, {"reason", "HTTP 404"}, {"cause", "http"}}),
       FailureNotices::kNoPage, "http://h/pano/x/tour.html cannot be shown (HTTP 404)"},
      {"a page from a server that is down",
       Event(engine::kinds::kWebViewFailed, {{"view", "WebView"},
                                             {"url", "http://h/pano/x/tour.html"},
                                             {"reason", "the server cannot be reached (Could not connect)"},
                                             {"cause", "unreachable"}}),
       FailureNotices::kNoServer, "cannot be reached"},
      {"a page's process gone",
       Event(engine::kinds::kWebViewFailed, {{"view", "WebView"},
                                             {"url", "http://h/pano/x/tour.html"},
                                             {"reason", "the page's process crashed"},
                                             {"cause", "crashed"}}),
       FailureNotices::kPageGone, "crashed"},
      {"a download that went well",
       Event(engine::kinds::kDownloadDone,
             {{"url", picture}, TraceField::Number("status", 200), TraceField::Number("bytes", 9)}),
       nullptr, ""},
  };
  FailureNotices notices;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto n = notices.Take(c.event);
    // An ASSERT, since the lines below dereference n; a mismatch ends the whole test, so later
    // rows do not run.
    ASSERT_EQ(n.has_value(), c.text != nullptr);
    // Only a row with a null text gets here without a notice, so its empty line is never searched
    // for, which would match anything.
    if (!n) continue;
    EXPECT_EQ(n->text, c.text);
    EXPECT_NE(n->line.find(c.line), std::string::npos) << n->line;
  }
}

TEST(FailureNotices, APackWhoseDownloadFailedIsToldOnce) {
  // The failed download is told; the fetch's own failure that follows it says nothing more.
  const std::string url = "http://127.0.0.1:8642/orbel/android/assets/audio/qingxiushan.kq";
  // Both calls must go to this one object, which has to remember the first failure.
  FailureNotices notices;
  EXPECT_TRUE(notices.Take(
      Event(engine::kinds::kDownloadFailed, {{"url", url}, TraceField::Number("status", 0), {"error", "x"}})));
  // Only the address ties the two events together: their kinds and error texts differ.
  EXPECT_FALSE(notices.Take(Event(engine::kinds::kAssetFailed, {{"url", url}, {"error", "Couldn't connect"}})));
}

}  // namespace
