// menuart: paints the start-up menu's pictures as 32-bit TGA files with alpha, bottom row
// first, the form the menu's blitter reads: the panel (basenavigator), the row highlight
// (line), the selection mark (red) and the two lit buttons (go, exit). The panel's places match
// the menu's hit table: resolutions in rows of 9 pixels from y = 113, renderers from y = 172,
// "exit" at the top right, "go" at the bottom right.
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "canvas.h"
#include "common/file.h"
#include "common/options.h"
#include "text.h"

using namespace showart;

// Straight (not premultiplied) B, G, R, A bytes, bottom row first.
static bool writeTGA(const std::string& path, const canvast& c, std::string* error) {
  std::vector<uint8_t> out(18 + (size_t)c.width * c.height * 4, 0);
  out[2] = 2;  // uncompressed true colour
  out[12] = (uint8_t)(c.width & 0xFF);
  out[13] = (uint8_t)(c.width >> 8);
  out[14] = (uint8_t)(c.height & 0xFF);
  out[15] = (uint8_t)(c.height >> 8);
  out[16] = 32;
  out[17] = 8;  // eight alpha bits, origin at the bottom left
  uint8_t* p = out.data() + 18;
  for (int y = c.height - 1; y >= 0; --y)
    for (int x = 0; x < c.width; ++x, p += 4) {
      const float* s = c.at(x, y);
      float a = std::min(1.0f, std::max(0.0f, s[3]));
      auto byte = [&](float v) {
        float straight = a > 0.0f ? v / a : 0.0f;
        return (uint8_t)std::lround(std::min(1.0f, std::max(0.0f, straight)) * 255.0f);
      };
      p[0] = byte(s[2]);
      p[1] = byte(s[1]);
      p[2] = byte(s[0]);
      p[3] = (uint8_t)std::lround(a * 255.0f);
    }
  std::string why;
  if (!tools::writeFile(path, out, &why)) {
    *error = "cannot write " + path + ": " + why;
    return false;
  }
  return true;
}

// Covers the pixel (x, y) with `col` by the share `cover` (0..1), over what is there.
static void blend(canvast& c, int x, int y, const colort& col, float cover) {
  if (x < 0 || y < 0 || x >= c.width || y >= c.height || cover <= 0.0f) return;
  float* d = c.at(x, y);
  float k = 1.0f - col.a * cover;
  d[0] = col.r * cover + d[0] * k;
  d[1] = col.g * cover + d[1] * k;
  d[2] = col.b * cover + d[2] * k;
  d[3] = col.a * cover + d[3] * k;
}

// Signed distance from (px, py) to a rounded rectangle; negative inside.
static float roundRectDistance(float px, float py, float x0, float y0, float x1, float y1, float r) {
  float cx = (x0 + x1) * 0.5f, cy = (y0 + y1) * 0.5f;
  float hx = (x1 - x0) * 0.5f - r, hy = (y1 - y0) * 0.5f - r;
  float qx = std::fabs(px - cx) - hx, qy = std::fabs(py - cy) - hy;
  float ox = std::max(qx, 0.0f), oy = std::max(qy, 0.0f);
  return std::sqrt(ox * ox + oy * oy) + std::min(std::max(qx, qy), 0.0f) - r;
}

// Fills (fill) and outlines (stroke, 1 pixel) a rounded rectangle, anti-aliased.
static void roundRect(canvast& c, float x0, float y0, float x1, float y1, float r, const colort* fill,
                      const colort* stroke) {
  for (int y = 0; y < c.height; ++y)
    for (int x = 0; x < c.width; ++x) {
      float d = roundRectDistance(x + 0.5f, y + 0.5f, x0, y0, x1, y1, r);
      if (fill) blend(c, x, y, *fill, std::min(1.0f, std::max(0.0f, 0.5f - d)));
      if (stroke) blend(c, x, y, *stroke, std::min(1.0f, std::max(0.0f, 1.0f - std::fabs(d + 0.5f))));
    }
}

static void disc(canvast& c, float cx, float cy, float radius, const colort& col) {
  for (int y = 0; y < c.height; ++y)
    for (int x = 0; x < c.width; ++x) {
      float d = std::hypot(x + 0.5f - cx, y + 0.5f - cy) - radius;
      blend(c, x, y, col, std::min(1.0f, std::max(0.0f, 0.5f - d)));
    }
}

