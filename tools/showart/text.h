// Text for the show's pictures: strings rendered with FreeType from the DejaVu fonts.
#pragma once

#include <string>
#include <vector>

#include "canvas.h"

namespace showart {

struct maskt {
  int width = 0;
  int height = 0;
  std::vector<float> cover;  // 0..1 per pixel, top row first
};

// Renders UTF-8 `text` with the font file `fontPath` at `pixelSize`, adding `tracking` pixels
// between letters. The mask is cropped to the ink plus `margin` pixels on every side.
// Returns false with a reason in `error` when the font cannot be used.
bool text_render(const std::string& fontPath, const std::string& text, int pixelSize, int tracking,
                 int margin, maskt* out, std::string* error);

// Paints `mask` into `c` centred at (cx, cy), coloured by a vertical gradient from `top` to
// `bottom` over the mask's height, composited over what is there.
void text_paint(canvast& c, const maskt& mask, float cx, float cy, const colort& top,
                const colort& bottom);

}  // namespace showart
