// Ogg Vorbis stream: opens the soundtrack (reading its three header packets), feeds the
// compressed bytes to the Ogg sync layer in 4096-byte chunks, and turns the pages completed
// so far into 16-bit stereo PCM. Depends on the memory system and the file system.
#include "sound/vorbis.h"

#include "sound/vorbis_stream.h"

#include <cstring>

#include "core/error.h"
#include "core/interfaces.h"
#include "files/files.h"
#include "memory/memsys.h"

static const char banner[] __attribute__((used)) = "Ogg Vorbis interface library v0.1";

static const vorbis_Interfacet vorbis_Interface = {
    vorbis_initStream,   // initStream
    vorbis_closeStream,  // closeStream
    vorbis_getBlock,     // getBlock
    vorbis_nextBlock,    // nextBlock
};

const vorbis_Interfacet* vorbis_getInterface() {
  return &vorbis_Interface;
}

int16_t vorbis_sampleToInt16(float x) {
  float v = x * 32767.0f;
  if (v >= 32767.0f) return 32767;
  if (v <= -32768.0f) return -32768;
  if (v != v) return 0;  // NaN: a damaged packet must not reach the speakers as noise
  return (int16_t)v;     // truncates toward zero
}

// A file refused while its headers are read: the library states taken so far (the sync
// layer; with `stream` also the stream, info and comment states) are given back before the
// fatal error, which then leaves nothing behind where it does not end the process (the fuzz
// build goes on with the next input).
[[noreturn]] static void refuse(vorbis_streamt* stream, bool withStream, const char* message) {
  if (withStream) {
    ogg_stream_clear(&stream->streamState);
    vorbis_comment_clear(&stream->comment);
    vorbis_info_clear(&stream->info);
  }
  ogg_sync_clear(&stream->syncState);
  error_fatal("%s", message);
}

vorbis_streamt* vorbis_initStream(const char* oggfile) {
  vorbis_streamt* stream;
  int size;
  GUARD_NZ_FAIL(stream = (vorbis_streamt*)interfaces.mem->malloc(sizeof(vorbis_streamt)),
                "(int)(stream = (vorbis_streamt *)interfaces.mem->malloc(sizeof(vorbis_streamt))) (file vorbis(%d)) returned 0x%x\n");
  GUARD_NZ_FAIL(size = interfaces.file->loadFileToTemp(oggfile),
                "size = interfaces.file->loadFileToTemp(oggfile) (file vorbis(%d)) returned 0x%x\n");
  GUARD_NZ_FAIL(stream->raw = (uint8_t*)interfaces.mem->malloc(size),
                "(int)(stream->raw = interfaces.mem->malloc(size)) (file vorbis(%d)) returned 0x%x\n");
  interfaces.mem->copyFromTemp(stream->raw, size);
  stream->size = size;
  stream->pos = 0;
  stream->lastPageEos = 0;

  ogg_sync_init(&stream->syncState);
  vorbis_nextBlock(stream);
  if (ogg_sync_pageout(&stream->syncState, &stream->page) != 1)
    refuse(stream, false, "Input does not appear to be an Ogg bitstream.\n");

  ogg_stream_init(&stream->streamState, ogg_page_serialno(&stream->page));
  vorbis_info_init(&stream->info);
  vorbis_comment_init(&stream->comment);
  if (ogg_stream_pagein(&stream->streamState, &stream->page) < 0)
    refuse(stream, true, "Error reading first page of Ogg bitstream data.\n");
  if (ogg_stream_packetout(&stream->streamState, &stream->packet) != 1)
    refuse(stream, true, "Error reading initial header packet.\n");
  if (vorbis_synthesis_headerin(&stream->info, &stream->comment, &stream->packet) < 0)
    refuse(stream, true, "This Ogg bitstream does not contain Vorbis audio data.\n");

  // The comment and codebook headers. A secondary header the decoder refuses is fatal too:
  // starting synthesis on a half-read setup would crash.
  int i = 0;
  while (i < 2) {
    while (i < 2) {
      int got = ogg_sync_pageout(&stream->syncState, &stream->page);
      if (got == 0) break;  // needs more data
      if (got < 0) continue;  // a gap: take the next page
      ogg_stream_pagein(&stream->streamState, &stream->page);
      while (i < 2) {
        int result = ogg_stream_packetout(&stream->streamState, &stream->packet);
        if (result == 0) break;
        if (result < 0 || vorbis_synthesis_headerin(&stream->info, &stream->comment, &stream->packet) < 0)
          refuse(stream, true, "Corrupt secondary header.  Exiting.\n");
        i++;
      }
    }
    if (vorbis_nextBlock(stream) == -1 && i < 2)
      refuse(stream, true, "The Ogg bitstream ends before its three Vorbis headers.\n");
  }

  if (vorbis_synthesis_init(&stream->dspState, &stream->info) != 0)
    refuse(stream, true, "Corrupt secondary header.  Exiting.\n");
  vorbis_block_init(&stream->dspState, &stream->block);
  return stream;
}

