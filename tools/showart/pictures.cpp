// The pictures of VELSPIRE: a night sea with a spire, the glowing spark that climbs it, the
// rings and lattices of the ascent, and the dawn of the ignition (see pictures.h).
#include "pictures.h"

#include <algorithm>
#include <cmath>

#include "text.h"

namespace showart {

namespace {

const float PI = 3.14159265358979f;

// Hermite smoothstep used as a soft threshold: 0 at or below e0, 1 at or above e1, with a flat
// slope at both ends. For example, smooth(0.55, 0.95, 0.75) gives t = 0.5 and returns 0.5 * 0.5 *
// 2 = 0.5.
float smooth(float e0, float e1, float x) {
  float t = std::clamp((x - e0) / (e1 - e0), 0.0f, 1.0f);
  return t * t * (3 - 2 * t);
}

// Adds light to the three colour channels only and leaves alpha alone, so sums may pass 1; every
// painter that uses it calls art_clamp at the end.
void addRGB(float* p, float r, float g, float b) {
  p[0] += r, p[1] += g, p[2] += b;
}

// Finds the largest pixel size (from `size` down) at which `text` fits `maxWidth`.
bool fitText(const std::string& font, const std::string& text, int size, int tracking, int margin,
             int maxWidth, int maxHeight, maskt* m, std::string* error) {
  // Each smaller size re-renders the whole mask with the same tracking and margin, and the first
  // size within both bounds stays in *m. Sizes below 6 are never tried, so text too wide even at 6
  // fails with an error naming it. A failed render returns false at once, keeping text_render's
  // own error.
  for (; size >= 6; size--) {
    if (!text_render(font, text, size, tracking, margin, m, error)) return false;
    if (m->width <= maxWidth && m->height <= maxHeight) return true;
  }
  *error = "text does not fit: " + text;
  return false;
}

// A text picture: the words with a coloured halo of blurred ink behind them.
bool paintLabel(canvast& c, const std::string& font, const std::string& text, int size,
                int tracking, const colort& top, const colort& bottom, const colort& halo,
                int haloRadius, std::string* error) {
  maskt m;
  // The mask is padded so the halo, blurred from the same mask, has room beyond the glyphs. The
  // padding counts towards the fit: a halo radius of 7 gives a margin of 16 pixels on the mask.
  int margin = haloRadius * 2 + 2;
  if (!fitText(font, text, size, tracking, margin, c.width, c.height, &m, error)) return false;
  // The halo is drawn on its own canvas so it can be blurred without touching the text. It is then
  // composited under the sharp words, which are painted last.
  canvast glow(c.width, c.height);
  text_paint(glow, m, c.width / 2.0f, c.height / 2.0f, halo, halo);
  art_blur(glow, haloRadius, 3);
  // Every float of the blurred halo, alpha included, is boosted by 1.6 and capped at 1, so the
  // glow stays dense near the glyphs after blurring.
  for (float& v : glow.px) v = std::min(1.0f, v * 1.6f);
  art_over(c, glow, 0, 0);
  text_paint(c, m, c.width / 2.0f, c.height / 2.0f, top, bottom);
  return true;
}

// ---- scene 1: the dark sea ----------------------------------------------------------------

bool paintSky(canvast& c, const std::string&, std::string*) {
  // Gradient stops are fractions of the height: near black at the top, warming to violet at the
  // bottom edge, where the sea meets the sky.
  art_gradientV(c, {{0.0f, rgb(0.005f, 0.008f, 0.03f)},
                    {0.45f, rgb(0.02f, 0.03f, 0.10f)},
                    {0.78f, rgb(0.09f, 0.05f, 0.19f)},
                    {1.0f, rgb(0.24f, 0.10f, 0.26f)}});
  for (int y = 0; y < c.height; y++)
    for (int x = 0; x < c.width; x++) {
      // Noise is sampled on a 128-pixel scale, and u is sheared by 0.3 * v so the cloud streaks
      // lean diagonally.
      float u = x / 128.0f, v = y / 128.0f;
      float n = art_fbm(u + 0.3f * v, v * 1.4f, 11, 5);
      // Gaussian in the vertical distance from the line y = 0.55x + 60, 140 pixels wide. At x = 0,
      // y = 60 the band is 1, and it falls to about 0.37 at 140 pixels off that line.
      float band = std::exp(-std::pow((y - 0.55f * x - 60.0f) / 140.0f, 2.0f));  // a diagonal veil
      // Only noise above 0.35 shows; it is scaled and squared so the veil has soft edges. For n =
      // 0.6 on the band, (0.25 * 1.6)^2 = 0.16, and away from the band that drops to 35 percent.
      float k = std::pow(std::max(0.0f, n - 0.35f) * 1.6f, 2.0f) * (0.35f + 0.65f * band);
      float t = (float)y / c.height;
      // The tint moves from blue-green at the top towards magenta lower down, as t rises from 0 to
      // 1.
      addRGB(c.at(x, y), k * (0.10f + 0.25f * t), k * (0.22f - 0.1f * t), k * 0.38f);
    }
  // Stars go on a separate canvas so each row can be faded before they are added to the sky.
  canvast stars(c.width, c.height);
  art_stars(stars, 0x51a7u, 900, 1.0f, rgb(0.7f, 0.8f, 1.0f));
  for (int y = 0; y < c.height; y++) {
    // The fade is 1 above 55 percent of the height and 0 below 95 percent, easing between the two.
    float fade = 1.0f - smooth(0.55f, 0.95f, (float)y / c.height);  // fewer near the horizon
    for (int x = 0; x < c.width; x++)
      for (int ch = 0; ch < 3; ch++) c.at(x, y)[ch] += stars.at(x, y)[ch] * fade;
  }
  // The veil and the stars were added on top of the gradient, so values can exceed 1 until they
  // are clamped here.
  art_clamp(c);
  return true;
}

bool paintSea(canvast& c, const std::string&, std::string*) {
  // The top row is the horizon, so it starts at the sky's violet and darkens to near black at the
  // front edge.
  art_gradientV(c, {{0.0f, rgb(0.13f, 0.07f, 0.20f)},
                    {0.25f, rgb(0.05f, 0.04f, 0.13f)},
                    {1.0f, rgb(0.0f, 0.01f, 0.035f)}});
  for (int y = 0; y < c.height; y++) {
    float depth = (float)y / c.height;  // 0 at the horizon, 1 at the front
    for (int x = 0; x < c.width; x++) {
      // Wave crests: noise stretched along x, finer near the horizon.
      float w = art_fbm(x / (18.0f + 50.0f * depth), y / (1.5f + 5.0f * depth), 23, 4);
      // Only noise above 0.55 makes a crest. For w = 0.8 the crest is (0.25 * 2.2)^1.5, about
      // 0.41.
      float crest = std::pow(std::max(0.0f, w - 0.55f) * 2.2f, 1.5f);
      addRGB(c.at(x, y), crest * 0.16f, crest * 0.20f, crest * 0.36f);
      // The spire's light on the water: a column of warm glints under the centre.
      float dx = (x - c.width / 2.0f) / (6.0f + 60.0f * depth);
      float column = std::exp(-dx * dx);
      // Fine noise above 0.45 gives sparse sparkles. Multiplied by the column, they fade to
      // nothing away from the centre line.
      float glint = std::pow(std::max(0.0f, art_noise(x / 3.0f, y / 1.2f, 31) - 0.45f) * 1.8f, 2.0f);
      addRGB(c.at(x, y), column * glint * 0.9f, column * glint * 0.65f, column * glint * 0.35f);
    }
  }
  art_clamp(c);
  return true;
}

// The spire's outline: half-width in pixels at row y (0 = the tip).
float spireHalfWidth(float y, float h) {
  // Worked on the 512-pixel spire: the needle widens from 0.6 to 3.6 px by row 61; the crown
  // swells to 12.6 around s = 0.135–0.14 and shrinks back; the shaft runs from 5 to 15 px at row
  // 440; the foot flares quadratically to 55 px at the bottom, within the 64-px half of the
  // 128-wide canvas.
  float s = y / h;
  if (s < 0.12f) return 0.6f + 3.0f * s / 0.12f;                    // the needle
  if (s < 0.15f) return 3.6f + 9.0f * smooth(0.12f, 0.135f, s)      // the crown
                        - 9.0f * smooth(0.14f, 0.15f, s);
  if (s < 0.86f) return 5.0f + 10.0f * (s - 0.15f) / 0.71f;         // the shaft
  float b = (s - 0.86f) / 0.14f;                                    // the flared foot
  return 15.0f + 40.0f * b * b;
}

bool paintSpire(canvast& c, const std::string&, std::string*) {
  float cx = c.width / 2.0f;
  for (int y = 0; y < c.height; y++) {
    float hw = spireHalfWidth(y + 0.5f, (float)c.height);
    for (int x = 0; x < c.width; x++) {
      float dx = x + 0.5f - cx;
      // Edge antialiasing: a pixel whose centre lies exactly on the outline gets 0.5, one a pixel
      // inside gets 1, and pixels outside get 0 and are left transparent.
      float cover = std::clamp(hw - std::fabs(dx) + 0.5f, 0.0f, 1.0f);
      if (cover <= 0) continue;
      // side is the position across the spire, from -1 at the left edge to 1 at the right. Shading
      // rises from 0.18 on the left to 0.48 on the right.
      float side = std::clamp(dx / std::max(hw, 1.0f), -1.0f, 1.0f);  // -1 left edge, 1 right
      float shade = 0.18f + 0.30f * (0.5f + 0.5f * side);
      // The cosine across x adds thin vertical ribs, which dim the surface by up to 15 percent.
      float rib = 0.85f + 0.15f * std::cos(dx * 1.4f);
      // The sixth power keeps the rim light to the outer right part. For example, side = 0.9 gives
      // about 0.53 * 0.6 = 0.32.
      float rim = std::pow(std::max(0.0f, side), 6.0f) * 0.6f;          // moonlit right rim
      float r = (shade * 0.55f) * rib + rim * 0.5f;
      float g = (shade * 0.62f) * rib + rim * 0.7f;
      float b = (shade * 0.85f) * rib + rim * 1.0f;
      // Windows: warm dots climbing the shaft in a spiral.
      float s = (y + 0.5f) / c.height;
      if (s > 0.17f && s < 0.9f) {
        // Windows sit in rows 6 to 9 of every 14-pixel band. Each band's sideways offset follows a
        // sine scaled by the local half-width, which gives the spiral, and wx < 1.6 makes each
        // window about three pixels wide.
        float row = std::fmod(y, 14.0f);
        float phase = std::sin(y / 14.0f * 1.3f) * hw * 0.6f;
        float wx = std::fabs(dx - phase);
        if (row > 5 && row < 10 && wx < 1.6f) {
          // Brightness varies per band, since the noise is sampled at the band position. A lit
          // window replaces the hull colour instead of adding to it.
          float lit = 0.6f + 0.4f * art_noise(y / 14.0f, 3.0f, 41);
          r = 1.0f * lit, g = 0.75f * lit, b = 0.35f * lit;
        }
      }
      // The crown holds the spark: lit from inside.
      if (s > 0.12f && s < 0.15f) r += 0.3f, g += 0.35f, b += 0.45f;
      float* p = c.at(x, y);
      // Colour is multiplied by coverage, so the stored pixels are premultiplied, which is how
      // pngio writes them.
      p[0] = std::min(1.0f, r) * cover;
      p[1] = std::min(1.0f, g) * cover;
      p[2] = std::min(1.0f, b) * cover;
      p[3] = cover;
    }
  }
  art_clamp(c);
  return true;
}

bool paintStars(canvast& c, const std::string&, std::string*) {
  // Fixed seed: the same 140 stars land in the same places on every run. Positions are drawn 8
  // pixels away from each edge, so glows and rays have room.
  rngt r(0x7a11u);
  for (int i = 0; i < 140; i++) {
    float x = r.range(8, c.width - 8.0f), y = r.range(8, c.height - 8.0f);
    // The product of two unit draws favours dim stars. The brightness b then scales both the
    // colour and the alpha of the glow, keeping it premultiplied.
    float b = 0.3f + 0.7f * r.unit() * r.unit();
    colort col = mix(rgb(0.6f, 0.75f, 1.0f), rgb(1.0f, 0.9f, 0.75f), r.unit());
    art_glow(c, x, y, 2.5f + 4.0f * b, {col.r * b, col.g * b, col.b * b, b}, 2.0f);
    // Each ray arm spans 15 pixels, with weight falling linearly from b/2 at the centre to b/16 at
    // ±7. The centre pixel is hit by both arms.
    if (b > 0.75f)  // the brightest get a cross of rays
      for (int k = -7; k <= 7; k++) {
        float w = b * 0.5f * (1.0f - std::fabs((float)k) / 8.0f);
        art_addPixel(c, (int)x + k, (int)y, col, w);
        art_addPixel(c, (int)x, (int)y + k, col, w);
      }
  }
  art_clamp(c);
  return true;
}

bool paintOrb(canvast& c, const std::string&, std::string*) {
  // The orb fills the whole canvas: d is the distance from the centre in units of half the width.
  float cx = c.width / 2.0f, cy = c.height / 2.0f, R = c.width / 2.0f;
  for (int y = 0; y < c.height; y++)
    for (int x = 0; x < c.width; x++) {
      float d = std::hypot(x + 0.5f - cx, y + 0.5f - cy) / R;
      // The halo is faded out between 0.8 and 1 of the radius, so the corners stay empty.
      float edge = 1.0f - smooth(0.8f, 1.0f, d);
      // A tight white core: exp(-60 d²) is about 0.55 at d = 0.1 and near 0 by d = 0.3.
      float core = std::exp(-d * d * 60.0f);
      float halo = std::exp(-d * 4.5f) * edge;
      float* p = c.at(x, y);
      p[0] = core + halo * 0.35f;
      p[1] = core + halo * 0.75f;
      p[2] = core + halo * 1.0f;
      // At the centre the core and halo sum past 1 (blue reaches 2). Alpha is capped here, and the
      // colour is capped by art_clamp.
      p[3] = std::min(1.0f, core + halo);
    }
  art_clamp(c);
  return true;
}

// ---- titles -------------------------------------------------------------------------------

bool paintTitle(canvast& c, const std::string& fonts, std::string* error) {
  // On the 512×128 title canvas, fitText starts at 84 px and shrinks until the word fits with the
  // 16-pixel halo margin.
  return paintLabel(c, fonts + "/DejaVuSans-Bold.ttf", "VELSPIRE", 84, 10,
                    rgb(1.0f, 0.97f, 0.88f), rgb(0.98f, 0.62f, 0.26f), rgb(0.25f, 0.6f, 1.0f, 0.8f), 7,
                    error);
}

// Shared by the three chapter captions: the same font, colours and halo radius 3, starting from 34
// px.
bool caption(canvast& c, const std::string& fonts, const char* text, std::string* error) {
  return paintLabel(c, fonts + "/DejaVuSans.ttf", text, 34, 5, rgb(0.92f, 0.95f, 1.0f),
                    rgb(0.7f, 0.8f, 1.0f), rgb(0.3f, 0.45f, 1.0f, 0.5f), 3, error);
}
bool paintCaption1(canvast& c, const std::string& f, std::string* e) { return caption(c, f, "I  \u00b7  THE DARK SEA", e); }
bool paintCaption2(canvast& c, const std::string& f, std::string* e) { return caption(c, f, "II  \u00b7  THE ASCENT", e); }
bool paintCaption3(canvast& c, const std::string& f, std::string* e) { return caption(c, f, "III  \u00b7  IGNITION", e); }

bool paintCredits(canvast& c, const std::string& fonts, std::string* error) {
  // Each credit line has its own text, font, starting size and vertical centre as a fraction of
  // the height.
  struct linet {
    const char* text;
    const char* font;
    int size;
    float y;
  } lines[] = {
      {"pictures \u00b7 motion \u00b7 music", "/DejaVuSans.ttf", 30, 0.22f},
      {"all made by the build, from code", "/DejaVuSans-ExtraLight.ttf", 26, 0.50f},
      {"Zorvan demo system v0.98", "/DejaVuSans-Bold.ttf", 24, 0.80f},
  };
  for (const linet& l : lines) {
    maskt m;
    // Each line may take the full width minus 16 pixels and a third of the height, and it shrinks
    // independently of the others.
    if (!fitText(fonts + l.font, l.text, l.size, 3, 4, c.width - 16, c.height / 3, &m, error)) return false;
    canvast glow(c.width, c.height);
    // Each line's glow is blurred and composited over whatever earlier lines have already painted,
    // and then the line's own text goes on top.
    text_paint(glow, m, c.width / 2.0f, c.height * l.y, rgb(0.3f, 0.5f, 1.0f, 0.6f), rgb(0.3f, 0.5f, 1.0f, 0.6f));
    art_blur(glow, 3, 3);
    art_over(c, glow, 0, 0);
    text_paint(c, m, c.width / 2.0f, c.height * l.y, rgb(1.0f, 0.96f, 0.9f), rgb(0.95f, 0.75f, 0.5f));
  }
  return true;
}

// ---- scene 2: the ascent ------------------------------------------------------------------

bool paintRings(canvast& c, const std::string&, std::string*) {
  // R is 2 pixels inside half the width, and pixels at or beyond R stay untouched.
  float cx = c.width / 2.0f, cy = c.height / 2.0f, R = c.width / 2.0f - 2.0f;
  for (int y = 0; y < c.height; y++)
    for (int x = 0; x < c.width; x++) {
      float dx = x + 0.5f - cx, dy = y + 0.5f - cy;
      float r = std::hypot(dx, dy) / R;
      if (r >= 1.0f) continue;
      float a = std::atan2(dy, dx);
      float v = 0;
      // Each ring is listed as radius (fraction of R), thickness and dash count. Where cos(a * n)
      // > -0.2 the ring is fully lit; elsewhere it drops to 0.15, which gives n dashes around the
      // circle.
      float rings[4][3] = {{0.96f, 0.012f, 24}, {0.80f, 0.02f, 12}, {0.62f, 0.01f, 36}, {0.44f, 0.025f, 6}};
      for (auto& ring : rings) {
        float d = std::fabs(r - ring[0]) / ring[1];
        float dash = std::cos(a * ring[2]) > -0.2f ? 1.0f : 0.15f;
        v += std::exp(-d * d) * dash;
      }
      // An extra toothed band at radius 0.9 with 48 teeth, at half strength.
      v += 0.5f * std::exp(-std::pow((r - 0.9f) / 0.06f, 2.0f)) * (0.5f + 0.5f * std::cos(a * 48));
      float* p = c.at(x, y);
      // Warmth oscillates with radius, so the rings alternate between reddish and cyan tones.
      float warm = 0.5f + 0.5f * std::sin(r * 9.0f);
      float rim = 1 - smooth(0.97f, 1.0f, r);  // black at the edge: the clamped border shows nothing
      p[0] = v * (0.25f + 0.75f * warm) * rim;
      p[1] = v * (0.55f + 0.2f * (1 - warm)) * rim;
      p[2] = v * rim;
    }
  for (size_t i = 3; i < c.px.size(); i += 4) c.px[i] = 1.0f;  // opaque black ground: drawn as light
  art_clamp(c);
  return true;
}

bool paintGrid(canvast& c, const std::string&, std::string*) {
  art_gradientV(c, {{0.0f, rgb(0.03f, 0.01f, 0.08f)}, {1.0f, rgb(0.06f, 0.02f, 0.12f)}});
  const float cell = 32.0f;  // the lattice repeats every 32 pixels, 8 cells across
  for (int y = 0; y < c.height; y++)
    for (int x = 0; x < c.width; x++) {
      // u and v are offsets from the centre of the current 32-pixel cell, each within -16 to 16.
      float u = std::fmod(x + 0.5f, cell) - cell / 2, v = std::fmod(y + 0.5f, cell) - cell / 2;
      float diamond = std::fabs(std::fabs(u) + std::fabs(v) - cell / 2);  // distance to the lines
      float line = std::exp(-diamond * diamond / 1.2f);
      // A bright dot sits at each cell centre, with a thin ring of radius 7 around it.
      float node = std::exp(-(u * u + v * v) / 6.0f);
      float ring = std::exp(-std::pow(std::hypot(u, v) - 7.0f, 2.0f) / 1.5f);
      // The floor of the cell index makes the hue constant across a cell; it only changes the
      // ring's green.
      float cellHue = art_noise(std::floor((x + 0.5f) / cell) * 1.7f, std::floor((y + 0.5f) / cell) * 1.3f, 53);
      float* p = c.at(x, y);
      addRGB(p, line * 0.55f, line * 0.2f, line * 0.75f);
      addRGB(p, node * 0.9f, node * 0.8f, node * 1.0f);
      // All three layers are added onto the gradient and clamped at the end.
      addRGB(p, ring * 0.1f, ring * 0.4f * cellHue, ring * 0.6f);
    }
  art_clamp(c);
  return true;
}

bool paintNebula(canvast& c, const std::string&, std::string*) {
  for (int y = 0; y < c.height; y++)
    for (int x = 0; x < c.width; x++) {
      // There are two noise layers: a coarse one on a 64-pixel scale and a finer one on a 32-pixel
      // scale, offset by 5 cells.
      float n1 = art_fbm(x / 64.0f, y / 64.0f, 71, 5, 4);
      float n2 = art_fbm(x / 32.0f + 5, y / 32.0f, 73, 4, 8);
      // The power of 2.2 darkens the coarse cloud's low values. The fine layer only shows above
      // 0.3.
      float k1 = std::pow(n1, 2.2f), k2 = std::pow(std::max(0.0f, n2 - 0.3f) * 1.4f, 2.0f);
      float* p = c.at(x, y);
      p[0] = 0.02f + k1 * 0.45f + k2 * 0.10f;
      p[1] = 0.01f + k1 * 0.10f + k2 * 0.30f;
      p[2] = 0.05f + k1 * 0.55f + k2 * 0.45f;
      p[3] = 1.0f;
    }
  art_stars(c, 0x3e11u, 260, 0.8f, rgb(0.8f, 0.8f, 1.0f));
  // Alpha is set back to 1 after the stars are drawn, whatever art_stars wrote into it.
  for (size_t i = 3; i < c.px.size(); i += 4) c.px[i] = 1.0f;
  art_clamp(c);
  return true;
}

bool paintCrystal(canvast& c, const std::string&, std::string*) {
  // An elongated hexagonal shard: a pointed top and bottom, three visible facets.
  float cx = c.width / 2.0f, H = (float)c.height, W = c.width / 2.0f - 3.0f;
  for (int y = 0; y < c.height; y++)
    for (int x = 0; x < c.width; x++) {
      float s = (y + 0.5f) / H;
      // The half-width tapers linearly over the top and bottom 22 percent to points and is W in
      // between. For example, s = 0.11 gives W / 2.
      float hw = W * std::min({1.0f, s / 0.22f, (1 - s) / 0.22f});
      float dx = x + 0.5f - cx;
      float cover = std::clamp(hw - std::fabs(dx) + 0.5f, 0.0f, 1.0f);
      if (cover <= 0) continue;
      float f = dx / std::max(hw, 1.0f);
      // Facet boundaries lie at ±0.35 of the local half-width. The left facet is medium, the
      // centre is bright and the right is dark.
      int facet = f < -0.35f ? 0 : f < 0.35f ? 1 : 2;
      float shade[3] = {0.45f, 0.8f, 0.3f};
      float k = shade[facet] * (0.8f + 0.2f * std::sin(s * 9.0f));
      // A bright line, 0.05 wide in f, marks each facet boundary.
      float edge = std::exp(-std::pow((std::fabs(f) - 0.35f) / 0.05f, 2.0f)) * 0.6f;
      float* p = c.at(x, y);
      p[0] = (k * 0.55f + edge) * cover;
      p[1] = (k * 0.85f + edge) * cover;
      p[2] = (k * 1.0f + edge) * cover;
      // Alpha is 0.9 of coverage, so the shard is slightly see-through.
      p[3] = cover * 0.9f;
    }
  art_clamp(c);
  return true;
}

// ---- scene 3: ignition --------------------------------------------------------------------

bool paintBeam(canvast& c, const std::string&, std::string*) {
  float cx = c.width / 2.0f;
  for (int y = 0; y < c.height; y++)
    for (int x = 0; x < c.width; x++) {
      // The beam is 24 pixels wide at the far end (top) and narrows to 4 at the source row.
      float s = (y + 0.5f) / c.height;                 // 0 far end, 1 source
      float width = 4.0f + 20.0f * (1.0f - s);
      float dx = (x + 0.5f - cx) / width;
      // The strength fades in over the first 70 percent of the height from the far end and is cut
      // off over the last 4 percent at the source.
      float k = std::exp(-dx * dx) * smooth(0.0f, 0.7f, s) * (1.0f - smooth(0.96f, 1.0f, s));
      // A linear falloff to zero at both sides guarantees the outer columns are empty. For
      // example, on the 64-wide beam, x = 16 keeps half its strength.
      k *= std::max(0.0f, 1.0f - std::fabs(x + 0.5f - cx) / cx);
      float* p = c.at(x, y);
      p[0] = k, p[1] = k * 0.88f, p[2] = k * 0.7f, p[3] = k;
    }
  art_clamp(c);
  return true;
}

bool paintDawn(canvast& c, const std::string&, std::string*) {
  art_gradientV(c, {{0.0f, rgb(0.03f, 0.05f, 0.18f)},
                    {0.35f, rgb(0.20f, 0.12f, 0.35f)},
                    {0.58f, rgb(0.75f, 0.30f, 0.35f)},
                    {0.70f, rgb(1.0f, 0.62f, 0.28f)},
                    {1.0f, rgb(1.0f, 0.85f, 0.55f)}});
  for (int y = 0; y < c.height; y++)
    for (int x = 0; x < c.width; x++) {
      float t = (float)y / c.height;
      // The noise scale is 96 pixels along x but 14 along y, which flattens it into long
      // horizontal banks.
      float n = art_fbm(x / 96.0f, y / 14.0f, 91, 5);   // long flat cloud banks
      // Cloud density is taken from noise between 0.5 and 0.75. It is only 30 percent near the top
      // and reaches full strength below 60 percent of the height.
      float cloud = smooth(0.5f, 0.75f, n) * (0.3f + 0.7f * smooth(0.2f, 0.6f, t));
      float lit = smooth(0.3f, 0.7f, t);                 // lit from below by the sun
      float* p = c.at(x, y);
      float r = 0.25f + 0.75f * lit, g = 0.12f + 0.45f * lit, b = 0.25f + 0.1f * lit;
      // Clouds first darken the sky behind them by up to 70 percent, then add their own colour,
      // which turns from violet to orange as lit grows.
      for (int ch = 0; ch < 3; ch++) p[ch] = p[ch] * (1 - cloud * 0.7f);
      addRGB(p, r * cloud * 0.8f, g * cloud * 0.8f, b * cloud * 0.8f);
    }
  art_stars(c, 0xd4u, 120, 0.6f, rgb(0.8f, 0.85f, 1.0f));  // the last stars of the night
  // Alpha is forced back to opaque after the stars are drawn.
  for (size_t i = 3; i < c.px.size(); i += 4) c.px[i] = 1.0f;
  art_clamp(c);
  return true;
}

bool paintSun(canvast& c, const std::string&, std::string*) {
  float cx = c.width / 2.0f, cy = c.height / 2.0f, R = c.width / 2.0f;
  for (int y = 0; y < c.height; y++)
    for (int x = 0; x < c.width; x++) {
      float dx = x + 0.5f - cx, dy = y + 0.5f - cy;
      float d = std::hypot(dx, dy) / R;
      // A sharp disc about a quarter of the half-width in radius, with a 0.03-wide soft edge.
      float disc = 1.0f - smooth(0.24f, 0.27f, d);
      float corona = std::exp(-d * 5.0f) * (1.0f - smooth(0.75f, 1.0f, d));
      // cos(8a) has eight positive lobes around the centre, and the eighth power narrows them into
      // eight spokes that fade out by the edge.
      float rays = std::pow(std::max(0.0f, std::cos(std::atan2(dy, dx) * 8.0f)), 8.0f) *
                   std::exp(-d * 3.0f) * (1.0f - smooth(0.7f, 1.0f, d)) * 0.5f;
      float* p = c.at(x, y);
      p[0] = disc + (corona + rays) * 1.0f;
      p[1] = disc * 0.95f + (corona + rays) * 0.6f;
      p[2] = disc * 0.8f + (corona + rays) * 0.25f;
      // The picture is stored as RGB, so everything outside the glow is opaque black.
      p[3] = 1.0f;
    }
  art_clamp(c);
  return true;
}

bool paintFlare(canvast& c, const std::string&, std::string*) {
  float cx = c.width / 2.0f, cy = c.height / 2.0f, R = c.width / 2.0f;
  for (int y = 0; y < c.height; y++)
    for (int x = 0; x < c.width; x++) {
      float dx = (x + 0.5f - cx) / R, dy = (y + 0.5f - cy) / R;
      float d = std::hypot(dx, dy);
      float fade = 1.0f - smooth(0.7f, 1.0f, d);
      // Horizontal and vertical streaks, each about 1/60 of the half-width thick, fade linearly
      // towards their ends.
      float ray = std::exp(-std::fabs(dy) * 60.0f) * (1 - std::fabs(dx)) +
                  std::exp(-std::fabs(dx) * 60.0f) * (1 - std::fabs(dy));
      // The diagonal streaks are thinner (90 instead of 60) and weaker (0.4), and they fade with
      // distance from the centre.
      float diag = (std::exp(-std::fabs(dx - dy) * 90.0f) + std::exp(-std::fabs(dx + dy) * 90.0f)) * (1 - d) * 0.4f;
      float core = std::exp(-d * d * 40.0f);
      float k = (ray + diag) * fade + core;
      float* p = c.at(x, y);
      p[0] = k, p[1] = k * 0.92f, p[2] = k * 0.8f, p[3] = std::min(1.0f, k);
    }
  art_clamp(c);
  return true;
}

bool paintWhite(canvast& c, const std::string&, std::string*) {
  art_fill(c, rgb(1, 1, 1));
  return true;
}

}  // namespace

const std::vector<picturet>& pictures_catalogue() {
  // Built once on the first call. Entries are written and listed in this order. Fields: name,
  // size, PNG kind, palette size (0 unless indexed), document storage, description and painter.
  static const std::vector<picturet> list = {
      {"sky", 512, 512, PNG_RGB, 0, "jpeg", "scene 1 night sky with a nebula veil and stars", paintSky},
      {"sea", 512, 128, PNG_RGB, 0, "rgb16", "scene 1 night sea with the spire's glints", paintSea},
      {"spire", 128, 512, PNG_RGBA, 0, "jpeg-alpha", "the spire, cut out by its alpha", paintSpire},
      {"stars", 256, 256, PNG_RGBA, 0, "argb32", "twinkling stars on transparency", paintStars},
      {"orb", 128, 128, PNG_RGBA, 0, "argb32", "the spark: a glowing orb", paintOrb},
      {"title", 512, 128, PNG_INDEXED, 128, "palette-alpha", "the title VELSPIRE", paintTitle},
      {"caption1", 512, 64, PNG_INDEXED, 64, "palette-alpha", "chapter caption of scene 1", paintCaption1},
      {"caption2", 512, 64, PNG_INDEXED, 64, "palette-alpha", "chapter caption of scene 2", paintCaption2},
      {"caption3", 512, 64, PNG_INDEXED, 64, "palette-alpha", "chapter caption of scene 3", paintCaption3},
      {"credits", 512, 256, PNG_INDEXED, 128, "palette-alpha", "closing credits", paintCredits},
      {"rings", 256, 256, PNG_INDEXED, 128, "palette", "scene 2 tunnel rings on black", paintRings},
      {"grid", 256, 256, PNG_RGB, 0, "rgb16", "scene 2 diamond lattice", paintGrid},
      {"nebula", 256, 256, PNG_RGB, 0, "jpeg", "scene 2 violet cloud", paintNebula},
      {"crystal", 64, 128, PNG_RGBA, 0, "jpeg-alpha", "scene 2 floating shard", paintCrystal},
      {"beam", 64, 256, PNG_RGBA, 0, "argb32", "scene 3 beam of light", paintBeam},
      {"dawn", 512, 512, PNG_RGB, 0, "jpeg", "scene 3 dawn sky", paintDawn},
      {"sun", 256, 256, PNG_RGB, 0, "jpeg", "scene 3 sun on black", paintSun},
      {"flare", 128, 128, PNG_RGBA, 0, "argb32", "scene 3 star flare", paintFlare},
      {"white", 16, 16, PNG_RGB, 0, "rgb16", "flash and curtain", paintWhite},
  };
  return list;
}

// A linear search by name. The returned pointer refers into the static catalogue, so it stays
// valid for the rest of the run.
const picturet* pictures_find(const std::string& name) {
  for (const picturet& p : pictures_catalogue())
    if (name == p.name) return &p;
  return nullptr;
}

}  // namespace showart
