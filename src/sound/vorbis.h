// Ogg Vorbis stream: the soundtrack file, read whole into the heap, decoded on demand into
// 16-bit interleaved stereo by the sound output's audio callback. Wraps libogg and libvorbis.
#pragma once
#include <cstdint>

enum {
  VORBIS_CHUNK = 4096,        // bytes fed to the sync layer by one nextBlock
  VORBIS_CONVSIZE = 2048,     // most frames taken from the decoder in one read
  VORBIS_MAX_FRAMES = 32768,  // most frames one getBlock writes (the sound output's buffer)
};

// One open stream, in the memory system's heap (never freed); its layout, which holds the
// Ogg and Vorbis library states, is in sound/vorbis_stream.h for this module and its tests.
struct vorbis_streamt;

struct vorbis_Interfacet {
  // 0: opens data/<oggfile>: reads it into the heap and its three headers into the decoder.
  //    A file that is not Ogg Vorbis, or ends before its headers, is fatal. Never null.
  vorbis_streamt* (*initStream)(const char* oggfile);
  // 1: releases the library states; the heap blocks stay. No result.
  void (*closeStream)(vorbis_streamt* stream);
  // 2: decodes the pages the feeds have completed into `out` (16-bit stereo, at most
  //    VORBIS_MAX_FRAMES frames; what does not fit waits for the next call). Returns the
  //    frames written, 0 when nothing was ready, -1 once the last page is used up.
  int (*getBlock)(int16_t* out, vorbis_streamt* stream);
  // 3: feeds the next VORBIS_CHUNK bytes of the file to the sync layer; returns the bytes
  //    fed (1..4096), or -1 when the whole file has been fed.
  int (*nextBlock)(vorbis_streamt* stream);
};
static_assert(sizeof(vorbis_Interfacet) == 4 * sizeof(void*), "vorbis table has 4 slots");

vorbis_streamt* vorbis_initStream(const char* oggfile);
void vorbis_closeStream(vorbis_streamt* stream);
int vorbis_getBlock(int16_t* out, vorbis_streamt* stream);
int vorbis_nextBlock(vorbis_streamt* stream);
const vorbis_Interfacet* vorbis_getInterface();

// One decoded sample as a 16-bit value: x * 32767 truncated toward zero, clamped to
// -32768..32767 (NaN gives 0). What getBlock writes.
int16_t vorbis_sampleToInt16(float x);
