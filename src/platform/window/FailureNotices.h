// What the window tells a user when something they asked for fails: a short notice for the
// window, where they look, and a line for the terminal, both made from the trace's events.
//
// The failures a user meets: a download that failed (download.failed: the server did not
// answer, or answered with an error status), a pack that came but could not be used
// (asset.failed, told only when its download did not fail already) and a page that cannot be
// shown (webview.failed, by its cause: the server unreachable, an HTTP error, a refused
// address, the page's process ended; the view shows its error page). Every other event gives
// nothing. The notices are the app's language (Chinese), the lines English, as the
// program's other lines are.
//
// A plain object: the desktop shell feeds it the events and shows what it answers (a notice
// with the text of the one on the window keeps that one up). Not a widget, not a service.
#pragma once

#include <deque>
#include <optional>
#include <string>

#include "platform/base/Trace.h"

namespace engine {

struct FailureNotice {
  std::string text;  // for the window
  std::string line;  // for the terminal
};

class FailureNotices {
 public:
  static constexpr const char* kNoServer = "无法连接导览服务器";
  static constexpr const char* kNotThere = "此景点的内容暂不可用";
  static constexpr const char* kServerFault = "导览服务器出错，请稍后再试";
  static constexpr const char* kNoPage = "此景点的全景页面暂时无法打开";
  static constexpr const char* kPageGone = "全景页面意外关闭，请重新打开";

  // The notice an event asks for, or nothing.
  std::optional<FailureNotice> Take(const TraceEvent& event);

 private:
  // Addresses whose download failed lately: their pack's failure that follows is told already.
  std::deque<std::string> failedDownloads_;
};

}  // namespace engine