void vorbis_closeStream(vorbis_streamt* stream) {
  ogg_stream_clear(&stream->streamState);
  vorbis_block_clear(&stream->block);
  vorbis_dsp_clear(&stream->dspState);
  vorbis_comment_clear(&stream->comment);
  vorbis_info_clear(&stream->info);
  ogg_sync_clear(&stream->syncState);
}

int vorbis_nextBlock(vorbis_streamt* stream) {
  char* buffer = ogg_sync_buffer(&stream->syncState, VORBIS_CHUNK);
  if (!buffer) return -1;  // the sync layer is unusable (out of memory): treat as the end
  int n = VORBIS_CHUNK;
  if (stream->size - stream->pos < n) n = stream->size - stream->pos;
  if (n < 0) n = 0;
  std::memcpy(buffer, stream->raw + stream->pos, (size_t)n);
  ogg_sync_wrote(&stream->syncState, n);
  stream->pos += n;
  return n == 0 ? -1 : n;
}

// Takes up to `room` frames of decoded PCM into `out`; returns the frames written.
// Mono plays on both channels; of more than two channels the first two are played.
static int takePcm(int16_t* out, vorbis_streamt* stream, int room) {
  int total = 0;
  float** pcm;
  int n;
  const int channels = stream->info.channels;
  while (total < room && (n = vorbis_synthesis_pcmout(&stream->dspState, &pcm)) > 0) {
    int m = n < VORBIS_CONVSIZE ? n : VORBIS_CONVSIZE;
    if (m > room - total) m = room - total;
    const float* left = pcm[0];
    const float* right = channels > 1 ? pcm[1] : pcm[0];
    for (int k = 0; k < m; k++) {
      out[2 * k] = vorbis_sampleToInt16(left[k]);
      out[2 * k + 1] = vorbis_sampleToInt16(right[k]);
    }
    out += 2 * m;
    total += m;
    vorbis_synthesis_read(&stream->dspState, m);
  }
  return total;
}

int vorbis_getBlock(int16_t* out, vorbis_streamt* stream) {
  int total = 0;
  for (;;) {
    // PCM still held by the decoder (a previous call may have stopped at the limit).
    total += takePcm(out + 2 * total, stream, VORBIS_MAX_FRAMES - total);
    if (total >= VORBIS_MAX_FRAMES) return total;

    int got = ogg_stream_packetout(&stream->streamState, &stream->packet);
    if (got < 0) continue;  // a gap: try the next packet
    if (got > 0) {
      if (vorbis_synthesis(&stream->block, &stream->packet) == 0)
        vorbis_synthesis_blockin(&stream->dspState, &stream->block);
      continue;
    }
    // No packet left: after the last page the stream is over, once what it gave is reported.
    if (stream->lastPageEos) return total > 0 ? total : -1;
    for (;;) {
      got = ogg_sync_pageout(&stream->syncState, &stream->page);
      if (got == 0) return total;
      if (got > 0) break;  // negative: a gap in the data, try again
    }
    // Only a page of this stream can end it: the stream refuses pages of other streams.
    const bool ours = ogg_stream_pagein(&stream->streamState, &stream->page) == 0;
    stream->lastPageEos = ours && ogg_page_eos(&stream->page) ? 1 : 0;
  }
}
