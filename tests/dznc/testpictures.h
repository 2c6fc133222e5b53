// Test pictures for the DZN tool tests: RGBA pixels made from a colour function.
#pragma once
#include <cstdint>

#include "common/png.h"

// A w x h picture whose pixel (x, y) has colour f(x, y), given as 0xAARRGGBB.
template <class F>
tools::rastert testPicture(int w, int h, F f) {
  tools::rastert p(w, h, 4);
  for (int y = 0; y < h; y++)
    for (int x = 0; x < w; x++) {
      uint32_t c = f(x, y);
      uint8_t* px = p.pixel(x, y);
      px[0] = uint8_t(c >> 16), px[1] = uint8_t(c >> 8), px[2] = uint8_t(c), px[3] = uint8_t(c >> 24);
    }
  return p;
}