static void ring(canvast& c, float cx, float cy, float radius, const colort& col) {
  for (int y = 0; y < c.height; ++y)
    for (int x = 0; x < c.width; ++x) {
      float d = std::fabs(std::hypot(x + 0.5f - cx, y + 0.5f - cy) - radius);
      blend(c, x, y, col, std::min(1.0f, std::max(0.0f, 1.0f - d)));
    }
}

static void hline(canvast& c, int x0, int x1, int y, const colort& col) {
  for (int x = x0; x <= x1; ++x) blend(c, x, y, col, 1.0f);
}

struct painter {
  std::string sans, bold;
  std::string error;
  bool ok = true;
  // Text whose ink is anchored at (x, cy): left edge, centre or right edge (align -1, 0, 1).
  void text(canvast& c, const std::string& s, const std::string& font, int size, float x, float cy, int align,
            const colort& top, const colort& bottom) {
    maskt m;
    if (!ok) return;
    if (!text_render(font, s, size, 0, 0, &m, &error)) {
      ok = false;
      return;
    }
    float cx = align < 0 ? x + m.width / 2.0f : align > 0 ? x - m.width / 2.0f : x;
    text_paint(c, m, cx, cy, top, bottom);
  }
};

static const colort INK = rgb(0.86f, 0.93f, 1.0f);
static const colort INK_DIM = rgb(0.55f, 0.66f, 0.80f);
static const colort CYAN = rgb(0.35f, 0.85f, 1.0f);

static void paintNavigator(canvast& c, painter& p) {
  // Smoked glass: translucent, so the menu's glow plays on it and the desktop shows through.
  for (int y = 0; y < c.height; ++y) {
    float t = (float)y / (c.height - 1);
    colort glass = rgb(0.05f + 0.04f * t, 0.08f + 0.05f * t, 0.16f + 0.08f * t, 0.80f);
    for (int x = 0; x < c.width; ++x) {
      float d = roundRectDistance(x + 0.5f, y + 0.5f, 1, 1, 245, 263, 10);
      float n = art_fbm(x / 23.0f, y / 23.0f, 77, 3);
      colort g = mix(glass, rgb(0.10f, 0.16f, 0.30f, 0.84f), n * 0.6f);
      blend(c, x, y, g, std::min(1.0f, std::max(0.0f, 0.5f - d)));
    }
  }
  colort frame = rgb(0.45f, 0.75f, 1.0f);
  roundRect(c, 1, 1, 245, 263, 10, nullptr, &frame);
  colort inner = rgb(0.25f, 0.45f, 0.70f, 0.7f);
  roundRect(c, 4, 4, 242, 260, 8, nullptr, &inner);

  // Title and the two sections.
  p.text(c, "VELSPIRE", p.bold, 17, 14, 16, -1, INK, CYAN);
  p.text(c, "Zorvan demo system", p.sans, 9, 15, 33, -1, INK_DIM, INK_DIM);
  hline(c, 12, 200, 46, rgb(0.35f, 0.6f, 0.9f, 0.8f));

  p.text(c, "screen", p.bold, 11, 14, 100, -1, INK, INK_DIM);
  const char* resolutions[] = {"640 x 480", "800 x 600", "1024 x 768", "window"};
  for (int i = 0; i < 4; ++i) p.text(c, resolutions[i], p.sans, 8, 197, 117.5f + 9 * i, 1, INK, INK);
  p.text(c, "renderer", p.bold, 11, 14, 160, -1, INK, INK_DIM);
  const char* renderers[] = {"OpenGL", "Direct3D", "software"};
  for (int i = 0; i < 3; ++i) p.text(c, renderers[i], p.sans, 8, 197, 176.5f + 9 * i, 1, INK, INK);

  // Sockets of the two buttons; their lit pictures are drawn over them.
  colort socket = rgb(0.02f, 0.03f, 0.06f, 0.9f);
  disc(c, 229.5f, 14.5f, 10.0f, socket);
  ring(c, 229.5f, 14.5f, 10.0f, frame);
  p.text(c, "exit", p.sans, 8, 213, 14, 1, INK_DIM, INK_DIM);
  disc(c, 229.5f, 219.5f, 10.0f, socket);
  ring(c, 229.5f, 219.5f, 10.0f, frame);
  p.text(c, "go", p.bold, 10, 229.5f, 219.5f, 0, INK_DIM, INK_DIM);
  p.text(c, "press go to start", p.sans, 8, 213, 244, 1, INK_DIM, INK_DIM);
}

