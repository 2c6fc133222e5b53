// The sample effects plug-in (effects.so, loaded as "effects.dll"): two effects drawn through
// the renderer table they reach by the interfaces record they are handed, "plasma" and
// "starfield". Each runs until the window closes or 30 seconds of interfaces.time have passed;
// the host moves interfaces.time on as frames are shown. Only the tables are used: the
// plug-in links no part of the engine.
#include <cmath>
#include <cstdint>

#include "core/interfaces.h"
#include "effects/effects.h"
#include "render/renderer.h"
#include "video/video.h"

namespace {

const float EFFECT_SECONDS = 30.0f;
const float CANVAS_W = 640.0f, CANVAS_H = 480.0f;

// An untextured rectangle of the canvas: texture 0 draws the colour alone. Alpha 1 covers what
// is below; any other alpha adds light.
void rectangle(interfacest* sys, float x, float y, float w, float h, float r, float g, float b, float a) {
  quadt q = {};
  q.v[0] = {x, y, 0};
  q.v[1] = {x + w, y, 0};
  q.v[2] = {x + w, y + h, 0};
  q.v[3] = {x, y + h, 0};
  q.texture = 0;
  q.color[0] = r;
  q.color[1] = g;
  q.color[2] = b;
  q.color[3] = a;
  sys->kyr->renderQuad(&q);
}

void play(interfacest* sys, void (*frame)(interfacest*, float)) {
  if (!sys || !sys->video || !sys->kyr) return;
  const float start = sys->time;
  while (!sys->video->done()) {
    float t = sys->time - start;
    if (t >= EFFECT_SECONDS) break;
    sys->kyr->ClearBuffer();
    frame(sys, t);
    sys->video->showFrame();
  }
}

// Plasma: four waves summed over a grid of 10-pixel cells, through a cycling palette.
void plasmaFrame(interfacest* sys, float t) {
  const int CELL = 10;
  for (int cy = 0; cy < CANVAS_H / CELL; ++cy)
    for (int cx = 0; cx < CANVAS_W / CELL; ++cx) {
      float x = cx * 0.12f, y = cy * 0.12f;
      float v = std::sin(x + t) + std::sin(y * 1.3f - t * 0.7f) + std::sin((x + y) * 0.7f + t * 1.1f) +
                std::sin(std::sqrt((x - 4.0f) * (x - 4.0f) + (y - 3.0f) * (y - 3.0f)) * 1.5f - t * 1.7f);
      float p = v * 0.785f + t * 0.5f;
      rectangle(sys, static_cast<float>(cx * CELL), static_cast<float>(cy * CELL), CELL, CELL,
                0.5f + 0.5f * std::sin(p), 0.5f + 0.5f * std::sin(p + 2.094f), 0.5f + 0.5f * std::sin(p + 4.189f),
                1.0f);
    }
}

// Starfield: stars at fixed places in a tunnel fly towards the viewer, growing and brightening.
void starfieldFrame(interfacest* sys, float t) {
  const int STARS = 400;
  uint32_t seed = 0x2545F491u;
  auto next = [&seed]() {
    seed ^= seed << 13;
    seed ^= seed >> 17;
    seed ^= seed << 5;
    return (seed >> 8) * (1.0f / 16777216.0f);
  };
  rectangle(sys, 0, 0, CANVAS_W, CANVAS_H, 0.01f, 0.01f, 0.05f, 1.0f);
  for (int i = 0; i < STARS; ++i) {
    float sx = next() * 2.0f - 1.0f, sy = next() * 2.0f - 1.0f, z0 = next();
    float z = z0 - t * 0.3f;
    z -= std::floor(z);
    z = 0.02f + z * 0.98f;
    float px = CANVAS_W / 2 + sx / z * 160.0f, py = CANVAS_H / 2 + sy / z * 160.0f;
    if (px < -4 || py < -4 || px > CANVAS_W || py > CANVAS_H) continue;
    float size = 1.0f + 3.0f * (1.0f - z);
    float light = 1.0f - z;
    rectangle(sys, px, py, size, size, light, light, 0.8f + 0.2f * light, 0.95f);
  }
}

void plasma(interfacest* sys) { play(sys, plasmaFrame); }
void starfield(interfacest* sys) { play(sys, starfieldFrame); }

effect_entryt effectList[] = {
    {"plasma", plasma},
    {"starfield", starfield},
    {nullptr, nullptr},
};

}  // namespace

// The plug-in contract: the list's address into *list; returns the number of effects.
extern "C" __attribute__((visibility("default"))) int32_t queryEffects(effect_entryt** list) {
  *list = effectList;
  return 2;
}
