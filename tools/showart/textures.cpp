// Scene textures (see textures.h): 32-bit uncompressed TGA, bottom row first, so that the
// engine's TGA reader takes them as they are.
#include "textures.h"

#include <cmath>
#include <cstdint>
#include <vector>

#include "common/file.h"
#include "pictures.h"

namespace showart {

namespace {

uint8_t byteOf(float v) { return static_cast<uint8_t>(std::lround(std::fmin(std::fmax(v, 0.0f), 1.0f) * 255.0f)); }

// `alphaAsGrey`: the picture's alpha written as an opaque grey (an opacity map); otherwise the
// colour, un-premultiplied, opaque.
bool writeTga(const std::string& path, const canvast& c, bool alphaAsGrey, std::string* error) {
  std::vector<uint8_t> out(18, 0);
  out[2] = 2;  // uncompressed true colour
  out[12] = uint8_t(c.width), out[13] = uint8_t(c.width >> 8);
  out[14] = uint8_t(c.height), out[15] = uint8_t(c.height >> 8);
  out[16] = 32;
  out[17] = 8;  // eight alpha bits, bottom-left origin
  for (int y = c.height - 1; y >= 0; --y)
    for (int x = 0; x < c.width; ++x) {
      const float* p = c.at(x, y);
      if (alphaAsGrey) {
        const uint8_t g = byteOf(p[3]);
        out.insert(out.end(), {g, g, g, 255});
      } else {
        const float a = p[3] > 1e-4f ? p[3] : 1.0f;
        out.insert(out.end(), {byteOf(p[2] / a), byteOf(p[1] / a), byteOf(p[0] / a), 255});
      }
    }
  return tools::writeFile(path, out, error);
}

bool paintCatalogue(const std::string& name, const std::string& fonts, canvast* c, std::string* error) {
  const picturet* p = pictures_find(name);
  if (!p) return *error = "no picture " + name, false;
  *c = canvast(p->width, p->height);
  return p->paint(*c, fonts, error);
}

// Weathered stone in bands: the spire's skin.
canvast paintStone() {
  canvast c(128, 128);
  for (int y = 0; y < c.height; ++y)
    for (int x = 0; x < c.width; ++x) {
      const float n = art_fbm(x / 16.0f, y / 16.0f, 77, 4, 8);
      const float band = 0.8f + 0.2f * std::cos(y * 6.2831853f / 32.0f);
      const float v = (0.35f + 0.5f * n) * band;
      float* p = c.at(x, y);
      p[0] = v * 0.78f, p[1] = v * 0.8f, p[2] = v * 0.95f, p[3] = 1;
    }
  return c;
}

// A round window with a soft rim: the opacity of the masked video screen.
canvast paintScreenMask() {
  canvast c(128, 128);
  for (int y = 0; y < c.height; ++y)
    for (int x = 0; x < c.width; ++x) {
      const float dx = (x + 0.5f - 64) / 64, dy = (y + 0.5f - 64) / 64;
      const float r = std::sqrt(dx * dx + dy * dy);
      float* p = c.at(x, y);
      p[3] = std::fmin(std::fmax((0.95f - r) / 0.15f, 0.0f), 1.0f);
      p[0] = p[1] = p[2] = p[3];
    }
  return c;
}

}  // namespace

bool textures_write(const std::string& dir, const std::string& fonts, std::string* error) {
  canvast env, crystal;
  if (!paintCatalogue("nebula", fonts, &env, error) || !paintCatalogue("crystal", fonts, &crystal, error)) return false;
  // The reflection: the violet cloud with a bright sky band, so a turning mirror glints.
  for (int y = 0; y < env.height; ++y)
    for (int x = 0; x < env.width; ++x) {
      float* p = env.at(x, y);
      const float band = std::exp(-std::pow((y - env.height * 0.3f) / 18.0f, 2.0f));
      for (int k = 0; k < 3; ++k) p[k] = std::fmin(p[k] + 0.8f * band, 1.0f);
      p[3] = 1;
    }
  return writeTga(dir + "/env.tga", env, false, error) && writeTga(dir + "/stone.tga", paintStone(), false, error) &&
         writeTga(dir + "/crystal.tga", crystal, false, error) &&
         writeTga(dir + "/crystalmask.tga", crystal, true, error) &&
         writeTga(dir + "/screenmask.tga", paintScreenMask(), true, error);
}

}  // namespace showart
