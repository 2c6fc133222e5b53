// The choreography of VELSPIRE (see scenes.h). Frame numbers are relative to the scene; the
// music's sections fall on them as follows (a bar is 50 frames, a beat 12.5):
//   scene 1: intro 0-400, theme 400-800, first build-up 800-1000
//   scene 2: first drop 0-400, breakdown 400-800, second build-up 800-1000
//   scene 3: climax 0-600, outro 600-1000
#include "scenes.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <stdexcept>

#include "pictures.h"

namespace showart {

namespace {

const float TAU = 6.28318530718f;
const float CX = STAGE_W / 2, CY = STAGE_H / 2;
// The spire stands on the horizon (y 210) in the middle of the stage; the spark sits in its crown.
const float HORIZON = 210.0f;
const float SPIRE_W = 50.0f, SPIRE_H = 196.0f;
const float SPIRE_Y = HORIZON - SPIRE_H / 2;
const float CROWN_X = CX, CROWN_Y = HORIZON - SPIRE_H + 0.135f * SPIRE_H;

float frac(float x) { return x - std::floor(x); }

// Builds a document: bitmaps and shapes are added on first use.
struct buildert {
  choreographyt doc;
  std::map<std::string, int> bitmapIds;
  int nextCharacter = 100;

  explicit buildert(const std::string& name) {
    doc.name = name;
    doc.movies.push_back({0, "main", SCENE_FRAMES, {}});
  }

  int bitmap(const std::string& name) {
    auto it = bitmapIds.find(name);
    if (it != bitmapIds.end()) return it->second;
    const picturet* p = pictures_find(name);
    if (!p) throw std::runtime_error("no picture " + name);
    int id = (int)doc.bitmaps.size() + 1;
    doc.bitmaps.push_back({id, name, p->dzn});
    bitmapIds[name] = id;
    return id;
  }

  int shape(const std::string& pic, float w, float h, float ox = 0.5f, float oy = 0.5f, float fillRot = 0,
            float fillScale = 1, float v0 = 0, float v1 = 1) {
    bitmap(pic);
    for (const shapedeft& s : doc.shapes)
      if (std::find(surfaceShapes.begin(), surfaceShapes.end(), s.id) == surfaceShapes.end() && s.bitmap == pic && s.w == w && s.h == h && s.ox == ox && s.oy == oy && s.fillRot == fillRot &&
          s.fillScale == fillScale && s.v0 == v0 && s.v1 == v1)
        return s.id;
    const picturet* p = pictures_find(pic);
    shapedeft s{nextCharacter++, pic, p->width, p->height, w, h, ox, oy, fillRot, fillScale, 0, v0, 1, v1};
    doc.shapes.push_back(s);
    return s.id;
  }

  // A sprite timeline; returns its index in doc.movies (its ID is movies[i].id).
  size_t sprite(const std::string& name, int length) {
    doc.movies.push_back({nextCharacter++, name, length, {}});
    return doc.movies.size() - 1;
  }

  void layer(size_t movieIndex, int depth, int character, bool isSprite, int start, int end,
             std::function<poset(float)> at, const std::string& name = "") {
    doc.movies[movieIndex].layers.push_back({depth, character, isSprite, start, end, std::move(at), name});
  }

