// Lines of Chinese text break between characters but never leave closing punctuation at the
// start of a line or opening punctuation at its end.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "RenderTestSupport.h"
#include "platform/render/detail/TextRenderer.h"
#include "platform/render/detail/TextureAtlas.h"

namespace {

// Expects well-formed UTF-8, since neither the continuation bytes nor the remaining length are
// checked.
std::u32string Decode(const std::string& utf8) {
  std::u32string out;
  for (size_t i = 0; i < utf8.size();) {
    const auto c = static_cast<unsigned char>(utf8[i]);
    const int n = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
    // The mask keeps the lead byte's payload bits: for n = 3 it is 0x0F. So EF BC 8C starts as
    // 0xF, becomes 0x3FC, then 0xFF0C, the full-width comma.
    char32_t cp = n == 1 ? c : c & (0x3F >> (n - 1));
    for (int k = 1; k < n; ++k) cp = (cp << 6) | (static_cast<unsigned char>(utf8[i + static_cast<size_t>(k)]) & 0x3F);
    out.push_back(cp);
    i += static_cast<size_t>(n);
  }
  return out;
}

TEST(TextLayout, NoLineBeginsWithClosingOrEndsWithOpeningPunctuation) {
  REQUIRE_RENDERER();
  const std::string font = engine::FindCjkFont();
  if (font.empty()) GTEST_SKIP() << "no CJK font";
  engine::TextureAtlas atlas(512);
  auto text = engine::TextRenderer::Open(font, atlas);
  ASSERT_TRUE(text) << text.error();
  const std::string paragraph =
      "景点的图片、简介和讲解会从导览服务器下载并保存在本机。请阅读《用户协议》和《隐私政策》，点击“同意”即表示您已阅读"
      "并同意。";
  const std::u32string cps = Decode(paragraph);
  const std::u32string closing = U"，。、》”";
  const std::u32string opening = U"《“";
  int breaks = 0;
  for (float width = 60; width <= 700; width += 7) {
    const engine::TextLayout& layout = (*text)->Layout(paragraph, 24, width);
    // Fatal, because the loop below uses one index for both glyphs and code points.
    ASSERT_EQ(layout.glyphs.size(), cps.size()) << "one glyph per character of this font";
    for (size_t i = 1; i < layout.glyphs.size(); ++i) {
      // Where the line number changes, glyph i opens the new line and glyph i - 1 ends the
      // previous one.
      if (layout.glyphs[i].line == layout.glyphs[i - 1].line) continue;
      ++breaks;
      EXPECT_EQ(closing.find(cps[i]), std::u32string::npos) << "width " << width << ": a line begins at glyph " << i;
      EXPECT_EQ(opening.find(cps[i - 1]), std::u32string::npos)
          << "width " << width << ": a line ends at glyph " << i - 1;
    }
  }
  // Without this the test would pass with nothing checked if the layout kept the whole text on one
  // line.
  EXPECT_GT(breaks, 100) << "the widths make lines break at many places";
}

}  // namespace
