// Text rendering through FreeType (see text.h).
#include "text.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <climits>
#include <cmath>

namespace showart {

// The lead byte sets how many continuation bytes follow: three from 0xF0, two from 0xE0, one from
// 0xC0. Any other byte, including a stray continuation byte, becomes a code point of its own.
// Nothing is validated, and a sequence cut short at the end keeps the bits it has. For C3 A9, cp
// starts as 0x03 and becomes (0x03 << 6) | 0x29 = 0xE9.
static std::vector<unsigned> decodeUtf8(const std::string& s) {
  std::vector<unsigned> out;
  for (size_t i = 0; i < s.size();) {
    unsigned char c = (unsigned char)s[i];
    unsigned cp = c;
    int extra = 0;
    if (c >= 0xF0) cp = c & 0x07, extra = 3;
    else if (c >= 0xE0) cp = c & 0x0F, extra = 2;
    else if (c >= 0xC0) cp = c & 0x1F, extra = 1;
    i++;
    for (int k = 0; k < extra && i < s.size(); k++, i++) cp = (cp << 6) | ((unsigned char)s[i] & 0x3F);
    out.push_back(cp);
  }
  return out;
}

// Lays the glyphs out along one baseline and copies their bitmaps. It then sizes the mask to the
// inked box plus margin on every side. FreeType is started and shut down on each call.
bool text_render(const std::string& fontPath, const std::string& text, int pixelSize, int tracking,
                 int margin, maskt* out, std::string* error) {
  FT_Library lib;
  if (FT_Init_FreeType(&lib)) {
    *error = "cannot start FreeType";
    return false;
  }
  FT_Face face;
  if (FT_New_Face(lib, fontPath.c_str(), 0, &face)) {
    *error = "cannot open font " + fontPath;
    FT_Done_FreeType(lib);
    return false;
  }
  FT_Set_Pixel_Sizes(face, 0, pixelSize);

  struct glypht {
    int x, y, w, h;
    std::vector<unsigned char> bits;
  };
  std::vector<glypht> glyphs;
  int penX = 0;
  // The bounds start inverted so the first inked glyph sets them. If they are still inverted after
  // the loop, no glyph had ink.
  int minX = INT_MAX, minY = INT_MAX, maxX = INT_MIN, maxY = INT_MIN;
  FT_UInt prev = 0;
  for (unsigned cp : decodeUtf8(text)) {
    FT_UInt gi = FT_Get_Char_Index(face, cp);
    // Kerning and advances come in 26.6 fixed point, and >> 6 drops the fraction, so k.x = -128
    // moves the pen 2 pixels left.
    if (prev && gi && FT_HAS_KERNING(face)) {
      FT_Vector k;
      FT_Get_Kerning(face, prev, gi, FT_KERNING_DEFAULT, &k);
      penX += (int)(k.x >> 6);
    }
    // A glyph that fails to load is skipped without advancing the pen, and prev keeps the last
    // loaded glyph for kerning.
    if (FT_Load_Glyph(face, gi, FT_LOAD_RENDER)) continue;
    FT_GlyphSlot g = face->glyph;
    glypht gl;
    gl.x = penX + g->bitmap_left;
    // y is measured downward from the baseline, so ink above it is negative.
    gl.y = -g->bitmap_top;
    gl.w = (int)g->bitmap.width;
    gl.h = (int)g->bitmap.rows;
    // Source rows are pitch bytes apart; the copy packs them w bytes per row.
    for (int r = 0; r < gl.h; r++)
      for (int col = 0; col < gl.w; col++) gl.bits.push_back(g->bitmap.buffer[r * g->bitmap.pitch + col]);
    // Blank glyphs such as spaces still move the pen but do not widen the box, so leading and
    // trailing spaces add no width.
    if (gl.w > 0 && gl.h > 0) {
      minX = std::min(minX, gl.x), minY = std::min(minY, gl.y);
      maxX = std::max(maxX, gl.x + gl.w), maxY = std::max(maxY, gl.y + gl.h);
    }
    glyphs.push_back(std::move(gl));
    penX += (int)(g->advance.x >> 6) + tracking;
    prev = gi;
  }
  FT_Done_Face(face);
  FT_Done_FreeType(lib);
  if (minX > maxX) {
    *error = "text has no ink: " + text;
    return false;
  }
  // Ink from x -1 to 120 with margin 4 gives 121 + 8 = 129 columns.
  out->width = maxX - minX + 2 * margin;
  out->height = maxY - minY + 2 * margin;
  out->cover.assign((size_t)out->width * out->height, 0.0f);
  for (const glypht& gl : glyphs)
    for (int r = 0; r < gl.h; r++)
      for (int col = 0; col < gl.w; col++) {
        int x = gl.x - minX + margin + col, y = gl.y - minY + margin + r;
        float& d = out->cover[(size_t)y * out->width + x];
        // Where kerned glyphs overlap, their coverage adds up and is capped at 1.
        d = std::min(1.0f, d + gl.bits[(size_t)r * gl.w + col] / 255.0f);
      }
  return true;
}

void text_paint(canvast& c, const maskt& mask, float cx, float cy, const colort& top,
                const colort& bottom) {
  int ox = (int)std::lround(cx - mask.width / 2.0f), oy = (int)std::lround(cy - mask.height / 2.0f);
  for (int y = 0; y < mask.height; y++) {
    // Row 0 takes top and the last row takes bottom. A single-row mask uses top.
    colort col = mix(top, bottom, mask.height > 1 ? (float)y / (mask.height - 1) : 0.0f);
    for (int x = 0; x < mask.width; x++) {
      int dx = x + ox, dy = y + oy;
      if (dx < 0 || dy < 0 || dx >= c.width || dy >= c.height) continue;
      float a = mask.cover[(size_t)y * mask.width + x];
      if (a <= 0) continue;
      float* d = c.at(dx, dy);
      // With coverage a, the source adds col * a and the canvas keeps 1 - a * col.a. For col.a =
      // 1, a = 0.5, red 1 over 0.2, the result is 0.5 + 0.1 = 0.6.
      float k = 1.0f - a * col.a;
      d[0] = col.r * a + d[0] * k;
      d[1] = col.g * a + d[1] * k;
      d[2] = col.b * a + d[2] * k;
      d[3] = col.a * a + d[3] * k;
    }
  }
}

}  // namespace showart
