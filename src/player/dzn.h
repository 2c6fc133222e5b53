// DZN animation documents: the relocatable container and every record of a document, laid
// out byte for byte as they lie in the file and in memory. Pointer fields are ptr32 (arena
// offsets once the loader has relocated them); all other fields are 32-bit little-endian.
#pragma once
#include <cstdint>

#include "format/container.h"
#include "image/image.h"
#include "platform/arena.h"

// ---- container ------------------------------------------------------------------------------
// magic, R, payload (R bytes, root record at payload offset 0), N, N relocation entries.
// Entries are payload offsets of pointer fields; the first entry is never applied. The magic
// values and the loader are in format/container.h.

struct dzn_headert {
  uint32_t magic;        // DZN_MAGIC
  uint32_t relocOffset;  // R: relocation table offset, counted from file offset 8
};
static_assert(sizeof(dzn_headert) == 8, "container header is 8 bytes");

// ---- constants ------------------------------------------------------------------------------
enum {
  MAX_LAYERS = 100,      // depths of one timeline, 0 to 99
  LAYER_COLOR = 2,       // layert.flags: the layer carries a colour
  SHAPE_VIDEO = 0x1000,  // shapet.kind of a video surface (set by preparation)
  SHAPE_SCENE = 0x2000,  // shapet.kind of a 3D scene surface (set by preparation)
};

// Display-list command types.
enum { CMD_REMOVE = 0, CMD_PLACE = 1, CMD_SPRITE = 2 };
// layert.kind.
enum { LAYER_EMPTY = 0, LAYER_SHAPE = 1, LAYER_SPRITE = 2 };
// Kinds of sprite instance names ("video(", "scene(", "effect(", anything else).
enum { NAME_PLAIN = 0, NAME_VIDEO = 1, NAME_SCENE = 2, NAME_EFFECT = 3 };
// Bitmap kinds (imaget.flags of a bitmap record in the file).
enum { BITMAP_JPEG = 2, BITMAP_JPEG_ALPHA = 3, BITMAP_LOSSLESS = 4, BITMAP_LOSSLESS_ALPHA = 5 };
// Lossless formats (first byte of kind 4 and 5 data).
enum { LOSSLESS_PALETTE = 3, LOSSLESS_RGB565 = 4, LOSSLESS_ARGB32 = 5 };

struct designt;
struct moviet;
struct framet;
struct commandt;
struct placet;
struct spritet;
struct shapet;
struct layert;

// ---- records --------------------------------------------------------------------------------
// A writer need not pad: a record may start at any byte offset of the payload. The records
// are used in place, so each type has alignment 1 (packed: same layout, no padding) and is
// read through its fields; a record's own alignment never has to be checked.
#define DZN_RECORD __attribute__((packed))

// 2D affine transform: (x, y) -> (xx*x + xy*y + tx, yx*x + yy*y + ty). Six zero words are
// the null transform, which playback treats as no transform at all.
struct DZN_RECORD matrix2dt {
  float xx, xy, yx, yy, tx, ty;
};
static_assert(sizeof(matrix2dt) == 24, "matrix2dt is 24 bytes");

// Colour transform: multiplier and offset (1/255 units) per channel, alpha first.
struct DZN_RECORD cxformt {
  float aMul;
  int32_t aAdd;
  float rMul;
  int32_t rAdd;
  float gMul;
  int32_t gAdd;
  float bMul;
  int32_t bAdd;
};
static_assert(sizeof(cxformt) == 32, "cxformt is 32 bytes");

// The root record, at payload offset 0.
struct DZN_RECORD designt {
  ptr32<ptr32<imaget>> bitmaps;  // numBitmaps pointers to bitmap records
  int32_t numBitmaps;
  ptr32<ptr32<shapet>> objects;  // numObjects pointers to shapes
  int32_t numObjects;
  ptr32<ptr32<moviet>> movies;   // movies[0] the main timeline, then the sprites
  int32_t numMovies;             // at least 1
};
static_assert(sizeof(designt) == 24, "designt is 24 bytes");

