// The DV video file: a 64-byte header, a frame index of (byte count, address word) pairs and
// the compressed MPEG-4 Part 2 frames back to back. Constants of the layout and the checker
// that the loader, the encoder and the frame dumper share. Dependency-free: bytes in memory.
#pragma once
#include <cstddef>
#include <cstdint>

enum : uint32_t {
  DV_MAGIC = 0x21215644u,  // "DV!!"
};

// Byte offsets of the header's fields, and the sizes of the layout.
enum {
  DVFILE_MAGIC = 0,
  DVFILE_DECPARAM = 4,    // any value in the file; the decoder parameter record once begun
  DVFILE_WIDTH = 8,       // int32, 1 ... DVFILE_MAX_SIDE
  DVFILE_HEIGHT = 12,     // int32, 1 ... DVFILE_MAX_SIDE
  DVFILE_CURFRAME = 16,   // int32, the next frame to decode: 0 in files
  DVFILE_NUMFRAMES = 20,  // int32, at least 1
  DVFILE_SPEED = 24,      // float, playback speed factor (0.0 stands for 1.0)
  DVFILE_STARTTIME = 28,  // float, scene time playback began (0.0: not started)
  DVFILE_INDEXOFFSET = 32,  // int32, the index's offset from DVFILE_HEADER (0 in files)
  DVFILE_IMAGE = 36,      // 28 bytes: the frame image record, filled when decoding begins
  DVFILE_HEADER = 64,     // the index starts here plus the index offset
  DVFILE_ENTRY = 8,       // one index entry: int32 byte count, 32-bit address word
  DVFILE_MAX_SIDE = 1024, // the largest side the renderers' power-of-two stretch supports
};

// Checks a DV file of `size` bytes at `file` against itself before anything is used: the
// magic, the whole header, the sides (1 ... 1024), the frame count (at least 1), the next
// frame (0 ... count - 1), the speed and start time (finite numbers), the index offset (a
// multiple of 4) and the whole index inside the file, every byte count at least 0 and all frames together,
// from 64 + count x 8 on, inside the file. Returns 1 for a sound file; otherwise 0 with a
// sentence naming the fault (no file name, e.g. "frame 2 (70 bytes at 238) ends past the
// end of the file (300 bytes)") in why[whyLen]. Nothing is changed.
int dvfile_check(const uint8_t* file, uint64_t size, char* why, size_t whyLen);

// Offset of the first frame: frames follow the index's place at offset 64, count x 8 bytes,
// whatever the index offset says.
inline uint64_t dvfile_firstFrame(int32_t numFrames) {
  return DVFILE_HEADER + static_cast<uint64_t>(numFrames) * DVFILE_ENTRY;
}
