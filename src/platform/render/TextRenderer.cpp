/*
 * Turns text into placed glyphs with HarfBuzz and into glyph images with FreeType, the images
 * going into a shared TextureAtlas. Open reads the font once; SizeFor makes a face for each pixel
 * size from those bytes. Layout cuts the text at newlines and passes each paragraph to
 * ShapeParagraph, which breaks it into lines; Glyph then supplies the image for a glyph id found
 * in a layout. Sizes, layouts and images are cached, and a cached image's rectangle holds only
 * until the atlas is reset.
 */
#include "platform/render/detail/TextRenderer.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include <hb-ft.h>
#include <hb.h>

#include <cmath>
#include <cstdio>
#include <string_view>

#include "platform/base/Files.h"
#include "platform/base/Log.h"

namespace engine {

// A FreeType face has one current pixel size, so each size gets a face and a HarfBuzz font of its
// own.
struct TextRenderer::Sized {
  FT_Face face = nullptr;
  hb_font_t* font = nullptr;
  float ascent = 0;
  float lineHeight = 0;
  ~Sized() {
    // Both are checked because SizeFor may give up when the face exists but the font does not. The
    // HarfBuzz font holds its own reference to the face, so both have to be released.
    if (font) hb_font_destroy(font);
    if (face) FT_Done_Face(face);
  }
};

namespace {

// Decodes one UTF-8 sequence at `i`, advancing it; broken bytes read as U+FFFD.
uint32_t NextCodepoint(std::string_view s, size_t& i) {
  const auto c = static_cast<unsigned char>(s[i]);
  // The leading bits give the number of bytes that follow: 0 none, 110 one, 1110 two, 11110 three.
  // Anything else cannot begin a sequence.
  int extra = c < 0x80 ? 0 : (c >> 5) == 6 ? 1 : (c >> 4) == 14 ? 2 : (c >> 3) == 30 ? 3 : -1;
  // A sequence cut off by the end of the text is broken too. Moving on by one byte keeps the
  // caller advancing and lets the next byte be tried as a start.
  if (extra < 0 || i + static_cast<size_t>(extra) >= s.size()) {
    ++i;
    return 0xFFFD;
  }
  // The mask strips the length bits from the first byte, and each further byte adds six bits. C3
  // A9 gives 3, then 3 * 64 + 0x29 = U+00E9.
  uint32_t cp = extra == 0 ? c : c & (0x3F >> extra);
  for (int k = 1; k <= extra; ++k) cp = (cp << 6) | (static_cast<unsigned char>(s[i + static_cast<size_t>(k)]) & 0x3F);
  i += static_cast<size_t>(extra) + 1;
  return cp;
}

// A coarse test: all code points from the CJK radicals upwards, which takes in Hangul and emoji as
// well.
bool IsWide(uint32_t cp) { return cp >= 0x2E80; }

// Punctuation that closes what comes before it and may not begin a line (，。、；：？！ and the
// closing brackets and quotes), and punctuation that opens what follows and may not end one.
bool ClosesPhrase(uint32_t cp) {
  return std::u32string_view(U"，。、；：？！）」』】》〉”’…·・").find(static_cast<char32_t>(cp)) !=
         std::u32string_view::npos;
}
bool OpensPhrase(uint32_t cp) {
  return std::u32string_view(U"（「『【《〈“‘").find(static_cast<char32_t>(cp)) != std::u32string_view::npos;
}

}  // namespace

TextRenderer::TextRenderer(TextureAtlas& atlas) : atlas_(atlas) {}

Result<std::unique_ptr<TextRenderer>> TextRenderer::Open(const std::string& fontPath, TextureAtlas& atlas) {
  std::unique_ptr<TextRenderer> t(new TextRenderer(atlas));
  t->path_ = fontPath;
  auto bytes = files::ReadAll(fontPath);
  if (!bytes) return Error{"the font " + fontPath + " cannot be read: " + bytes.error()};
  // FreeType does not copy a font opened from memory, so fontBytes_ must stay unchanged for as
  // long as a face is open.
  t->fontBytes_.assign(bytes->begin(), bytes->end());
  FT_Library lib = nullptr;
  if (FT_Init_FreeType(&lib)) return Error{"FreeType does not start"};
  t->library_ = lib;
  // Opened just to test the bytes, so that a bad font fails here and not at the first text drawn.
  FT_Face probe = nullptr;
  if (FT_New_Memory_Face(lib, t->fontBytes_.data(), static_cast<FT_Long>(t->fontBytes_.size()), 0, &probe)) {
    return Error{"the font " + fontPath + " is not a font FreeType reads"};
  }
  FT_Done_Face(probe);
  return t;
}

TextRenderer::~TextRenderer() {
  // The faces belong to the library and must go before it; FT_Done_FreeType would close them, and
  // ~Sized would then release them a second time.
  sizes_.clear();
  if (library_) FT_Done_FreeType(static_cast<FT_Library>(library_));
}

// Returns null when FreeType refuses the font or the size. A failure is not cached, so the next
// call tries again.
TextRenderer::Sized* TextRenderer::SizeFor(int pixelSize) {
  auto it = sizes_.find(pixelSize);
  if (it != sizes_.end()) return it->second.get();
  auto s = std::make_unique<Sized>();
  if (FT_New_Memory_Face(static_cast<FT_Library>(library_), fontBytes_.data(), static_cast<FT_Long>(fontBytes_.size()),
                         0, &s->face) ||
      FT_Set_Pixel_Sizes(s->face, 0, static_cast<FT_UInt>(pixelSize))) {
    return nullptr;
  }
  s->font = hb_ft_font_create_referenced(s->face);
  // FreeType gives metrics in 64ths of a pixel: 1216 means 19 pixels.
  s->ascent = static_cast<float>(s->face->size->metrics.ascender) / 64.0f;
  // Taken from the pixel size and not from the font, rounded to whole pixels: size 20 gives 26.
  s->lineHeight = std::round(static_cast<float>(pixelSize) * 1.3f);
  Sized* raw = s.get();
  sizes_.emplace(pixelSize, std::move(s));
  return raw;
}

// Appends one paragraph to out, with one entry in lineWidths per line, and leaves line at the
// number of the next free line. An empty paragraph still adds a line of width 0, which is how
// blank lines keep their height.
void TextRenderer::ShapeParagraph(std::string_view text, Sized& s, float maxWidth, TextLayout& out, int& line) {
  hb_buffer_t* buf = hb_buffer_create();
  hb_buffer_add_utf8(buf, text.data(), static_cast<int>(text.size()), 0, static_cast<int>(text.size()));
  hb_buffer_guess_segment_properties(buf);
  hb_shape(s.font, buf, nullptr, 0);
  unsigned count = 0;
  const hb_glyph_info_t* info = hb_buffer_get_glyph_infos(buf, &count);
  const hb_glyph_position_t* pos = hb_buffer_get_glyph_positions(buf, &count);

  const size_t first = out.glyphs.size();
  float x = 0;
  // The last place the line may break: the glyph index that would begin the next line.
  size_t breakAt = 0;
  float breakX = 0;
  size_t lineStart = first;
  uint32_t previous = 0;
  for (unsigned i = 0; i < count; ++i) {
    // For UTF-8 input the cluster is a byte offset into text. It is copied because NextCodepoint
    // moves the index it is given.
    size_t at = info[i].cluster;
    const uint32_t cp = at < text.size() ? NextCodepoint(text, at) : 0;
    PlacedGlyph g;
    g.glyph = info[i].codepoint;
    // Glyph 0 is the font's mark for a character it lacks. It is still placed, and the character
    // is reported once per renderer.
    g.missing = info[i].codepoint == 0;
    if (g.missing && cp != 0 && !missingReported_.count(cp)) {
      missingReported_.insert(cp);
      char hex[16];
      std::snprintf(hex, sizeof hex, "U+%04X", cp);
      LogWarning(std::string("text: the font has no glyph for ") + hex + " (in \"" + std::string(text.substr(0, 60)) +
                 "\")");
    }
    const float advance = static_cast<float>(pos[i].x_advance) / 64.0f;
    const size_t index = out.glyphs.size();
    // A line may break before a glyph after a space, and before or after a wide character
    // (between CJK characters), but never before closing punctuation or after opening.
    if (index > lineStart && (previous == ' ' || IsWide(cp) || IsWide(previous)) && cp != ' ' && !ClosesPhrase(cp) &&
        !OpensPhrase(previous)) {
      breakAt = index, breakX = x;
    }
    // A space never starts a wrap and may hang over the edge; a word with no break before it
    // overruns the width. With glyphs 10 wide and a maxWidth of 50, "aaa bbb" notes a break at x =
    // 40. The second b would end at 60, so the first line closes with width 40, trailing space
    // included, the first b moves to x = 0 and the second lands at 10.
    if (maxWidth > 0 && x + advance > maxWidth && breakAt > lineStart && cp != ' ') {
      // Move the glyphs after the break to a new line.
      out.lineWidths.push_back(breakX);
      for (size_t k = breakAt; k < out.glyphs.size(); ++k) {
        out.glyphs[k].x -= breakX;
        out.glyphs[k].line = line + 1;
      }
      ++line;
      x -= breakX;
      lineStart = breakAt;
      // Equal to lineStart means that the new line has no place to break yet.
      breakAt = lineStart;
    }
    g.x = x + static_cast<float>(pos[i].x_offset) / 64.0f;
    g.line = line;
    out.glyphs.push_back(g);
    x += advance;
    previous = cp;
  }
  out.lineWidths.push_back(x);
  ++line;
  hb_buffer_destroy(buf);
}

// The returned reference holds only until the next call, which may empty the cache.
const TextLayout& TextRenderer::Layout(std::string_view text, int pixelSize, float maxWidth) {
  // The width is cut to whole pixels in the key, so widths that differ by a fraction share the
  // layout made first.
  const auto key = std::make_tuple(std::string(text), pixelSize, static_cast<int>(maxWidth));
  auto it = layouts_.find(key);
  if (it != layouts_.end()) return it->second;
  // Emptied before the new entry goes in, so the layout returned below survives.
  if (layouts_.size() > 4096) layouts_.clear();
  TextLayout out;
  out.pixelSize = pixelSize;
  if (Sized* s = SizeFor(pixelSize)) {
    out.ascent = s->ascent;
    out.lineHeight = s->lineHeight;
    int line = 0;
    size_t start = 0;
    // Equality is let in so that an empty text has one line and a text ending in a newline has an
    // empty last one.
    while (start <= text.size()) {
      const size_t nl = text.find('\n', start);
      const std::string_view para =
          text.substr(start, nl == std::string_view::npos ? std::string_view::npos : nl - start);
      ShapeParagraph(para, *s, maxWidth, out, line);
      if (nl == std::string_view::npos) break;
      start = nl + 1;
    }
  }
  return layouts_.emplace(key, std::move(out)).first->second;
}

// Takes a glyph id from a layout, not a code point. Nothing is cached when there is no result, so
// a glyph that found the atlas full can succeed after a reset.
std::optional<GlyphImage> TextRenderer::Glyph(int pixelSize, uint32_t glyph) {
  const uint64_t key = (static_cast<uint64_t>(pixelSize) << 32) | glyph;
  auto it = glyphs_.find(key);
  if (it != glyphs_.end()) return it->second;
  Sized* s = SizeFor(pixelSize);
  if (!s || FT_Load_Glyph(s->face, glyph, FT_LOAD_RENDER | FT_LOAD_TARGET_LIGHT)) return std::nullopt;
  const FT_GlyphSlot slot = s->face->glyph;
  GlyphImage g;
  g.left = slot->bitmap_left;
  g.top = slot->bitmap_top;
  const auto& bm = slot->bitmap;
  // A glyph without ink, such as a space, takes no room in the atlas but is cached all the same.
  // The bitmap must be copied now, as the face reuses its slot for the next glyph loaded.
  if (bm.width > 0 && bm.rows > 0 && bm.pixel_mode == FT_PIXEL_MODE_GRAY) {
    auto rect = atlas_.Allocate(static_cast<int>(bm.width), static_cast<int>(bm.rows));
    if (!rect) return std::nullopt;
    atlas_.WriteCoverage(*rect, bm.buffer, bm.pitch);
    g.rect = *rect;
    g.empty = false;
  }
  glyphs_.emplace(key, g);
  return g;
}

}  // namespace engine
