// The pages of shown web views in their frames, as their PageLook says: the page as a browser
// drew it (its picture filling the frame), a panorama viewer's page (PanoramaPass, then the
// page's title bar, close link and hint as its style sheet lays them out), or a stand-in panel
// with its title and address. A page's picture goes to the GPU once and is let go when no page
// shows it (EndFrame).
//
// Not a page source (PageLook.h) and not a web view. Made and owned by DrawPass with a current
// GL context.
#pragma once

#include <map>
#include <memory>

#include "platform/render/detail/DrawList.h"
#include "platform/render/detail/GlObject.h"
#include "platform/render/detail/Painter.h"
#include "platform/render/detail/PanoramaPass.h"
#include "platform/render/detail/RenderWarnings.h"

namespace engine {

class PagePainter {
 public:
  PagePainter(Painter& painter, SpriteBatch& batch, TextureAtlas& atlas, std::unique_ptr<PanoramaPass> panorama,
              RenderWarnings& warnings)
      : painter_(painter), batch_(batch), atlas_(atlas), panorama_(std::move(panorama)), warnings_(warnings) {}

  void Draw(const PageItem& page);
  // Lets go of the pictures of pages not drawn since the last call.
  void EndFrame();

 private:
  // The texture of a page's picture, uploaded on first use (wrapping sideways for a panorama).
  GLuint PageTexture(const std::shared_ptr<const FrameImage>& picture, bool wrap);
  void Chrome(const PageLook& look, float x0, float y0, float x1, float y1);
  void StandIn(const PageItem& page);

  struct Picture {
    GlTexture texture;
    std::shared_ptr<const FrameImage> picture;
    bool seen = false;
  };
  Painter& painter_;
  SpriteBatch& batch_;
  TextureAtlas& atlas_;
  std::unique_ptr<PanoramaPass> panorama_;
  RenderWarnings& warnings_;
  std::map<const FrameImage*, Picture> pictures_;
};

}  // namespace engine
