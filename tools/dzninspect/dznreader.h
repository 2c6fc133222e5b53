// DZN reader: parses a document file without loading it into the engine and gives back the
// records in the writer's terms (so a file can be compared, printed or written again), with
// the player's verdict (every fault the shared checker, format/dzncheck.h, finds) and what
// the reader itself noticed on the way (bitmap data that does not decode, pointer fields
// without relocation entries and other oddities).
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "dznwriter.h"

// What the reader could learn about one bitmap's encoded data.
struct dznr_bitmapInfo {
  int width = -1, height = -1;  // from the lossless header or the JPEG frame header
  int format = -1;              // lossless format (3, 4, 5); -1 for JPEG kinds
  int tableSize = -1;           // palette format: entries minus one
  uint32_t jpegLength = 0;      // kind 3: length of the JPEG stream
  bool decodes = false;         // the zlib parts inflate to the sizes the header promises
};

struct dznr_file {
  size_t fileSize = 0;
  uint32_t magic = 0;
  uint32_t relocOffset = 0;  // R
  int32_t count = 0;         // N as stored
  uint32_t firstEntry = 0;   // the unused first entry (when present)
  std::vector<uint32_t> entries;  // entries 2..N that lie in the file
  uint32_t payloadSize = 0;  // bytes of payload the records were read from

  dznw_document doc;   // the records as read; a type-1 command's object is a shape index
  dznw_layout layout;  // where each record was found (payload offsets)
  std::vector<dznr_bitmapInfo> bitmapInfo;

  std::vector<std::string> errors;    // the checker's faults: the player refuses this file
  std::vector<std::string> warnings;  // what the reader noticed: odd, damaged bitmap data, ...
};

// Parses `size` bytes. Never reads outside them. Returns true when the checker found no fault.
bool dznr_read(const uint8_t* data, size_t size, dznr_file& out);
