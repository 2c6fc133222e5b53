// Test pictures for the DZN tool tests: RGBA pixels made from a colour function.
#pragma once
#include <cstdint>

#include "images.h"

// A w x h picture whose pixel (x, y) has colour f(x, y), given as 0xAARRGGBB.
template <class F>
dznc_picture testPicture(int w, int h, F f) {
  dznc_picture p;
  p.width = w;
  p.height = h;
  for (int y = 0; y < h; y++)
    for (int x = 0; x < w; x++) {
      uint32_t c = f(x, y);
      p.rgba.insert(p.rgba.end(), {uint8_t(c >> 16), uint8_t(c >> 8), uint8_t(c), uint8_t(c >> 24)});
    }
  return p;
}
