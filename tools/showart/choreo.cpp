// Expansion of layer functions into per-frame display lists (see choreo.h).
#include "choreo.h"

#include <algorithm>
#include <cmath>
#include <map>

namespace showart {

poset tintDim(poset p, float k, float r, float g, float b) {
  k = clamp01(k);
  p.tint = true;
  p.r = r * k, p.g = g * k, p.b = b * k, p.a = 1.0f;
  return p;
}

poset tintLight(poset p, float k, float r, float g, float b) {
  p.tint = true;
  p.r = r, p.g = g, p.b = b;
  // Capped at 0.99 because an alpha of exactly 1 would mean blended; k = 1 gives 0.99.
  p.a = std::min(clamp01(k), 0.99f);
  return p;
}

transform2dt choreo_fill(const shapedeft& s) {
  float x0 = -s.ox * s.w, y0 = -s.oy * s.h;
  // A bitmap unit is 32 pixels: picW 64 is 2 units, so u0 = 0, u1 = 1 and w = 100 scale x by 50.
  float bw = s.picW / 32.0f, bh = s.picH / 32.0f;  // the picture's size in bitmap units
  transform2dt f0 = compose(translation(x0, y0),
                        compose(scaling(s.w / ((s.u1 - s.u0) * bw), s.h / ((s.v1 - s.v0) * bh)),
                                translation(-s.u0 * bw, -s.v0 * bh)));
  float cx = x0 + s.w / 2, cy = y0 + s.h / 2;
  // Turns and scales the stretched fill about the rectangle's centre, applied after f0.
  transform2dt turn = compose(translation(cx, cy),
                          compose(rotation(s.fillRot), compose(scaling(s.fillScale, s.fillScale),
                                                                 translation(-cx, -cy))));
  return compose(turn, f0);
}

static framecommandt toCommand(const choreolayert& l, const poset& p, bool withId) {
  framecommandt c;
  c.type = l.sprite ? framecommandt::SPRITE : framecommandt::PLACE;
  c.depth = l.depth;
  // A sprite is named by ID only on its first placement; later commands carry -1 to move what
  // stands there.
  c.id = (l.sprite && !withId) ? -1 : l.character;
  c.first = withId;
  if (withId && l.sprite) c.name = l.name;
  c.hasMatrix = true;
  c.m = compose(p.view, compose(translation(p.x, p.y), compose(rotation(p.rot), scaling(p.sx, p.sy))));
  c.hasCxform = p.tint;
  c.r = p.r, c.g = p.g, c.b = p.b, c.a = p.a;
  return c;
}

static bool same(const framecommandt& a, const framecommandt& b) {
  // Matrix and tint use a relative tolerance, while alpha is compared exactly, since 1 versus
  // anything else selects blended or light.
  auto eq = [](float x, float y) { return std::fabs(x - y) <= 1e-5f * std::max(1.0f, std::fabs(x)); };
  return a.hasCxform == b.hasCxform && eq(a.m.xx, b.m.xx) && eq(a.m.xy, b.m.xy) && eq(a.m.yx, b.m.yx) &&
         eq(a.m.yy, b.m.yy) && eq(a.m.tx, b.m.tx) && eq(a.m.ty, b.m.ty) &&
         (!a.hasCxform || (eq(a.r, b.r) && eq(a.g, b.g) && eq(a.b, b.b) && a.a == b.a));
}

std::vector<std::vector<framecommandt>> choreo_expand(const moviedeft& movie, bool isSprite) {
  std::vector<std::vector<framecommandt>> frames(movie.length);
  std::vector<const choreolayert*> order;
  for (const choreolayert& l : movie.layers) order.push_back(&l);
  // Stable, so layers sharing a depth keep their listed order.
  std::stable_sort(order.begin(), order.end(), [](auto* a, auto* b) { return a->depth < b->depth; });
  std::map<const choreolayert*, framecommandt> last;
  for (int k = 0; k < movie.length; k++) {
    for (const choreolayert* l : order) {
      // A layer that ends here is removed, unless another one takes its depth at once.
      if (k == l->end && k < movie.length) {
        bool replaced = false;
        // A layer starting at this depth on this frame takes over, so no REMOVE is emitted.
        for (const choreolayert* o : order) replaced |= o != l && o->depth == l->depth && o->start == k;
        if (!replaced) {
          framecommandt c;
          c.type = framecommandt::REMOVE;
          c.depth = l->depth;
          c.id = 0;
          frames[k].push_back(c);
        }
      }
    }
    for (const choreolayert* l : order) {
      if (k < l->start || k >= l->end) continue;
      bool first = k == l->start || (isSprite && k == 0);
      framecommandt c = toCommand(*l, l->at((float)k), first);
      auto it = last.find(l);
      // The main timeline skips placements equal to the last one emitted; sprites re-place every
      // frame.
      if (!first && !isSprite && it != last.end() && same(it->second, c)) continue;
      frames[k].push_back(c);
      last[l] = c;
    }
  }
  return frames;
}

float clamp01(float x) { return std::clamp(x, 0.0f, 1.0f); }

// When f1 <= f0 the ramp becomes a step at f1.
float ramp(float f, float f0, float f1) { return f1 > f0 ? clamp01((f - f0) / (f1 - f0)) : (f >= f1 ? 1.0f : 0.0f); }

float easeInOut(float t) {
  t = clamp01(t);
  return t * t * (3 - 2 * t);
}

float easeOut(float t) {
  t = clamp01(t);
  // Quadratic ease-out: t = 0.5 gives 0.75.
  return 1 - (1 - t) * (1 - t);
}

float lerp(float a, float b, float t) { return a + (b - a) * t; }

float pulse(float f, float period, float decay, float phase) {
  float u = std::fmod(f - phase, period);
  // fmod keeps the sign of f - phase, so adding period wraps negatives; period 12.5, decay 5 and f
  // = 15 give u = 2.5 and exp(-0.5), about 0.61.
  if (u < 0) u += period;
  return std::exp(-u / decay);
}

}  // namespace showart
