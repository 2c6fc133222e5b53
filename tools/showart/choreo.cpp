// Expansion of layer functions into per-frame display lists (see choreo.h).
#include "choreo.h"

#include <algorithm>
#include <cmath>
#include <map>

matrixt2 mat_mul(const matrixt2& a, const matrixt2& b) {
  matrixt2 o;
  o.xx = a.xx * b.xx + a.xy * b.yx;
  o.xy = a.xx * b.xy + a.xy * b.yy;
  o.yx = a.yx * b.xx + a.yy * b.yx;
  o.yy = a.yx * b.xy + a.yy * b.yy;
  o.tx = a.xx * b.tx + a.xy * b.ty + a.tx;
  o.ty = a.yx * b.tx + a.yy * b.ty + a.ty;
  return o;
}

matrixt2 mat_translate(float x, float y) {
  matrixt2 m;
  m.tx = x, m.ty = y;
  return m;
}

matrixt2 mat_scale(float sx, float sy) {
  matrixt2 m;
  m.xx = sx, m.yy = sy;
  return m;
}

matrixt2 mat_rotate(float degrees) {
  float a = degrees * 3.14159265358979f / 180.0f;
  matrixt2 m;
  m.xx = std::cos(a), m.xy = -std::sin(a);
  m.yx = std::sin(a), m.yy = std::cos(a);
  return m;
}

placet2 tintDim(placet2 p, float k, float r, float g, float b) {
  k = clamp01(k);
  p.tint = true;
  p.r = r * k, p.g = g * k, p.b = b * k, p.a = 1.0f;
  return p;
}

placet2 tintLight(placet2 p, float k, float r, float g, float b) {
  p.tint = true;
  p.r = r, p.g = g, p.b = b;
  p.a = std::min(clamp01(k), 0.99f);
  return p;
}

matrixt2 choreo_fill(const shapedeft& s) {
  float x0 = -s.ox * s.w, y0 = -s.oy * s.h;
  float bw = s.picW / 32.0f, bh = s.picH / 32.0f;  // the picture's size in bitmap units
  matrixt2 f0 = mat_mul(mat_translate(x0, y0),
                        mat_mul(mat_scale(s.w / ((s.u1 - s.u0) * bw), s.h / ((s.v1 - s.v0) * bh)),
                                mat_translate(-s.u0 * bw, -s.v0 * bh)));
  float cx = x0 + s.w / 2, cy = y0 + s.h / 2;
  matrixt2 turn = mat_mul(mat_translate(cx, cy),
                          mat_mul(mat_rotate(s.fillRot), mat_mul(mat_scale(s.fillScale, s.fillScale),
                                                                 mat_translate(-cx, -cy))));
  return mat_mul(turn, f0);
}

static cmdt toCommand(const layert2& l, const placet2& p, bool withId) {
  cmdt c;
  c.type = l.sprite ? cmdt::SPRITE : cmdt::PLACE;
  c.depth = l.depth;
  c.id = (l.sprite && !withId) ? -1 : l.character;
  c.first = withId;
  c.hasMatrix = true;
  c.m = mat_mul(p.view, mat_mul(mat_translate(p.x, p.y), mat_mul(mat_rotate(p.rot), mat_scale(p.sx, p.sy))));
  c.hasCxform = p.tint;
  c.r = p.r, c.g = p.g, c.b = p.b, c.a = p.a;
  return c;
}

static bool same(const cmdt& a, const cmdt& b) {
  auto eq = [](float x, float y) { return std::fabs(x - y) <= 1e-5f * std::max(1.0f, std::fabs(x)); };
  return a.hasCxform == b.hasCxform && eq(a.m.xx, b.m.xx) && eq(a.m.xy, b.m.xy) && eq(a.m.yx, b.m.yx) &&
         eq(a.m.yy, b.m.yy) && eq(a.m.tx, b.m.tx) && eq(a.m.ty, b.m.ty) &&
         (!a.hasCxform || (eq(a.r, b.r) && eq(a.g, b.g) && eq(a.b, b.b) && a.a == b.a));
}

std::vector<std::vector<cmdt>> choreo_expand(const moviedeft& movie, bool isSprite) {
  std::vector<std::vector<cmdt>> frames(movie.length);
  std::vector<const layert2*> order;
  for (const layert2& l : movie.layers) order.push_back(&l);
  std::stable_sort(order.begin(), order.end(), [](auto* a, auto* b) { return a->depth < b->depth; });
  std::map<const layert2*, cmdt> last;
  for (int k = 0; k < movie.length; k++) {
    for (const layert2* l : order) {
      // A layer that ends here is removed, unless another one takes its depth at once.
      if (k == l->end && k < movie.length) {
        bool replaced = false;
        for (const layert2* o : order) replaced |= o != l && o->depth == l->depth && o->start == k;
        if (!replaced) {
          cmdt c;
          c.type = cmdt::REMOVE;
          c.depth = l->depth;
          c.id = 0;
          frames[k].push_back(c);
        }
      }
    }
    for (const layert2* l : order) {
      if (k < l->start || k >= l->end) continue;
      bool first = k == l->start || (isSprite && k == 0);
      cmdt c = toCommand(*l, l->at((float)k), first);
      auto it = last.find(l);
      if (!first && !isSprite && it != last.end() && same(it->second, c)) continue;
      frames[k].push_back(c);
      last[l] = c;
    }
  }
  return frames;
}

float clamp01(float x) { return std::clamp(x, 0.0f, 1.0f); }

float ramp(float f, float f0, float f1) { return f1 > f0 ? clamp01((f - f0) / (f1 - f0)) : (f >= f1 ? 1.0f : 0.0f); }

float easeInOut(float t) {
  t = clamp01(t);
  return t * t * (3 - 2 * t);
}

float easeOut(float t) {
  t = clamp01(t);
  return 1 - (1 - t) * (1 - t);
}

float lerp(float a, float b, float t) { return a + (b - a) * t; }

float pulse(float f, float period, float decay, float phase) {
  float u = std::fmod(f - phase, period);
  if (u < 0) u += period;
  return std::exp(-u / decay);
}
