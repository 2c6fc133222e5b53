// Choreography of the show's documents: stage characters (bitmap shapes and sprites), layers
// whose placement is a function of the frame, and the expansion of those functions into the
// per-frame display lists a document plays (a frame lists only what changes).
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "common/transform2d.h"

namespace showart {

// The document clock: 25 frames per second; the music's beat (120 per minute) is 12.5 frames.
constexpr float FPS = 25.0f;
constexpr float BEAT = 12.5f;
constexpr float BAR = 50.0f;
// The stage: 400 x 300 document units, origin top-left, y downwards.
constexpr float STAGE_W = 400.0f;
constexpr float STAGE_H = 300.0f;

// Transforms are the toolbox's (common/transform2d.h), used here by their plain names.
using tools::transform2dt;
using tools::compose;
using tools::translation;
using tools::scaling;
using tools::rotation;

// Where a layer stands and how it is tinted. The matrix is built as
// translate(x, y) * rotate(rot) * scale(sx, sy), then the optional `view` transform is put in
// front (a camera shared by the layers of one timeline).
struct poset {
  float x = 0, y = 0, sx = 1, sy = 1, rot = 0;
  transform2dt view;
  bool tint = false;           // false: no colour transform (drawn blended, untinted)
  float r = 1, g = 1, b = 1;   // colour multipliers 0..1
  float a = 1;                 // 1: blended over the frame; anything else: added as light
  bool hidden = false;         // the layer is removed at this frame
};

// A blended layer tinted towards black by `k` (1 = full colour), and a layer of light with
// intensity `k` (kept below 1, since exactly 1 means blended).
poset tintDim(poset p, float k, float r = 1, float g = 1, float b = 1);
poset tintLight(poset p, float k, float r = 1, float g = 1, float b = 1);

struct shapedeft {
  int id;
  std::string bitmap;      // picture name
  int picW, picH;          // picture size in pixels
  float w, h;              // outline: a w x h rectangle
  float ox = 0.5f, oy = 0.5f;  // where the origin lies in the rectangle (0.5, 0.5: its centre)
  // Fill: the picture stretched over the rectangle, then turned by fillRot degrees and scaled
  // by fillScale about the rectangle's centre.
  float fillRot = 0, fillScale = 1;
  // The part of the picture that is stretched over the rectangle, in fractions of its size.
  float u0 = 0, v0 = 0, u1 = 1, v1 = 1;
};

struct choreolayert {
  int depth;
  int character;           // shape or sprite ID
  bool sprite;
  int start, end;          // present for frames start .. end - 1
  std::function<poset(float f)> at;  // placement at frame f (f relative to the timeline)
  std::string name = {};   // a sprite's instance name ("scene(...)", "video(...)"), or empty
};

struct moviedeft {
  int id;                  // 0 for the main timeline
  std::string name;        // for the listing only
  int length;              // frames
  std::vector<choreolayert> layers;
};

// One command of a frame, as the document stores it.
struct framecommandt {
  enum { REMOVE = 0, PLACE = 1, SPRITE = 2 } type;
  int depth;
  int id;                  // PLACE: shape; SPRITE: sprite, or -1 to move what stands there
  bool first = false;      // the layer's first placement (the rest move what stands there)
  std::string name;        // the sprite instance name of a first placement, or empty
  bool hasMatrix = false, hasCxform = false;
  transform2dt m;
  float r = 1, g = 1, b = 1, a = 1;
};

struct bitmapdeft {
  int id;
  std::string name;        // picture file stem
  std::string encoding;    // "jpeg", "jpeg-alpha", "palette", "palette-alpha", "rgb16", "argb32"
};

struct choreographyt {
  std::string name;
  std::vector<bitmapdeft> bitmaps;
  std::vector<shapedeft> shapes;
  std::vector<moviedeft> movies;   // movies[0] is the main timeline
};

// Expands a timeline into per-frame command lists. Sprites re-place every child on every one
// of their frames (children follow the sprite's transform only when placed again); the main
// timeline lists a layer only on frames where its placement changed. A sprite layer is placed
// with its ID once and moved with ID -1 afterwards.
std::vector<std::vector<framecommandt>> choreo_expand(const moviedeft& movie, bool isSprite);

// The fill matrix of a shape (bitmap space, 32 pixels a unit, into the shape's space).
transform2dt choreo_fill(const shapedeft& s);

// ---- timing helpers ---------------------------------------------------------------------------
float clamp01(float x);
float ramp(float f, float f0, float f1);             // 0 before f0, 1 after f1, linear between
float easeInOut(float t);
float easeOut(float t);
float lerp(float a, float b, float t);
// A beat-like pulse: 1 at each multiple of `period` (from `phase`), decaying with `decay` frames.
float pulse(float f, float period, float decay, float phase = 0);

}  // namespace showart
