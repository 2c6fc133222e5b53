// The DZN animation document: the relocatable container ("DZN!") and every record of a
// document, laid out byte for byte as they lie in the file and in memory. The player uses a
// loaded document in place; the compiler writes these layouts and the checker
// (format/dzncheck.h) reads them. Pointer fields are ptr32 (payload offsets in a file, arena
// offsets once the loader has relocated them); all other fields are 32-bit little-endian.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "format/container.h"
#include "platform/arena.h"

// ---- container ------------------------------------------------------------------------------
// magic, R, payload (R bytes, root record at payload offset 0), N, N relocation entries.
// Entries are payload offsets of pointer fields; the first entry is never applied. The magic
// values and the relocation are in format/container.h.

struct dzn_headert {
  uint32_t magic;        // DZN_MAGIC
  uint32_t relocOffset;  // R: relocation table offset, counted from file offset 8
};
static_assert(sizeof(dzn_headert) == 8, "container header is 8 bytes");

// ---- constants ------------------------------------------------------------------------------
enum {
  MAX_LAYERS = 100,      // depths of one timeline, 0 to 99
  SHAPE_VIDEO = 0x1000,  // shapet.kind of a video surface (set by preparation)
  SHAPE_SCENE = 0x2000,  // shapet.kind of a 3D scene surface (set by preparation)
};

// Display-list command types.
enum { CMD_REMOVE = 0, CMD_PLACE = 1, CMD_SPRITE = 2 };
// Kinds of sprite instance names ("video(", "scene(", "effect(", anything else).
enum { NAME_PLAIN = 0, NAME_VIDEO = 1, NAME_SCENE = 2, NAME_EFFECT = 3 };
// Bitmap kinds (the flags word of a bitmap record in the file).
enum { BITMAP_JPEG = 2, BITMAP_JPEG_ALPHA = 3, BITMAP_LOSSLESS = 4, BITMAP_LOSSLESS_ALPHA = 5 };
// Lossless formats (first byte of kind 4 and 5 data).
enum { LOSSLESS_PALETTE = 3, LOSSLESS_RGB565 = 4, LOSSLESS_ARGB32 = 5 };

// What a sprite instance name asks for, by its beginning; a null name is plain.
inline int dzn_nameKind(const char* name) {
  if (!name) return NAME_PLAIN;
  if (!std::strncmp(name, "video(", 6)) return NAME_VIDEO;
  if (!std::strncmp(name, "scene(", 6)) return NAME_SCENE;
  if (!std::strncmp(name, "effect(", 7)) return NAME_EFFECT;
  return NAME_PLAIN;
}

struct imaget;  // a bitmap record is the image library's record (dzn_bitmapt below)
struct designt;
struct moviet;
struct framet;
struct commandt;
struct placet;
struct spritet;
struct shapet;
struct layert;  // the player's playback state of one depth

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

// A bitmap record as the file holds it. In memory it is the image library's imaget (the same
// seven words, which the player asserts): the encoded data at `raw` is replaced by the decoded
// pixels in preparation.
struct DZN_RECORD dzn_bitmapt {
  int32_t id;              // character ID
  uint32_t flags;          // the kind: BITMAP_JPEG .. BITMAP_LOSSLESS_ALPHA
  int32_t width, height;   // written by preparation
  uint32_t texture;        // written by preparation
  int32_t size;            // bytes of encoded data
  ptr32<uint8_t> raw;      // the encoded data, or null when size is 0
};
static_assert(sizeof(dzn_bitmapt) == 28, "a bitmap record is 28 bytes");
