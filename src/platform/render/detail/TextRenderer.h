// Text of the UI as glyphs: a CJK font shaped with HarfBuzz, rasterised with FreeType into the
// shared TextureAtlas, and laid out in lines that wrap within a width.
//
// Lines break at spaces, between CJK characters and at '\n'. A character the font has no glyph
// for is laid out as the font's empty-glyph box, and the first time it is met a warning goes
// to the engine log ("text: the font has no glyph for U+1F600"). Layouts are cached by text,
// size and width, so a label drawn every frame is shaped once. Not a UI component (Text.h is):
// the renderer's own tool. Made by the SceneRenderer through Open, with the atlas it fills;
// destroyed before that atlas.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "platform/base/Result.h"
#include "platform/render/detail/TextureAtlas.h"

namespace engine {

struct PlacedGlyph {
  uint32_t glyph = 0;
  float x = 0;  // pen position within its line, pixels
  int line = 0;
  bool missing = false;
};

struct TextLayout {
  std::vector<PlacedGlyph> glyphs;
  std::vector<float> lineWidths;
  float lineHeight = 0;
  float ascent = 0;
  int pixelSize = 0;
  float Height() const { return lineHeight * static_cast<float>(lineWidths.size()); }
};

// A glyph's picture in the atlas and where it sits against the pen and the baseline.
struct GlyphImage {
  AtlasRect rect;
  int left = 0;  // from the pen to the picture's left edge
  int top = 0;   // from the baseline up to the picture's top edge
  bool empty = true;
};

class TextRenderer {
 public:
  // Opens the first face of a font file (.ttf, .otf, .ttc).
  static Result<std::unique_ptr<TextRenderer>> Open(const std::string& fontPath, TextureAtlas& atlas);
  ~TextRenderer();
  TextRenderer(const TextRenderer&) = delete;
  TextRenderer& operator=(const TextRenderer&) = delete;

  // The lines of `text` at `pixelSize`, wrapped within maxWidth pixels (<= 0: no wrapping).
  const TextLayout& Layout(std::string_view text, int pixelSize, float maxWidth);
  // The glyph's picture, rasterised into the atlas on first use; nothing when the atlas is full.
  std::optional<GlyphImage> Glyph(int pixelSize, uint32_t glyph);
  // Forgets every glyph picture (the atlas was reset).
  void ForgetGlyphs() { glyphs_.clear(); }
  const std::string& FontPath() const { return path_; }
  // Code points reported as missing so far.
  const std::set<uint32_t>& MissingCodepoints() const { return missingReported_; }

 private:
  struct Sized;
  explicit TextRenderer(TextureAtlas& atlas);
  Sized* SizeFor(int pixelSize);
  void ShapeParagraph(std::string_view text, Sized& s, float maxWidth, TextLayout& out, int& line);

  TextureAtlas& atlas_;
  std::string path_;
  std::vector<uint8_t> fontBytes_;
  void* library_ = nullptr;
  std::map<int, std::unique_ptr<Sized>> sizes_;
  std::map<uint64_t, GlyphImage> glyphs_;
  std::map<std::tuple<std::string, int, int>, TextLayout, std::less<>> layouts_;
  std::set<uint32_t> missingReported_;
};

}  // namespace engine
