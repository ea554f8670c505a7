// How far a web view zooms a page, as a phone's web view lays pages out.
//
// With the wide viewport on, a page is laid out as wide as its viewport declaration asks
// (<meta name="viewport">): "width=device-width", or only an initial scale, at the view's own
// width; "width=N" at N CSS pixels; a page that declares neither at 980 (the width pages made
// for desktops expect). A layout wider than the view is zoomed out to fit it; a narrower one
// is not zoomed in. With the wide viewport off, every page is laid out at the view's width. A
// pure function: the web view backend asks it when the view's frame, its wide-viewport setting
// or the page's declaration changes.
#pragma once

#include <optional>
#include <string>

namespace engine {

// The layout width of a page that declares no viewport, with the wide viewport on.
constexpr double kWideViewportWidth = 980;

// The zoom for a view `viewWidth` pixels wide; `viewport`: the content of the page's viewport
// declaration, none when it has none.
double PageZoom(const std::optional<std::string>& viewport, double viewWidth, bool wideViewport);

}  // namespace engine
