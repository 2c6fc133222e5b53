// The player's view of a DZN document: the file's records (format/dzn.h, where the format is
// stated once for the player, the compiler and the inspector) and the playback state the
// player keeps beside them.
#pragma once
#include <cstddef>
#include <cstdint>

#include "format/dzn.h"
#include "image/image.h"
#include "platform/arena.h"

// A bitmap record of a document is used in place as the image library's record.
static_assert(sizeof(imaget) == sizeof(dzn_bitmapt) && offsetof(imaget, flags) == offsetof(dzn_bitmapt, flags) &&
                  offsetof(imaget, size) == offsetof(dzn_bitmapt, size) &&
                  offsetof(imaget, raw) == offsetof(dzn_bitmapt, raw),
              "a DZN bitmap record is an imaget");

enum { LAYER_COLOR = 2 };  // layert.flags: the layer carries a colour
// layert.kind.
enum { LAYER_EMPTY = 0, LAYER_SHAPE = 1, LAYER_SPRITE = 2 };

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
