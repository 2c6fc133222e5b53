// The relocatable container that DZN documents and 3D scene files share: magic, relocation
// offset R, payload of R bytes, relocation count N and N payload offsets of 32-bit pointer
// fields. Dependency-free: it works on bytes in memory and knows nothing of the engine.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstring>

enum : uint32_t {
  DZN_MAGIC = 0x214E5A44u,  // "DZN!": an animation document
  KYR_MAGIC = 0x2152594Bu,  // "KYR!": a 3D scene file
};

// Byte offsets in a container file.
enum : uint32_t {
  CONTAINER_PAYLOAD = 8,  // the payload (the root record) starts behind magic and R
  CONTAINER_MINIMUM = 12, // magic, R and N: the smallest file that is a container
};

// The little-endian 32-bit word at p (the file's byte order; any alignment): the magic and
// every other word of a container are read through it.
inline uint32_t container_word(const uint8_t* p) {
  uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}

// Checks the relocatable container of `size` bytes at `file` (magic already checked by the caller,
// each format has its own message): R, N and every applied entry (entries 2..N) lie inside the
// payload; then adds `add` to each listed 32-bit field (entry 1 never applied; a field listed
// twice gets it twice). Returns 1 and sets *payloadSize = R on success; on a fault returns 0 and
// writes a sentence naming the fault (no file name, e.g. "relocation entry 3 (offset 90) lies
// outside the payload (64 bytes)") into why[whyLen]. On a fault the bytes may be partly changed.
//
// A sentence names an entry by its index in the table counted from 0, so the first entry applied
// is "relocation entry 1". A field need not be aligned: it is read and written byte-wise.
int container_relocate(uint8_t* file, uint32_t size, uint32_t add, uint32_t* payloadSize, char* why,
                       size_t whyLen);
