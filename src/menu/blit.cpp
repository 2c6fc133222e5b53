// The menu's software blitter and its random numbers. The blitter works in 16.16 fixed point
// with a 6-bit opacity, nearest sample, and writes every byte of the target (alpha too).
#include <cmath>
#include <cstdint>

#include "menu/menu.h"

static uint32_t seed = 0;

int menu_rand() {
  seed = seed * 1103515245u + 12345u;
  return static_cast<int>((seed >> 16) & 32767);
}

void menu_srand(unsigned value) { seed = value; }

// One axis of the clip: `pos` is the place on the target, `size` the drawn size, `limit` the
// target's side. Gives the cells skipped at the start (*skip) and returns the cells drawn; 0
// when nothing is drawn. Cells are limited to those the image covers, so a blit larger
// than the target on both sides never reads behind its picture.
static int clipAxis(float pos, float size, int limit, int* skip) {
  if (!(size > 0.0f) || !(pos <= static_cast<float>(limit)) || !(-pos < size)) return 0;
  int c0 = 0;
  if (pos < 0.0f) {
    c0 = static_cast<int>(-pos);
    pos = 0.0f;
  }
  if (size > 1e6f) return 0;  // no picture is that large; keeps the arithmetic in range
  int over = static_cast<int>(pos + size - static_cast<float>(limit));
  int drawn = over > 0 ? static_cast<int>(size - static_cast<float>(over)) : static_cast<int>(size) - c0;
  if (drawn > static_cast<int>(size) - c0) drawn = static_cast<int>(size) - c0;
  if (drawn <= 0) return 0;
  *skip = c0;
  return drawn;
}

void kyr_RenderImage(float x, float y, float w, float h, float alpha, imaget* image) {
  menu_statet& m = menu_state;
  if (!m.panel || !image || !image->raw || image->width <= 0 || image->height <= 0) return;
  if (!std::isfinite(x) || !std::isfinite(y) || !std::isfinite(alpha)) return;
  const int W = MENU_WIDTH, H = MENU_HEIGHT;
  int c0, r0;
  int dw = clipAxis(x, w, W, &c0);
  if (dw <= 0) return;
  int dh = clipAxis(y, h, H, &r0);
  if (dh <= 0) return;
  if (x < 0.0f) x = 0.0f;
  if (y < 0.0f) y = 0.0f;

  const int64_t xstep = static_cast<int64_t>(static_cast<float>(image->width) / w * 65536.0f);
  const int64_t ystep = static_cast<int64_t>(static_cast<float>(image->height) / h * 65536.0f);
  int A = 64;
  if (alpha >= 0.0f) {
    float a = alpha * 64.0f;
    A = a >= 64.0f ? 64 : static_cast<int>(a);
  }

  // The first target pixel: the row as a whole number, the column as the caller gave it.
  int64_t dst = static_cast<int64_t>(static_cast<float>(static_cast<int>(y) * W) + x);
  const int64_t colOffset = (xstep * c0) >> 16;
  int64_t rowPos = ystep * r0;
  const uint8_t* src = image->raw.get();
  const int64_t srcW = image->width, srcH = image->height;
  for (int r = 0; r < dh; ++r, rowPos += ystep, dst += W) {
    int64_t srcRow = rowPos >> 16;
    if (srcRow >= srcH) break;
    const uint8_t* row = src + srcRow * srcW * 4;
    uint8_t* out = m.panel + dst * 4;
    int64_t u = 0;
    for (int i = 0; i < dw; ++i, u += xstep, out += 4) {
      int64_t col = colOffset + (u >> 16);
      if (col >= srcW) break;
      const uint8_t* p = row + col * 4;
      const int F = (A * (p[3] >> 2)) >> 6;
      for (int k = 0; k < 4; ++k) {
        int v = ((p[k] * F) >> 6) + ((out[k] * (64 - F)) >> 6);
        out[k] = static_cast<uint8_t>(v > 255 ? 255 : v);
      }
    }
  }
}
