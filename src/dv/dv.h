// The digital video library: DV files loaded whole and used in place as the video record,
// one decoder instance per video, frames decoded in order into the video's frame image
// (B, G, R, A, top row first) for the renderers to upload.
#pragma once
#include <cstddef>
#include <cstdint>

#include "dv/decore.h"
#include "image/image.h"
#include "platform/arena.h"

// One index entry: the frame's byte count and, once loaded, its address.
struct dvIndext {
  int32_t bytes;
  ptr32<uint8_t> frame;
};
static_assert(sizeof(dvIndext) == 8, "a DV index entry is 8 bytes");

// The video record: the loaded file's header from offset 4 on, used in place.
struct dvt {
  ptr32<decore_paramt> decParam;  // the decoder parameter record (dv_decBegin); null before
  int32_t width;                  // picture sides in pixels, 1 ... 1024
  int32_t height;
  int32_t curFrame;               // next frame to decode (players advance it)
  int32_t numFrames;              // at least 1
  float speed;                    // playback speed factor; 0.0 stands for 1.0
  float startTime;                // scene time playback began; 0.0: not started
  ptr32<dvIndext> index;          // the frame index (the file's index offset until loaded)
  imaget image;                   // the frame image (dv_decBegin); cleared at load
};
static_assert(sizeof(dvt) == 60, "dvt is the 60 header bytes behind the magic");
static_assert(offsetof(dvt, index) == 28 && offsetof(dvt, image) == 32, "dvt fields at their file offsets - 4");

struct dv_Interfacet {
  int (*decBegin)(dvt* dv, imaget* image);  // 0: decoder instance into `image`; 0, -1 for null dv
  int (*decEnd)(dvt* dv);                   // 1: releases the decoder instance; 0
  // 2: decodes frame `frame` (decode in order) into image->raw; 0, -1 for a null dv (or a
  // frame number outside the video, or a video not begun: nothing is decoded)
  int (*decDecode)(dvt* dv, int frame, imaget* image);
  dvt* (*loadDV)(const char* dvfile);      // 3: the loaded video; null (after a message) when refused
  // 4: decodes curFrame and advances it (modulo numFrames); 1 when it was the last frame,
  // else 0; -1 for a null dv
  int (*getNextFrame)(dvt* dv, imaget* image);
};
static_assert(sizeof(dv_Interfacet) == 5 * sizeof(void*), "dv table has 5 slots");

const dv_Interfacet* dv_getInterface();

int dv_decBegin(dvt* dv, imaget* image);
int dv_decEnd(dvt* dv);
int dv_decDecode(dvt* dv, int frame, imaget* image);
dvt* dv_loadDV(const char* dvfile);
int dv_getNextFrame(dvt* dv, imaget* image);

// Post-processing level every video's decoder is given (0 off ... 100).
enum { DV_POSTPROC_LEVEL = 59 };

// For tests and tools: the decoder call the library makes (null: decore itself).
typedef int (*dv_decodert)(const void* handle, uint32_t option, void* param1, void* param2);
void dv_setDecoder(dv_decodert decoder);