  // A surface: a sprite of one frame that places a w x h rectangle with its top-left corner at
  // the sprite's origin; placed under a "scene(" or "video(" name it shows that scene or video
  // in the rectangle. Each surface has a shape of its own, since the shape holds the surface's
  // record (and the picture, which a surface never draws, is the smallest one).
  size_t surface(const std::string& spriteName, float w, float h) {
    bitmap("white");
    const picturet* p = pictures_find("white");
    shapedeft s{nextCharacter++, "white", p->width, p->height, w, h, 0.0f, 0.0f, 0, 1, 0, 0, 1, 1};
    doc.shapes.push_back(s);
    surfaceShapes.push_back(s.id);
    size_t m = sprite(spriteName, 1);
    layer(m, 1, s.id, false, 0, 1, [](float) { return poset(); });
    return m;
  }
  std::vector<int> surfaceShapes;
  void surfaceLayer(int depth, size_t surfaceIndex, int start, int end, const std::string& name, float x, float y) {
    layer(0, depth, doc.movies[surfaceIndex].id, true, start, end, [=](float) {
      poset p;
      p.x = x, p.y = y;
      return p;
    }, name);
  }
  void shapeLayer(size_t m, int depth, int shapeId, int start, int end, std::function<poset(float)> at) {
    layer(m, depth, shapeId, false, start, end, std::move(at));
  }
  void spriteLayer(size_t m, int depth, size_t spriteIndex, int start, int end,
                   std::function<poset(float)> at) {
    layer(m, depth, doc.movies[spriteIndex].id, true, start, end, std::move(at));
  }
};

poset at(float x, float y, float s = 1, float rot = 0) {
  poset p;
  p.x = x, p.y = y, p.sx = p.sy = s, p.rot = rot;
  return p;
}

// A caption that fades in over [f0, f0 + 35] and out until f1.
void caption(buildert& b, int depth, const std::string& pic, int f0, int f1) {
  int id = b.shape(pic, 256, 32);
  b.shapeLayer(0, depth, id, f0, f1, [=](float f) {
    float k = std::min(ramp(f, f0, f0 + 35), 1 - ramp(f, f1 - 30, f1 - 1));
    return tintLight(at(CX, 282), 0.85f * k, 0.9f, 0.95f, 1.0f);
  });
}

// A white flash over the stage: intensity `peak` at f0, dying away quickly (by a factor e in
// every fifth of the span), and gone at f1.
void flash(buildert& b, int depth, int f0, int f1, float peak) {
  int id = b.shape("white", STAGE_W + 60, STAGE_H + 60);
  b.shapeLayer(0, depth, id, f0, f1, [=](float f) {
    float k = std::exp(-(f - f0) * 5.0f / (f1 - f0)) * (1 - ramp(f, f0, f1 - 1));
    return tintLight(at(CX, CY), peak * k);
  });
}

// A white-out: from nothing at f0 to full light at f1 (the scene's end).
void whiteout(buildert& b, int depth, int f0, int f1) {
  int id = b.shape("white", STAGE_W + 60, STAGE_H + 60);
  b.shapeLayer(0, depth, id, f0, f1, [=](float f) {
    float k = ramp(f, f0, f1 - 1);
    return tintLight(at(CX, CY), 0.99f * k * k);
  });
}

}  // namespace

// ---- scene 1: the dark sea --------------------------------------------------------------------
// Night falls on a still sea; a spire rises from the horizon, a spark wakes in its crown, and
// with the groove the title appears. The build-up zooms into the spark until all is light.
choreographyt scenes_scene1() {
  buildert b("scene1");
  // The camera: still until the build-up, then it flies into the crown.
  auto cam = [](float f) {
    float t = ramp(f, 800, 1000);
    float z = 1 + 3.0f * t * t;
    float e = easeInOut(ramp(f, 800, 960));
    float px = lerp(CX, CROWN_X, e), py = lerp(CY, CROWN_Y, e);
    return compose(translation(CX, CY), compose(scaling(z, z), translation(-px, -py)));
  };
  auto fadeIn = [](float f) { return easeInOut(ramp(f, 0, 160)); };
  // The spark's light: it wakes at bar 5, beats with the kick during the theme, and flickers
  // ever faster with the snare rolls of the build-up.
  auto spark = [](float f, float* scale) {
    if (f < 200) return *scale = 0.3f, 0.0f;
    if (f < 400) {
      float t = ramp(f, 200, 390);
      *scale = 0.3f + 0.7f * t + 0.05f * std::sin(f * 0.7f);
      return 0.6f * t;
    }
    if (f < 800) {
      float p = pulse(f, BEAT, 5);
      *scale = 1 + 0.35f * p;
      return 0.45f + 0.5f * p;
    }
    float period = f < 850 ? BEAT : f < 900 ? BEAT / 2 : BEAT / 4;
    float p = pulse(f, period, period * 0.45f);
    *scale = (1 + 1.5f * ramp(f, 800, 1000)) * (1 + 0.3f * p);
    return 0.6f + 0.39f * p;
  };

  // Taller than the stage, so that the camera's flight never shows its upper edge.
  int sky = b.shape("sky", STAGE_W, 400);
  b.shapeLayer(0, 1, sky, 0, SCENE_FRAMES, [=](float f) {
    poset p = at(CX, 150 - 12 * f / SCENE_FRAMES);
    p.view = cam(f);
    return tintDim(p, fadeIn(f));
  });

  // Stars: a four-bar sprite of three twinkling star fields and a glimmer (a two-beat sprite of
  // its own) that hops to a new star every two beats.
  size_t glimmer = b.sprite("glimmer", 25);
  int flare = b.shape("flare", 34, 34);
  b.shapeLayer(glimmer, 1, flare, 0, 25, [=](float f) {
    float u = f / 25;
    float k = std::sin(3.14159f * u);
    return tintLight(at(0, 0, 0.4f + 0.6f * k, 90 * u), 0.8f * k * k, 0.85f, 0.9f, 1.0f);
  });
  size_t starfield = b.sprite("starfield", 200);
  int stars = b.shape("stars", 210, 210);
  const float starPos[3][2] = {{95, 75}, {305, 60}, {205, 130}};
  for (int i = 0; i < 3; i++)
    b.shapeLayer(starfield, 1 + i, stars, 0, 200, [=](float f) {
      float u = f / 200;
      float k = 0.45f + 0.3f * std::sin(TAU * (2 * u + i / 3.0f));
      return tintLight(at(starPos[i][0], starPos[i][1], 1.0f, i * 120 + 8 * std::sin(TAU * u)), k);
    });
  b.spriteLayer(starfield, 5, glimmer, 0, 200, [=](float f) {
    int hop = (int)(f / 25);
    const float spots[8][2] = {{60, 40}, {330, 95}, {150, 30}, {255, 150}, {40, 120}, {370, 30}, {200, 70}, {110, 160}};
    return at(spots[hop % 8][0], spots[hop % 8][1]);
  });
  b.spriteLayer(0, 2, starfield, 60, SCENE_FRAMES, [=](float f) {
    poset p = at(0, -12 * f / SCENE_FRAMES);
    p.view = cam(f);
    return p;
  });

  // Meteors: a two-bar sprite in which one streak crosses the sky in the first 15 frames; the
  // main timeline moves it to another part of the sky (or mirrors it) for every pass.
  size_t meteor = b.sprite("meteor", 100);
  int streak = b.shape("beam", 26, 230, 0.5f, 1.0f);
  b.shapeLayer(meteor, 1, streak, 0, 100, [=](float f) {
    float u = ramp(f, 0, 15);
    const float dx = 180, dy = 80;
    float len = std::hypot(dx, dy);
    poset p = at(dx * u, dy * u, 1, std::atan2(-dx / len, dy / len) * 180 / 3.14159265f);
    p.sx = 0.25f, p.sy = 0.45f;
    return tintLight(p, f < 15 ? 0.9f * std::sin(3.14159f * u) : 0.0f, 0.85f, 0.9f, 1.0f);
  });
  b.spriteLayer(0, 3, meteor, 400, 800, [=](float f) {
    const float starts[4][3] = {{40, 20, 1}, {360, 40, -1}, {120, 60, 1}, {300, 15, -1}};
    const float* s = starts[(int)(f / 100) % 4];
    poset p = at(s[0], s[1]);
    p.sx = s[2];
    p.view = cam(f);
    return p;
  });

  // The spire rises from behind the sea during the intro and brightens with the build-up.
  int spire = b.shape("spire", SPIRE_W, SPIRE_H);
  b.shapeLayer(0, 4, spire, 0, SCENE_FRAMES, [=](float f) {
    poset p = at(CX, lerp(SPIRE_Y + SPIRE_H, SPIRE_Y, easeOut(ramp(f, 20, 380))));
    p.view = cam(f);
    float k = lerp(0.3f, 0.6f, ramp(f, 0, 400)) + 0.4f * ramp(f, 800, 950);
    return tintDim(p, k * fadeIn(f), 0.85f, 0.9f, 1.0f);
  });

  int sea = b.shape("sea", STAGE_W + 4, 92);
  b.shapeLayer(0, 5, sea, 0, SCENE_FRAMES, [=](float f) {
    poset p = at(CX, HORIZON + 46);
    p.view = cam(f);
    return tintDim(p, fadeIn(f));
  });

  // The spark's reflection on the water, then the spark itself.
  int orb = b.shape("orb", 40, 40);
  b.shapeLayer(0, 6, orb, 200, SCENE_FRAMES, [=](float f) {
    float s;
    float k = spark(f, &s);
    poset p = at(CX, HORIZON + 34);
    p.sx = 1.3f * s, p.sy = 3.5f * s;
    p.view = cam(f);
    return tintLight(p, 0.45f * k, 1.0f, 0.85f, 0.6f);
  });
  b.shapeLayer(0, 7, orb, 200, SCENE_FRAMES, [=](float f) {
    float s;
    float k = spark(f, &s);
    poset p = at(CROWN_X, CROWN_Y, s);
    p.view = cam(f);
    return tintLight(p, k);
  });

  // Ripples: a one-bar sprite of two rings running out of the crown, during the theme.
  size_t ripple = b.sprite("ripple", 50);
  int ring = b.shape("rings", 100, 100);
  for (int i = 0; i < 2; i++)
    b.shapeLayer(ripple, 1 + i, ring, 0, 50, [=](float f) {
      // Each ring starts unlit and lights within two frames, so that the frame in which it
      // jumps back to the centre blends nothing visible.
      float u = frac(f / 50 + i * 0.5f);
      float k = (i == 0 ? 0.8f : 0.4f) * std::pow(1 - u, 1.5f) * ramp(u, 0, 0.04f);
      return tintLight(at(0, 0, 0.15f + 2.4f * easeOut(u), 30 * u + 45 * i), k);
    });
  b.spriteLayer(0, 8, ripple, 400, 800, [=](float f) {
    poset p = at(CROWN_X, CROWN_Y);
    p.view = cam(f);
    return p;
  });

  // The title: it gathers with the riser, lands on the drop, breathes with the bars, leaves.
  int title = b.shape("title", 300, 75);
  b.shapeLayer(0, 9, title, 290, 760, [=](float f) {
    if (f < 400) return tintLight(at(CX, 140, 0.88f + 0.1f * ramp(f, 290, 398)), 0.55f * easeInOut(ramp(f, 290, 398)));
    if (f < 700) {
      float p = pulse(f, BAR, 10);
      return tintLight(at(CX, 140, 1 + 0.02f * p), 0.8f + 0.19f * p);
    }
    float t = ramp(f, 700, 758);
    return tintLight(at(CX, 140, 1 + 0.25f * t), 0.8f * (1 - t));
  });

  caption(b, 10, "caption1", 110, 330);
  flash(b, 11, 400, 425, 0.8f);
  whiteout(b, 11, 930, SCENE_FRAMES);
  return b.doc;
}

// ---- scene 2: the ascent ----------------------------------------------------------------------
// Inside the light: a turning cloud, a lattice beating with the kick, and the spire in 3D,
// seen by a camera that cuts on every bar. In the breakdown two panels look at it at half and
// double speed around a video, while crystals rise and ring with the bells; the second
// build-up flies round the spire at double speed and ends in light.
choreographyt scenes_scene2() {
  buildert b("scene2");
  auto section = [](float f) { return f < 400 ? 0 : f < 800 ? 1 : 2; };

  int nebula = b.shape("nebula", 500, 500, 0.5f, 0.5f, 30, 1.45f);
  b.shapeLayer(0, 1, nebula, 0, SCENE_FRAMES, [=](float f) {
    float k = 1 - 0.35f * easeInOut(std::min(ramp(f, 400, 450), 1 - ramp(f, 760, 820)));
    return tintDim(at(CX, CY, 1.0f, -0.04f * f), k);
  });

  // The lattice: a two-bar sprite that scrolls the diamond grid down by one period of its
  // pattern, so that it loops seamlessly: the climb. Its placement carries the colour, which
  // the grid inside inherits.
  const float gridSize = 760, gridFill = 1.45f;
  const float period = gridSize * gridFill / 8 * std::sqrt(2.0f);  // 8 cells; turned 45 degrees
  size_t lattice = b.sprite("lattice", 100);
  int grid = b.shape("grid", gridSize, gridSize, 0.5f, 0.5f, 45, gridFill);
  b.shapeLayer(lattice, 1, grid, 0, 100, [=](float f) { return at(0, period * (f / 100 - 0.5f)); });
  b.spriteLayer(0, 2, lattice, 0, SCENE_FRAMES, [=](float f) {
    float k, bump;
    switch (section(f)) {
      case 0:
        bump = pulse(f, BEAT, 5);
        k = 0.2f + 0.35f * bump;
        break;
      case 1:
        bump = 0;
        k = 0.12f + 0.05f * std::sin(TAU * f / 200);
        break;
      default: {
        float period = f < 850 ? BEAT / 2 : BEAT / 4;
        bump = pulse(f, period, period * 0.5f);
        k = 0.2f + 0.3f * bump + 0.3f * ramp(f, 800, 1000);
      }
    }
    // Violet for the call, cyan for the answer (from 48 s), violet again later.
    float cyan = std::min(ramp(f, 195, 205), 1 - ramp(f, 395, 405));
    return tintLight(at(CX, CY, 1 + 0.06f * bump, 0.06f * f + 10 * std::sin(f / 200)), k, lerp(0.9f, 0.45f, cyan),
                     lerp(0.85f, 1.0f, cyan), 1.0f);
  });

  // The 3D spire (data/ascent.kyr, one loop of 8 bars): through the full stage on the drop,
  // its camera "fly" cutting on every bar; in the breakdown two panels of the same scene file,
  // "orbit" at half speed and "high" at double speed, with the "rings" video between them;
  // the second build-up flies again at double speed. Each surface's clock starts when it is
  // first drawn, on a bar line, so the cuts stay on the bars.
  const float panelW = 190, panelH = 142.5f;
  size_t view1 = b.surface("view1", STAGE_W, STAGE_H);
  size_t panelL = b.surface("panelL", panelW, panelH);
  size_t panelR = b.surface("panelR", panelW, panelH);
  size_t clip = b.surface("clip", 100, 75);
  size_t view2 = b.surface("view2", STAGE_W, STAGE_H);
  b.surfaceLayer(3, view1, 0, 400, "scene(ascent.kyr,fly,0,128)", 0, 0);
  b.surfaceLayer(3, panelL, 400, 800, "scene(ascent.kyr,orbit,0,64)", 6, 40);
  b.surfaceLayer(4, panelR, 400, 800, "scene(ascent.kyr,high,120,256)", 204, 40);
  b.surfaceLayer(5, clip, 400, 800, "video(rings.dv,128)", 150, 192);
  b.surfaceLayer(3, view2, 800, SCENE_FRAMES, "scene(ascent.kyr,fly,0,256)", 0, 0);

  // The breakdown: crystals rise through the cloud, and a sparkle rings on each bell note.
  int crystal = b.shape("crystal", 20, 40);
  for (int i = 0; i < 5; i++) {
    int f0 = 400 + 40 * i;
    b.shapeLayer(0, 7 + i, crystal, f0, 800, [=](float f) {
      // Each crystal rises from below the stage and leaves it at the top by the end of the
      // breakdown, so it is never seen dimmed (a dimmed picture darkens towards black).
      float x = 50 + 75 * i + 15 * std::sin(f / 60 + i);
      float y = 340 - (f - f0) * 390.0f / (790 - f0);
      poset p = at(x, y, 1 + 0.3f * (i % 2), i * 30 + 20 * std::sin(f / 40 + i));
      return tintDim(p, 1.0f, 0.8f, 0.9f, 1.0f);
    });
  }
  // Bell notes of each four-bar phrase, in sixteenth steps from the phrase's start.
  static const int bells[] = {0, 3, 6, 10, 12, 16, 19, 22, 26, 28, 32, 35, 38, 42, 44, 48, 51, 54, 58, 60, 62};
  // Two sparkle layers take the notes in turn, so that a sparkle has faded before it jumps.
  int sparkle = b.shape("flare", 56, 56);
  for (int parity = 0; parity < 2; parity++)
    b.shapeLayer(0, 12 + parity, sparkle, 400, 800, [=](float f) {
      float local = f - 400;
      int phrase = (int)(local / 200);
      float inPhrase = local - phrase * 200;
      int note = -1;
      for (int i = parity; i < (int)(sizeof bells / sizeof bells[0]); i += 2)
        if (bells[i] * 3.125f <= inPhrase + 1e-3f) note = i;
      if (note < 0) return tintLight(at(CX, CY, 0.6f), 0.0f, 0.85f, 0.95f, 1.0f);
      float since = inPhrase - bells[note] * 3.125f;
      unsigned h = (unsigned)(phrase * 31 + note) * 2654435761u;
      float x = 60 + (h >> 8) % 280, y = 50 + (h >> 20) % 160;
      return tintLight(at(x, y, 0.6f + 0.6f * std::exp(-since / 10), 45 * since / 25), 0.9f * std::exp(-since / 7),
                       0.85f, 0.95f, 1.0f);
    });

  caption(b, 14, "caption2", 20, 130);
  flash(b, 15, 0, 30, 0.99f);
  flash(b, 15, 200, 225, 0.4f);  // the crash that opens the melody's answer
  whiteout(b, 15, 950, SCENE_FRAMES);
  return b.doc;
}

// ---- scene 3: ignition ------------------------------------------------------------------------
// Dawn. The sun climbs beside the spire, whose crown now throws turning beams; embers rise and
// the title returns with the climax. The outro lets the light go: the beams fold away, the sun
// sinks, the credits pass and the last chord fades into the dark.
choreographyt scenes_scene3() {
  buildert b("scene3");
  auto fadeOut = [](float f) { return 1 - easeInOut(ramp(f, 850, 1000)); };
  auto sunY = [](float f) {
    return f < 700 ? lerp(262, 118, easeOut(ramp(f, 0, 520))) : lerp(118, 262, easeInOut(ramp(f, 700, 990)));
  };

  int dawn = b.shape("dawn", STAGE_W, 400);
  b.shapeLayer(0, 1, dawn, 0, SCENE_FRAMES, [=](float f) {
    return tintDim(at(CX, lerp(150, 95, easeInOut(ramp(f, 0, 600)))), 0.08f + 0.92f * fadeOut(f));
  });

  int sun = b.shape("sun", 160, 160);
  b.shapeLayer(0, 2, sun, 0, SCENE_FRAMES, [=](float f) {
    return tintLight(at(285, sunY(f), 1 + 0.03f * pulse(f, BEAT, 6)), 0.95f * fadeOut(f));
  });

  // Beams: a four-bar sprite of six beams turning once round the crown.
  size_t rays = b.sprite("rays", 200);
  int beam = b.shape("beam", 26, 230, 0.5f, 1.0f);
  for (int i = 0; i < 6; i++)
    b.shapeLayer(rays, 1 + i, beam, 0, 200, [=](float f) {
      float p = pulse(f, BEAT, 6);
      return tintLight(at(0, 0, 1, i * 60 + 360 * f / 200), 0.25f + 0.3f * p, 1.0f, 0.95f, 0.85f);
    });
  b.spriteLayer(0, 3, rays, 0, 800, [=](float f) {
    float s = 0.05f + 0.95f * (1 - easeInOut(ramp(f, 640, 799)));
    s *= 0.3f + 0.7f * easeOut(ramp(f, 0, 60));
    return at(CROWN_X, CROWN_Y, s);
  });

  int spire = b.shape("spire", SPIRE_W, SPIRE_H);
  b.shapeLayer(0, 4, spire, 0, SCENE_FRAMES, [=](float f) {
    return tintDim(at(CX, SPIRE_Y), 0.1f + 0.9f * fadeOut(f), 1.0f, 0.93f, 0.85f);
  });

  int sea = b.shape("sea", STAGE_W + 4, 92);
  b.shapeLayer(0, 5, sea, 0, SCENE_FRAMES, [=](float f) {
    return tintDim(at(CX, HORIZON + 46), 0.05f + 0.95f * fadeOut(f), 1.0f, 0.85f, 0.8f);
  });

  // The dawn mirrored in the water: the band of sky above the horizon, upside down, as light.
  int mirror = b.shape("dawn", STAGE_W, 92, 0.5f, 1.0f, 0, 1, 0.45f, 0.72f);
  b.shapeLayer(0, 6, mirror, 0, SCENE_FRAMES, [=](float f) {
    poset p = at(CX, HORIZON);
    p.sy = -1;
    return tintLight(p, 0.35f * fadeOut(f), 1.0f, 0.9f, 0.85f);
  });

  // The sun's path on the water, while it stands above the horizon.
  b.shapeLayer(0, 7, beam, 0, SCENE_FRAMES, [=](float f) {
    float up = ramp(HORIZON + 40 - sunY(f), 0, 60);
    poset p = at(285, HORIZON + 1, 1, 180);
    p.sx = 2.4f, p.sy = 0.38f;
    return tintLight(p, 0.5f * up * fadeOut(f), 1.0f, 0.8f, 0.55f);
  });

  // Embers: a one-bar sprite of six sparks rising along the spire.
  size_t embers = b.sprite("embers", 50);
  int ember = b.shape("orb", 16, 16);
  for (int i = 0; i < 6; i++)
    b.shapeLayer(embers, 1 + i, ember, 0, 50, [=](float f) {
      float u = frac(f / 50 + i / 6.0f);
      float x = 50 * std::sin(i * 2.1f + TAU * u) * (0.3f + u);
      float k = std::sin(3.14159f * u);
      return tintLight(at(x, -170 * u, 1 - 0.5f * u), 0.8f * k, 1.0f, 0.8f, 0.5f);
    });
  b.spriteLayer(0, 8, embers, 0, 900, [=](float) { return at(CX, HORIZON - 10); });

  // The crown: the spark, grown into a beating light with a turning flare.
  int crownOrb = b.shape("orb", 56, 56);
  b.shapeLayer(0, 9, crownOrb, 0, SCENE_FRAMES, [=](float f) {
    float p = f < 600 ? pulse(f, BEAT, 5) : pulse(f, BEAT, 5) * (1 - ramp(f, 600, 800));
    return tintLight(at(CROWN_X, CROWN_Y, 1 + 0.5f * p), (0.6f + 0.39f * p) * fadeOut(f));
  });
  int crownFlare = b.shape("flare", 110, 110);
  b.shapeLayer(0, 10, crownFlare, 0, SCENE_FRAMES, [=](float f) {
    float p = pulse(f, 2 * BEAT, 8);
    return tintLight(at(CROWN_X, CROWN_Y, 1 + 0.2f * p, 0.8f * f), (0.4f + 0.3f * p) * fadeOut(f), 1.0f, 0.95f, 0.8f);
  });

  caption(b, 11, "caption3", 8, 98);

  // The title returns on the second bar of the climax and leaves before the outro.
  int title = b.shape("title", 300, 75);
  b.shapeLayer(0, 12, title, 100, 590, [=](float f) {
    if (f < 530) {
      float in = easeOut(ramp(f, 100, 115));
      float p = pulse(f, BAR, 10);
      return tintLight(at(CX, 165, lerp(1.3f, 1.0f, in) + 0.02f * p), f < 115 ? 0.99f : 0.75f + 0.24f * p);
    }
    float t = ramp(f, 530, 588);
    return tintLight(at(CX, 165, 1 + 0.1f * t), 0.75f * (1 - t));
  });

  int credits = b.shape("credits", 320, 160);
  b.shapeLayer(0, 13, credits, 630, 960, [=](float f) {
    float k = std::min(ramp(f, 630, 690), 1 - ramp(f, 900, 959));
    return tintLight(at(CX, 140), 0.9f * k);
  });

  // Flashes on the crashes: the climax's first bar and every fourth bar after, and the outro.
  flash(b, 14, 0, 30, 0.99f);
  flash(b, 14, 200, 225, 0.45f);
  flash(b, 14, 400, 425, 0.45f);
  flash(b, 14, 600, 640, 0.6f);
  return b.doc;
}

}  // namespace showart
