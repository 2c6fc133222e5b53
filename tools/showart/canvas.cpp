// Painting operations of the art generator (see canvas.h).
#include "canvas.h"

#include <algorithm>
#include <cmath>

namespace showart {

// Stores the colour premultiplied by its alpha, so callers pass straight colour: rgb(1, 0.5, 0,
// 0.8) gives {0.8, 0.4, 0, 0.8}.
colort rgb(float r, float g, float b, float a) { return {r * a, g * a, b * a, a}; }

colort mix(const colort& a, const colort& b, float t) {
  return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t,
          a.a + (b.a - a.a) * t};
}

// Mixes the lattice point and the seed into 32 bits with multiplies and xor-shifts; the same
// inputs always give the same value.
static uint32_t hash2(int x, int y, uint32_t seed) {
  uint32_t h = (uint32_t)x * 0x8da6b343u ^ (uint32_t)y * 0xd8163841u ^ seed * 0xcb1ab31fu;
  h ^= h >> 13;
  h *= 0x5bd1e995u;
  h ^= h >> 15;
  return h;
}

static float lattice(int x, int y, uint32_t seed, int period) {
  if (period > 0) {
    // Wraps the coordinate into 0..period-1, negatives included: x = -1 with period 4 gives (-1 +
    // 4) % 4 = 3, so the noise tiles.
    x = ((x % period) + period) % period;
    y = ((y % period) + period) % period;
  }
  // Keeps the top 24 bits and scales them by 2^-24, giving a value in [0, 1).
  return (hash2(x, y, seed) >> 8) * (1.0f / 16777216.0f);
}

float art_noise(float x, float y, uint32_t seed, int period) {
  int x0 = (int)std::floor(x), y0 = (int)std::floor(y);
  float fx = x - x0, fy = y - y0;
  // Smoothstep weights make the surface flat at every lattice point, so cells join without visible
  // creases.
  fx = fx * fx * (3 - 2 * fx);
  fy = fy * fy * (3 - 2 * fy);
  float a = lattice(x0, y0, seed, period), b = lattice(x0 + 1, y0, seed, period);
  float c = lattice(x0, y0 + 1, seed, period), d = lattice(x0 + 1, y0 + 1, seed, period);
  // Bilinear blend of the four corner values: along x on both rows, then between the rows along y.
  return (a + (b - a) * fx) + ((c + (d - c) * fx) - (a + (b - a) * fx)) * fy;
}

float art_fbm(float x, float y, uint32_t seed, int octaves, int period) {
  float sum = 0, amp = 0.5f, norm = 0;
  for (int o = 0; o < octaves; o++) {
    // Each octave gets its own seed offset, doubles the frequency and the period (so tiling holds
    // on every octave) and halves the weight; dividing by the weight sum keeps the result in the
    // noise's range.
    sum += amp * art_noise(x, y, seed + (uint32_t)o * 101u, period);
    norm += amp;
    x *= 2;
    y *= 2;
    if (period > 0) period *= 2;
    amp *= 0.5f;
  }
  return sum / norm;
}

void art_fill(canvast& c, const colort& col) {
  for (size_t i = 0; i < c.px.size(); i += 4) {
    c.px[i] = col.r;
    c.px[i + 1] = col.g;
    c.px[i + 2] = col.b;
    c.px[i + 3] = col.a;
  }
}

// Rows run from t = 0 at the top to t = 1 at the bottom (a one-row canvas uses 0); stops must be
// non-empty and in rising order.
void art_gradientV(canvast& c, const std::vector<std::pair<float, colort>>& stops) {
  for (int y = 0; y < c.height; y++) {
    float t = c.height > 1 ? (float)y / (c.height - 1) : 0.0f;
    colort col = stops.front().second;
    for (size_t i = 1; i < stops.size(); i++) {
      // The first stop at or past t is mixed with the one before it; t past every stop keeps the
      // last colour, and t before the first position clamps u to 0, giving the first colour.
      if (t <= stops[i].first) {
        float span = stops[i].first - stops[i - 1].first;
        float u = span > 0 ? (t - stops[i - 1].first) / span : 0.0f;
        col = mix(stops[i - 1].second, stops[i].second, std::clamp(u, 0.0f, 1.0f));
        break;
      }
      col = stops[i].second;
    }
    for (int x = 0; x < c.width; x++) {
      float* p = c.at(x, y);
      p[0] = col.r, p[1] = col.g, p[2] = col.b, p[3] = col.a;
    }
  }
}

