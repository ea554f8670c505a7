// A spot's panorama tour page: the HTML that shows the panorama.jpg beside it in the viewer of
// ../lib/ (three.js, pano.js, pano.css), with the spot's title and the close link. The city
// builder writes one per spot and per extra tour; docs/panoramas.md describes the page.
#pragma once

#include <string>

namespace democity {

// Text with the HTML specials (<, >, &, ") written as entities.
std::string HtmlEscape(const std::string& s);

// The page of a tour titled `title` for the spot `key`.
std::string PanoramaPage(const std::string& title, const std::string& key);

}  // namespace democity