static void paintLine(canvast& c) {
  for (int y = 0; y < c.height; ++y) {
    float v = 1.0f - std::fabs((y + 0.5f) - c.height / 2.0f) / (c.height / 2.0f);
    for (int x = 0; x < c.width; ++x) {
      float h = std::pow((float)x / (c.width - 1), 1.5f);
      blend(c, x, y, rgb(0.30f, 0.80f, 1.0f), std::min(1.0f, 0.15f + 0.8f * h) * std::sqrt(v));
    }
  }
}

static void paintRed(canvast& c) {
  // A mark pointing left at the chosen row.
  for (int y = 0; y < c.height; ++y)
    for (int x = 0; x < c.width; ++x) {
      float py = y + 0.5f - c.height / 2.0f, px = x + 0.5f;
      float edge = px - std::fabs(py) * (float)c.width / (c.height / 2.0f);
      blend(c, x, y, rgb(1.0f, 0.18f, 0.12f), std::min(1.0f, std::max(0.0f, edge + 0.5f)));
    }
}

static void paintButton(canvast& c, painter& p, const colort& light, const char* label, const std::string& font,
                        int size) {
  art_glow(c, 11.5f, 11.5f, 11.5f, light, 1.2f);
  disc(c, 11.5f, 11.5f, 7.5f, mix(light, rgb(1, 1, 1), 0.35f));
  art_clamp(c);
  p.text(c, label, font, size, 11.5f, 11.5f, 0, rgb(0.05f, 0.05f, 0.08f), rgb(0.05f, 0.05f, 0.08f));
}

int main(int argc, char** argv) {
  const tools::tooldeft tool = {
      "menuart",
      "OUT-DIR [FONT-DIR]",
      "Paints the start-up menu's pictures into OUT-DIR: basenavigator.tga, line.tga, red.tga,\n"
      "go.tga and exit.tga (32-bit TGA with alpha, bottom row first). FONT-DIR holds the DejaVu\n"
      "fonts (default /usr/share/fonts/truetype/dejavu). The same fonts give the same bytes.",
      {},
      1,
      2,
  };
  std::vector<std::string> args;
  int status = tools::parseOptions(tool, argc, argv, &args);
  if (status != tools::OPTIONS_CONTINUE) return status;
  const std::string out = args[0];
  const std::string fonts = args.size() == 2 ? args[1] : "/usr/share/fonts/truetype/dejavu";
  painter p;
  p.sans = fonts + "/DejaVuSans.ttf";
  p.bold = fonts + "/DejaVuSans-Bold.ttf";

  struct picture {
    const char* name;
    int width, height;
  } const pictures[] = {{"basenavigator", 246, 264}, {"line", 201, 10}, {"red", 6, 7}, {"go", 23, 23}, {"exit", 23, 23}};
  for (const picture& pic : pictures) {
    canvast c(pic.width, pic.height);
    std::string name = pic.name;
    if (name == "basenavigator") paintNavigator(c, p);
    if (name == "line") paintLine(c);
    if (name == "red") paintRed(c);
    if (name == "go") paintButton(c, p, rgb(0.3f, 1.0f, 0.45f), "go", p.bold, 10);
    if (name == "exit") paintButton(c, p, rgb(1.0f, 0.45f, 0.25f), "x", p.bold, 11);
    if (!p.ok) {
      std::fprintf(stderr, "menuart: %s: %s\n", pic.name, p.error.c_str());
      return 1;
    }
    std::string error;
    if (!writeTGA(out + "/" + name + ".tga", c, &error)) {
      std::fprintf(stderr, "menuart: %s\n", error.c_str());
      return 1;
    }
  }
  return 0;
}
