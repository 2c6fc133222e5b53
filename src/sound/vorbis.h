// Ogg Vorbis stream: the soundtrack file, read whole into the heap, decoded on demand into
// 16-bit interleaved stereo by the sound output's audio callback. Wraps libogg and libvorbis.
#pragma once
#include <ogg/ogg.h>
#include <vorbis/codec.h>

#include <cstdint>

enum {
  VORBIS_CHUNK = 4096,        // bytes fed to the sync layer by one nextBlock
  VORBIS_CONVSIZE = 2048,     // most frames taken from the decoder in one read
  VORBIS_MAX_FRAMES = 32768,  // most frames one getBlock writes (the sound output's buffer)
};

// One open stream, in the memory system's heap (never freed). Used by one thread at a time:
// opened and closed on the main thread, decoded on the audio thread.
struct vorbis_streamt {
  ogg_sync_state syncState;      // page synchronisation over the fed bytes
  ogg_stream_state streamState;  // packet reassembly for the stream's serial number
  ogg_page page;                 // the page last taken out of the sync layer
  ogg_packet packet;             // the packet last taken out of the stream
  vorbis_info info;              // channel count, rate
  vorbis_comment comment;        // the comment header
  vorbis_dsp_state dspState;     // decoder state
  vorbis_block block;            // working block for synthesis
  uint8_t* raw;                  // the whole compressed file
  int32_t pos;                   // bytes of raw fed to the sync layer so far
  int32_t size;                  // size of the file in bytes
  int32_t lastPageEos;           // the page last taken is the stream's last page
};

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
vorbis_Interfacet* vorbis_getInterface();

// One decoded sample as a 16-bit value: x * 32767 truncated toward zero, clamped to
// -32768..32767 (NaN gives 0). What getBlock writes.
int16_t vorbis_sampleToInt16(float x);
