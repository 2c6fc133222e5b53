// The layout of an open Ogg Vorbis stream: the library states it wraps. Only the sound module
// and its tests include this; the module's header keeps the libraries' types out of sight.
#pragma once
#include <ogg/ogg.h>
#include <vorbis/codec.h>

#include <cstdint>

#include "sound/vorbis.h"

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