// A timeline: the main one or a sprite.
struct DZN_RECORD moviet {
  int32_t id;              // character ID of a sprite
  ptr32<framet> frames;    // numFrames frame entries
  ptr32<layert> layers;    // written by preparation: MAX_LAYERS layers
  int32_t numFrames;       // at least 1
  float framePos;          // written by preparation (0.0) and playback
};
static_assert(sizeof(moviet) == 20, "moviet is 20 bytes");

struct DZN_RECORD framet {
  ptr32<commandt> commands;  // first command, null when the frame changes nothing
  uint32_t unused;           // not read
};
static_assert(sizeof(framet) == 8, "framet is 8 bytes");

struct DZN_RECORD commandt {
  int32_t type;  // CMD_REMOVE, CMD_PLACE, CMD_SPRITE; other values are skipped
  union DZN_RECORD {
    int32_t depth;          // CMD_REMOVE: the depth to empty
    ptr32<placet> place;    // CMD_PLACE
    ptr32<spritet> sprite;  // CMD_SPRITE
  } data;
  ptr32<commandt> next;  // next command of the frame, null after the last
};
static_assert(sizeof(commandt) == 12, "commandt is 12 bytes");

// Shape placement (data of a CMD_PLACE).
struct DZN_RECORD placet {
  int32_t id;               // character ID of the shape
  int32_t depth;            // 0 to 99
  int32_t unused0;          // not used by the player
  uint32_t unused1;         // not read
  ptr32<shapet> object;     // the shape; null in the file: looked up by id in preparation
  ptr32<matrix2dt> matrix;  // or null
  ptr32<cxformt> cxform;    // or null
};
static_assert(sizeof(placet) == 28, "placet is 28 bytes");

// Sprite placement (data of a CMD_SPRITE).
struct DZN_RECORD spritet {
  uint32_t unused0;         // not read
  int32_t id;               // character ID of the sprite; -1: update what stands at depth
  int32_t depth;            // 0 to 99
  int32_t unused1;          // not used by the player
  ptr32<char> name;         // zero-terminated instance name, or null
  ptr32<moviet> sMovie;     // written by preparation: the sprite's timeline, or null
  ptr32<matrix2dt> matrix;  // or null
  ptr32<cxformt> cxform;    // or null
};
static_assert(sizeof(spritet) == 32, "spritet is 32 bytes");

// A quadrilateral shape filled with a bitmap.
struct DZN_RECORD shapet {
  int32_t id;            // character ID
  int32_t kind;          // 0 plain; SHAPE_VIDEO / SHAPE_SCENE set by preparation
  float xMin, yMin, xMax, yMax;  // bounding box, document units
  ptr32<float> points;   // numPoints (x, y) pairs
  int32_t numPoints;     // 5 for a drawable shape (four corners, the first again)
  union DZN_RECORD {
    int32_t id;            // in the file: the ID of the filling bitmap
    ptr32<imaget> image;   // after preparation: the bitmap record
    ptr32<void> surface;   // or the record of a video or 3D scene surface
  } bitmap;
  matrix2dt fillMatrix;  // bitmap space -> shape space
};
static_assert(sizeof(shapet) == 60, "shapet is 60 bytes");

// Bitmap records are imaget (image/image.h), 28 bytes: id, flags (the kind in the file),
// width, height, texture, size (encoded bytes), raw (encoded data, then 32-bit pixels).

// One depth of one timeline during playback; held in memory only (tables of MAX_LAYERS,
// zero-filled by preparation). `color`/`matrix` is the shown state, `nextColor`/`nextMatrix`
// the state at the next keyframe.
struct layert {
  uint32_t flags;          // LAYER_COLOR
  int32_t kind;            // LAYER_EMPTY, LAYER_SHAPE, LAYER_SPRITE
  ptr32<void> object;      // the shapet (shape) or the sprite's moviet
  float color[4];          // r, g, b, a shown
  matrix2dt matrix;        // transform shown
  float nextColor[4];      // colour at the next keyframe
  matrix2dt nextMatrix;    // transform at the next keyframe
  // What `object` is (LAYER_SHAPE or LAYER_SPRITE, LAYER_EMPTY while unset). The target pass
  // changes `kind` without changing `object`, so the two can disagree for a frame; playback
  // only draws or descends into a layer whose object is of the kind it stands for.
  int32_t objectKind;
};
static_assert(sizeof(layert) == 96, "layert is 96 bytes");
