// What the page of a shown web view looks like, for the renderer to draw in the view's frame:
// the page as a browser engine drew it, or a panorama viewer's page that the renderer draws
// itself from the panorama's picture, or a stand-in panel with the page's title and address.
//
// A PageSource answers for a page address at a size (the view's frame in the picture's pixels,
// which is the page's viewport in CSS pixels). The program makes one and hands it to the
// renderer through RenderOptions; the renderer asks from its frame thread. A source may take
// its time to answer the first time a page is asked for (a browser loads and draws it); the
// renderer asks for each page it will show ahead (Prepare) while the view is still hidden.
#pragma once

#include <memory>
#include <string>

#include "platform/render/RenderTarget.h"

namespace engine {

struct PageLook {
  enum class Kind {
    StandIn,   // a panel with the title (or the address) and the address
    Picture,   // `picture` is the page as drawn, at the size asked for: it fills the view
    Panorama,  // a panorama viewer: `picture` is its equirectangular picture, shown as below
  };
  Kind kind = Kind::StandIn;
  std::shared_ptr<const FrameImage> picture;
  // The panorama viewer's view, in degrees: where it looks (longitude 180 is the picture's
  // middle column, latitude above the horizon) and its vertical field of view.
  float longitude = 180, latitude = 8, fieldOfView = 75;
  // The title (a panorama's title bar, a stand-in's panel); a panorama page's close link and
  // the hint at its foot.
  std::string title, closeLabel, hint;
  // Who drew the page, for the run's output ("headless Chromium ...", "the renderer ...").
  std::string by;
};

class PageSource {
 public:
  virtual ~PageSource() = default;
  // The page at `url` will be shown at width x height: a source that takes time may begin.
  virtual void Prepare(const std::string& url, int width, int height) { (void)url, (void)width, (void)height; }
  // How the page at `url` looks at width x height.
  virtual PageLook Look(const std::string& url, int width, int height) = 0;
  // How this source draws pages, for the run's output.
  virtual std::string Describe() const = 0;
};

}  // namespace engine
