// Picture buffer of the show's art generator: premultiplied RGBA in floats, with the few
// painting operations the procedural pictures are made of.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace showart {

struct colort {
  float r, g, b, a;
};

struct canvast {
  int width = 0;
  int height = 0;
  std::vector<float> px;  // width * height * 4, premultiplied r, g, b, a, top row first

  canvast() = default;
  canvast(int w, int h) : width(w), height(h), px((size_t)w * h * 4, 0.0f) {}
  float* at(int x, int y) { return &px[((size_t)y * width + x) * 4]; }
  const float* at(int x, int y) const { return &px[((size_t)y * width + x) * 4]; }
};

// Deterministic generator: xorshift32 from a fixed seed, so every build paints the same pixels.
struct rngt {
  uint32_t s;
  explicit rngt(uint32_t seed) : s(seed ? seed : 0x9e3779b9u) {}
  uint32_t next() {
    s ^= s << 13;
    s ^= s >> 17;
    s ^= s << 5;
    return s;
  }
  float unit() { return (next() >> 8) * (1.0f / 16777216.0f); }  // [0, 1)
  float range(float a, float b) { return a + (b - a) * unit(); }
};

colort rgb(float r, float g, float b, float a = 1.0f);
colort mix(const colort& a, const colort& b, float t);

// Smooth value noise in [0, 1] with a seed, and its fractal sum over `octaves`, tiling with
// period `period` cells on the first octave when period > 0.
float art_noise(float x, float y, uint32_t seed, int period = 0);
float art_fbm(float x, float y, uint32_t seed, int octaves, int period = 0);

void art_fill(canvast& c, const colort& col);
// Vertical gradient through colour stops at positions 0..1 (top to bottom), opaque.
void art_gradientV(canvast& c, const std::vector<std::pair<float, colort>>& stops);
// Adds light: every pixel gains col * weight (colour and alpha).
void art_addPixel(canvast& c, int x, int y, const colort& col, float weight);
// A soft round glow centred at (cx, cy): weight falls from 1 at the centre to 0 at radius,
// shaped by exponent; added (light) to the picture.
void art_glow(canvast& c, float cx, float cy, float radius, const colort& col, float exponent);
// Scattered stars: count points with random brightness, a few with a halo.
void art_stars(canvast& c, uint32_t seed, int count, float brightness, const colort& tint);
// Composite `src` (premultiplied) over `dst` at offset (ox, oy).
void art_over(canvast& dst, const canvast& src, int ox, int oy);
// Box blur, `passes` times with radius r (three passes approximate a gaussian).
void art_blur(canvast& c, int r, int passes);
// Clamp every channel to 0..1 and colour to alpha (premultiplied invariant).
void art_clamp(canvast& c);

}  // namespace showart
