// decore: the one-call video decoder protocol the digital video library speaks (memory needs,
// start, post-processing level, instance selection, decode frame, release), on top of
// libavcodec's MPEG-4 Part 2 decoder. One decoder context per instance, found by the handle.
#pragma once
#include <cstdint>

// Option codes (the second argument).
enum : uint32_t {
  DECORE_FRAME = 0,          // param1: decore_framet, param2: the instance's decore_paramt
  DECORE_MEMORY = 0x4000,    // param1: decore_paramt with the sides, param2: decore_memoryt out
  DECORE_START = 0x8000,     // param1: decore_paramt with sides, output format and buffers
  DECORE_RELEASE = 0x10000,  // no params: the handle's instance is finished
  DECORE_SELECT = 0x10001,   // param1: the instance's decore_paramt; later frames go to it
  DECORE_POSTPROC = 0x20000, // param1: decore_postproct
};

// Results: 0 is success; every other value names why nothing was done (decore_resultText).
enum {
  DECORE_OK = 0,
  DECORE_ERR_HANDLE,        // null handle
  DECORE_ERR_OPTION,        // unknown option code
  DECORE_ERR_PARAM,         // a record is missing or holds a value out of range
  DECORE_ERR_FORMAT,        // output format other than DECORE_FORMAT_BGRA
  DECORE_ERR_INSTANCE,      // no started instance for this handle
  DECORE_ERR_SELECT,        // a frame for an instance that is not the selected one
  DECORE_ERR_DECODER,       // libavcodec could not be set up (or ran out of memory)
  DECORE_ERR_FRAME,         // the decoder rejected the frame's bytes
  DECORE_ERR_NO_PICTURE,    // the frame gave no picture (empty, or a header only)
  DECORE_ERR_PICTURE_SIZE,  // the picture's sides differ from the instance's
  DECORE_RESULTS
};

enum {
  DECORE_BUFFERS = 6,        // buffers an instance asks for, in decore_memoryt order
  DECORE_FORMAT_BGRA = 8,    // 32 bits a pixel: B, G, R and 255, top row first
  DECORE_PARAM_BYTES = 100,  // the block callers allocate for a decore_paramt
  DECORE_MAX_SIDE = 4096,    // largest picture side an instance accepts
  DECORE_LEVEL_MAX = 100,    // post-processing levels are 0 (off) ... 100
};

// The instance's parameter record; callers give it a zero-filled DECORE_PARAM_BYTES block.
struct decore_paramt {
  int32_t width;                   // picture sides in pixels, 1 ... DECORE_MAX_SIDE
  int32_t height;
  int32_t outputFormat;            // DECORE_FORMAT_BGRA
  int32_t timeIncrement;           // 0; not used
  void* buffers[DECORE_BUFFERS];   // the caller's blocks of the sizes DECORE_MEMORY reported
};
static_assert(sizeof(decore_paramt) <= DECORE_PARAM_BYTES, "decore_paramt fits its 100-byte block");

// Byte counts of the six buffers (0: that buffer is not used).
struct decore_memoryt {
  int32_t sizes[DECORE_BUFFERS];
};

// One frame to decode.
struct decore_framet {
  void* dest;          // destination pixels (stride x height x 4 bytes), written when render is 1
  const void* stream;  // the compressed frame (need not be padded: decore copies it)
  int32_t length;      // its byte count
  int32_t render;      // 1: write the picture; 0: decode only (keeps the reference frames)
  int32_t stride;      // destination row length in pixels, at least the width
};

struct decore_postproct {
  int32_t level;  // 0: off; 1 ... 49: deblocking; 50 ... 100: deblocking and deringing
};

// The decoder call. `handle` names the instance (a null handle is refused). Returns DECORE_OK
// or a DECORE_ERR_ value; a frame that fails leaves the destination as it was.
int decore(const void* handle, uint32_t option, void* param1, void* param2);

// A short English text for a result ("the decoder rejected the frame").
const char* decore_resultText(int result);

// Number of instances started and not yet released (for tests).
int decore_instances();