void art_addPixel(canvast& c, int x, int y, const colort& col, float w) {
  if (x < 0 || y < 0 || x >= c.width || y >= c.height) return;
  float* p = c.at(x, y);
  // Adds without clamping, so light can push channels above 1 or above alpha until art_clamp runs.
  p[0] += col.r * w, p[1] += col.g * w, p[2] += col.b * w, p[3] += col.a * w;
}

void art_glow(canvast& c, float cx, float cy, float radius, const colort& col, float exponent) {
  // Visits only the glow's bounding box, clipped to the canvas.
  int x0 = std::max(0, (int)(cx - radius)), x1 = std::min(c.width - 1, (int)(cx + radius) + 1);
  int y0 = std::max(0, (int)(cy - radius)), y1 = std::min(c.height - 1, (int)(cy + radius) + 1);
  for (int y = y0; y <= y1; y++)
    for (int x = x0; x <= x1; x++) {
      float dx = x + 0.5f - cx, dy = y + 0.5f - cy;
      float d = std::sqrt(dx * dx + dy * dy) / radius;
      if (d >= 1.0f) continue;
      // Weight (1 - d)^exponent: halfway out with exponent 2 gives 0.25.
      art_addPixel(c, x, y, col, std::pow(1.0f - d, exponent));
    }
}

void art_stars(canvast& c, uint32_t seed, int count, float brightness, const colort& tint) {
  rngt r(seed);
  for (int i = 0; i < count; i++) {
    float x = r.range(0, (float)c.width), y = r.range(0, (float)c.height);
    float b = r.unit();
    b = brightness * b * b * b;  // many faint stars, few bright ones
    colort col = mix(tint, rgb(1, 1, 1), r.unit());
    // Only stars above 35% of the top brightness get a halo, whose radius and strength grow with
    // b.
    if (b > 0.35f * brightness)
      art_glow(c, x, y, 2.0f + 5.0f * b, {col.r * b, col.g * b, col.b * b, col.a * b}, 2.5f);
    art_addPixel(c, (int)x, (int)y, col, 0.3f + b);
  }
}

void art_over(canvast& dst, const canvast& src, int ox, int oy) {
  for (int y = 0; y < src.height; y++)
    for (int x = 0; x < src.width; x++) {
      int dx = x + ox, dy = y + oy;
      if (dx < 0 || dy < 0 || dx >= dst.width || dy >= dst.height) continue;
      const float* s = src.at(x, y);
      float* d = dst.at(dx, dy);
      // Premultiplied over: the source covers the destination by its alpha; pixels shifted off the
      // destination are skipped.
      float k = 1.0f - s[3];
      for (int i = 0; i < 4; i++) d[i] = s[i] + d[i] * k;
    }
}

void art_blur(canvast& c, int r, int passes) {
  if (r <= 0) return;
  std::vector<float> tmp(c.px.size());
  for (int pass = 0; pass < passes; pass++) {
    for (int dir = 0; dir < 2; dir++) {
      // Separable pass: rows (dir 0) then columns (dir 1), each written into tmp and swapped in,
      // so the second direction reads the first's result.
      int n = dir == 0 ? c.width : c.height, lines = dir == 0 ? c.height : c.width;
      for (int l = 0; l < lines; l++)
        for (int ch = 0; ch < 4; ch++) {
          auto idx = [&](int i) {
            // Indices past an edge repeat the edge pixel.
            i = std::clamp(i, 0, n - 1);
            return dir == 0 ? ((size_t)l * c.width + i) * 4 + ch : ((size_t)i * c.width + l) * 4 + ch;
          };
          float sum = 0;
          for (int i = -r; i <= r; i++) sum += c.px[idx(i)];
          for (int i = 0; i < n; i++) {
            tmp[idx(i)] = sum / (2 * r + 1);
            // Slides the window: adds the pixel entering on the right and drops the one leaving on
            // the left.
            sum += c.px[idx(i + r + 1)] - c.px[idx(i - r)];
          }
        }
      c.px.swap(tmp);
    }
  }
}

void art_clamp(canvast& c) {
  for (size_t i = 0; i < c.px.size(); i += 4) {
    // Alpha is clamped first, then colour to alpha, restoring the premultiplied rule after
    // additive light.
    float a = std::clamp(c.px[i + 3], 0.0f, 1.0f);
    c.px[i + 3] = a;
    for (int k = 0; k < 3; k++) c.px[i + k] = std::clamp(c.px[i + k], 0.0f, a);
  }
}

}  // namespace showart
