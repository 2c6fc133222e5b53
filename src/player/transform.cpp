// 2D transforms and colours of the player: matrices applied, multiplied, inverted and
// blended between keyframes, and colour transforms turned into clamped colours.
#include <cstring>

#include "player/zintra.h"

// Maps point p through m: x' = xx*x + xy*y + tx; getY does the same with the second row.
float zintra_getX(const matrix2dt* m, const float* p) { return m->xx * p[0] + m->xy * p[1] + m->tx; }
float zintra_getY(const matrix2dt* m, const float* p) { return m->yx * p[0] + m->yy * p[1] + m->ty; }

// The result applies b first, then a: the linear parts multiply as a·b and b's translation goes
// through a. The result is built in r before the store, so out may be a or b.
void zintra_matrixMul(const matrix2dt* a, const matrix2dt* b, matrix2dt* out) {
  const float t[2] = {b->tx, b->ty};
  matrix2dt r;
  r.xx = a->xx * b->xx + a->xy * b->yx;
  r.xy = a->xx * b->xy + a->xy * b->yy;
  r.yx = a->yx * b->xx + a->yy * b->yx;
  r.yy = a->yx * b->xy + a->yy * b->yy;
  r.tx = zintra_getX(a, t);
  r.ty = zintra_getY(a, t);
  *out = r;
}

// Compares the six fields as raw bits, so -0.0f counts as non-zero.
int is_null(const matrix2dt* m) {
  uint32_t words[6];
  std::memcpy(words, m, sizeof words);
  for (uint32_t w : words)
    if (w) return 0;
  return 1;
}

int is_ident(const matrix2dt* m) {
  return m->xx == 1.0f && m->xy == 0.0f && m->yx == 0.0f && m->yy == 1.0f && m->tx == 0.0f && m->ty == 0.0f;
}

void zintra_matrixInvert(matrix2dt* m) {
  const matrix2dt o = *m;
  const float det = o.xx * o.yy - o.xy * o.yx;
  m->xx = o.yy / det;
  m->xy = -o.xy / det;
  m->yx = -o.yx / det;
  m->yy = o.xx / det;
  // The translation uses the inverted linear entries written just above, so these two lines must
  // come after them.
  m->tx = -(m->xx * o.tx + m->xy * o.ty);
  m->ty = -(m->yx * o.tx + m->yy * o.ty);
}

void zintra_getColor(float* out, const cxformt* cx) {
  const double unit = 0.00392156862745098;
  // Each channel is its multiplier plus its offset times unit, clamped to 0..1. For example, mul
  // 0.8 with add 51 gives 1.0.
  out[0] = static_cast<float>(cx->rMul + cx->rAdd * unit);
  out[1] = static_cast<float>(cx->gMul + cx->gAdd * unit);
  out[2] = static_cast<float>(cx->bMul + cx->bAdd * unit);
  out[3] = static_cast<float>(cx->aMul + cx->aAdd * unit);
  for (int i = 0; i < 4; ++i) {
    if (out[i] > 1.0f) out[i] = 1.0f;
    if (out[i] < 0.0f) out[i] = 0.0f;
  }
}

void zintra_matrixInterpolate(matrix2dt* cur, const matrix2dt* next, float t) {
  // A zero t, or an all-zero matrix on either side, leaves cur as it is.
  if (t == 0.0f || is_null(cur) || is_null(next)) return;
  float c[6], n[6];
  std::memcpy(c, cur, sizeof c);
  std::memcpy(n, next, sizeof n);
  for (int i = 0; i < 6; ++i) c[i] = c[i] + t * (n[i] - c[i]);
  std::memcpy(cur, c, sizeof c);
}

void zintra_colorInterpolate(float* cur, const float* next, float t) {
  for (int i = 0; i < 4; ++i) cur[i] = cur[i] + t * (next[i] - cur[i]);
}
