// The DV file checker: every count, side, offset and byte count of the header and the index
// is checked against the file's size before the loader turns the index into addresses.
#include "format/dvfile.h"

#include <cmath>
#include <cstdio>
#include <cstring>

static int32_t readInt(const uint8_t* p) {
  int32_t v;
  std::memcpy(&v, p, 4);
  return v;
}

static float readFloat(const uint8_t* p) {
  float v;
  std::memcpy(&v, p, 4);
  return v;
}

// The macro fills why only when a buffer is given, then returns 0 from dvfile_check. The do-while
// wrapper lets it stand as the single statement of an if.
#define DV_REFUSE(...)                          \
  do {                                          \
    if (why && whyLen) std::snprintf(why, whyLen, __VA_ARGS__); \
    return 0;                                   \
  } while (0)

int dvfile_check(const uint8_t* file, uint64_t size, char* why, size_t whyLen) {
  // Reading the magic needs 4 bytes, so the size test comes first.
  if (size < 4 || readInt(file + DVFILE_MAGIC) != static_cast<int32_t>(DV_MAGIC))
    DV_REFUSE("the file does not start with \"DV!!\"");
  // From here on, every header field up to offset 64 can be read.
  if (size < DVFILE_HEADER)
    DV_REFUSE("the header is cut short (%llu of %u bytes)", static_cast<unsigned long long>(size),
              static_cast<unsigned>(DVFILE_HEADER));
  int32_t width = readInt(file + DVFILE_WIDTH), height = readInt(file + DVFILE_HEIGHT);
  if (width < 1 || width > static_cast<int32_t>(DVFILE_MAX_SIDE) || height < 1 ||
      height > static_cast<int32_t>(DVFILE_MAX_SIDE))
    DV_REFUSE("the picture size %d x %d is outside 1 ... %u on a side", width, height,
              static_cast<unsigned>(DVFILE_MAX_SIDE));
  int32_t numFrames = readInt(file + DVFILE_NUMFRAMES);
  if (numFrames < 1) DV_REFUSE("the frame count %d is below 1", numFrames);
  int32_t curFrame = readInt(file + DVFILE_CURFRAME);
  // With 3 frames, only 0, 1 and 2 pass.
  if (curFrame < 0 || curFrame >= numFrames)
    DV_REFUSE("the next frame %d is outside the %d frames", curFrame, numFrames);
  float speed = readFloat(file + DVFILE_SPEED), startTime = readFloat(file + DVFILE_STARTTIME);
  if (!std::isfinite(speed)) DV_REFUSE("the speed is not a finite number");
  if (!std::isfinite(startTime)) DV_REFUSE("the start time is not a finite number");

  // 64-bit sums: a count of 2^31 - 1 entries must not wrap around.
  int64_t indexOffset = readInt(file + DVFILE_INDEXOFFSET);
  // The largest count, 2^31 - 1, times 8 is about 1.7e10 bytes, which fits an int64.
  int64_t indexBytes = static_cast<int64_t>(numFrames) * DVFILE_ENTRY;
  int64_t indexStart = DVFILE_HEADER + indexOffset;
  // In C++, -3 % 4 is -3, so negative offsets that are not multiples of 4 are refused here. An
  // offset such as -4 is refused by the next test.
  if (indexOffset % 4) DV_REFUSE("the index offset %lld is not a multiple of 4", static_cast<long long>(indexOffset));
  if (indexOffset < 0 || indexStart + indexBytes > static_cast<int64_t>(size))
    DV_REFUSE("the index of %d frames (%lld bytes at %lld) lies outside the file (%llu bytes)", numFrames,
              static_cast<long long>(indexBytes), static_cast<long long>(indexStart),
              static_cast<unsigned long long>(size));
  // The frames start at 64 + count x 8 whatever the index offset says. With 3 frames they start at
  // 88, and the loader uses the same sum.
  uint64_t at = dvfile_firstFrame(numFrames);
  if (at > size)
    DV_REFUSE("the frames would start at %llu, past the end of the file (%llu bytes)",
              static_cast<unsigned long long>(at), static_cast<unsigned long long>(size));
  const uint8_t* entry = file + indexStart;
  for (int32_t i = 0; i < numFrames; ++i, entry += DVFILE_ENTRY) {
    int32_t bytes = readInt(entry);
    if (bytes < 0) DV_REFUSE("frame %d has a negative byte count (%d)", i, bytes);
    // With 70 bytes at 238 in a 300-byte file, the frame would end at 308, so it is refused. Each
    // byte count is at most 2^31 - 1, so the 64-bit sum cannot wrap.
    if (at + static_cast<uint64_t>(bytes) > size)
      DV_REFUSE("frame %d (%d bytes at %llu) ends past the end of the file (%llu bytes)", i, bytes,
                static_cast<unsigned long long>(at), static_cast<unsigned long long>(size));
    at += static_cast<uint64_t>(bytes);
  }
  return 1;
}
