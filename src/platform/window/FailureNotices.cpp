/*
 * Turns one trace event at a time into a text for the window and a line for the terminal, choosing
 * the text by the event's kind and then by its HTTP status or cause. The only state kept between
 * calls is the list of failed download addresses, so events must come in the order they happened
 * for a content failure to be recognised as already told.
 */
#include "platform/window/FailureNotices.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>

namespace engine {

namespace {

// Past this many, the oldest address is dropped, and a later content failure there gets its own
// notice. Repeated addresses each take a place.
constexpr size_t kRemembered = 32;

// An HTTP error status named in a text ("HTTP 404", "status 503"), or 0.
int ErrorStatusIn(const std::string& text) {
  for (size_t i = 0; i + 3 <= text.size(); ++i) {
    const bool digits = std::isdigit(static_cast<unsigned char>(text[i])) &&
                        std::isdigit(static_cast<unsigned char>(text[i + 1])) &&
                        std::isdigit(static_cast<unsigned char>(text[i + 2]));
    // Digits inside a longer number do not count: in "port 8080, HTTP 503" both 808 and 080 touch
    // another digit, so 503 is found.
    const bool alone = (i == 0 || !std::isdigit(static_cast<unsigned char>(text[i - 1]))) &&
                       (i + 3 == text.size() || !std::isdigit(static_cast<unsigned char>(text[i + 3])));
    if (!digits || !alone) continue;
    const int status = std::atoi(text.substr(i, 3).c_str());
    if (status >= 400 && status < 600) return status;
  }
  return 0;
}

std::string Because(const std::string& why) { return why.empty() ? std::string() : " (" + why + ")"; }

}  // namespace

std::optional<FailureNotice> FailureNotices::Take(const TraceEvent& e) {
  if (e.kind == kinds::kDownloadFailed) {
    const std::string& url = e.Get(keys::kUrl);
    failedDownloads_.push_back(url);
    if (failedDownloads_.size() > kRemembered) failedDownloads_.pop_front();
    // Text that is not a number gives 0, which is handled as no answer.
    const int status = std::atoi(e.Get(keys::kStatus).c_str());
    const std::string& why = e.Get("error");
    if (status == 0) return FailureNotice{kNoServer, "the guide's server did not answer for " + url + Because(why)};
    if (status >= 500) return FailureNotice{kServerFault, "the guide's server failed on " + url + Because(why)};
    if (status == 404 || status == 410)
      return FailureNotice{kNotThere, url + " is not on the guide's server" + Because(why)};
    return FailureNotice{kNotThere, url + " could not be fetched" + Because(why)};
  }
  if (e.kind == kinds::kAssetFailed) {
    const std::string& url = e.Get(keys::kUrl);
    // The address stays listed, so repeated content failures there stay silent too.
    if (std::find(failedDownloads_.begin(), failedDownloads_.end(), url) != failedDownloads_.end()) return std::nullopt;
    return FailureNotice{kNotThere, "the content at " + url + " cannot be used" + Because(e.Get("error"))};
  }
  if (e.kind == kinds::kWebViewFailed) {
    // The view shows its error page; the notice says it in a word, the line says why.
    const std::string& cause = e.Get("cause");
    const std::string& why = e.Get("reason");
    const std::string line = "the panorama page " + e.Get(keys::kUrl) + " cannot be shown" + Because(why) +
                             "; the view shows its error page";
    if (cause == "unreachable") return FailureNotice{kNoServer, line};
    if (cause == "crashed") return FailureNotice{kPageGone, line};
    // Without a cause the reason decides: "HTTP 404" gives kNoPage, a reason with no error status
    // kNoServer.
    if (cause.empty() && ErrorStatusIn(why) == 0) return FailureNotice{kNoServer, line};
    return FailureNotice{kNoPage, line};
  }
  return std::nullopt;
}

}  // namespace engine
