#include "TourPage.h"

namespace democity {

std::string HtmlEscape(const std::string& s) {
  std::string out;
  for (char c : s) {
    switch (c) {
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '&':
        out += "&amp;";
        break;
      case '"':
        out += "&quot;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

// A panorama tour page: the spot's title, the "关闭" link that sends the web view the message
// "close" through its own URL scheme, and the viewer (three.js and pano.js from ../lib/) on
// the panorama.jpg beside the page. Without WebGL the page shows the flat picture instead.
std::string PanoramaPage(const std::string& title, const std::string& key) {
  const std::string t = HtmlEscape(title);
  return "<!DOCTYPE html>\n<html lang=\"zh-CN\">\n<head>\n<meta charset=\"utf-8\">\n"
         "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1, maximum-scale=1, user-scalable=no\">\n"
         "<title>" +
         t +
         " · 全景</title>\n"
         "<link rel=\"icon\" href=\"../lib/icon.svg\">\n"
         "<link rel=\"stylesheet\" href=\"../lib/pano.css\">\n"
         "</head>\n<body data-state=\"loading\">\n"
         "<div id=\"viewer\" data-src=\"panorama.jpg\" data-spot=\"" +
         HtmlEscape(key) + "\" role=\"img\" aria-label=\"" + t +
         " 360° 全景\"></div>\n"
         "<p id=\"message\"></p>\n"
         "<div id=\"fallback\" hidden>\n"
         "<p>此设备不支持 WebGL，无法转动全景；下面是全景照片，可左右滑动查看。</p>\n"
         "<div class=\"strip\"><img alt=\"" +
         t +
         " 全景照片\"></div>\n</div>\n"
         "<noscript><p>请开启 JavaScript 以查看全景。</p><img src=\"panorama.jpg\" alt=\"" +
         t +
         " 全景照片\"></noscript>\n"
         "<header class=\"bar\"><h1>" +
         t +
         "</h1><a class=\"close\" href=\"guideview://close\">关闭</a></header>\n"
         "<p id=\"hint\">拖动环顾四周 · 滚轮或双指缩放</p>\n"
         "<script src=\"../lib/three.min.js\"></script>\n"
         "<script src=\"../lib/pano.js\"></script>\n"
         "</body>\n</html>\n";
}

}  // namespace democity
