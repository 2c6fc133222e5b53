/*
 * Grows a byte image by appending zero-filled, aligned records and patching 32-bit fields in
 * place, least significant byte first whatever the host. A pointer field stores a payload offset
 * and adds its own offset to the relocation list; repoint rewrites such a field and keeps at most
 * one listing of it.
 */
#include "common/relocimage.h"

#include <algorithm>
#include <cstring>

namespace tools {

uint32_t relocImage::alloc(size_t size, uint32_t align) {
  size_t start = bytes.size();
  // With align 4, an image of 5 bytes gives start 8.
  if (align > 1) start = (start + align - 1) / align * align;
  bytes.resize(start + size, 0);
  return static_cast<uint32_t>(start);
}

uint32_t relocImage::addBytes(const void* data, size_t size) {
  uint32_t at = alloc(size);
  if (size) std::memcpy(bytes.data() + at, data, size);
  return at;
}

// The terminating zero is included: "ab" takes 3 bytes.
uint32_t relocImage::addString(const std::string& text) { return addBytes(text.c_str(), text.size() + 1); }

void relocImage::put32(uint32_t offset, uint32_t value) {
  if (bytes.size() < size_t(offset) + 4) bytes.resize(size_t(offset) + 4, 0);
  bytes[offset] = uint8_t(value);
  bytes[offset + 1] = uint8_t(value >> 8);
  bytes[offset + 2] = uint8_t(value >> 16);
  bytes[offset + 3] = uint8_t(value >> 24);
}

void relocImage::putFloat(uint32_t offset, float value) {
  uint32_t bits;
  std::memcpy(&bits, &value, 4);
  put32(offset, bits);
}

void relocImage::putPtr(uint32_t offset, uint32_t target) {
  put32(offset, target);
  if (target) relocs.push_back(offset);
}

void relocImage::repoint(uint32_t offset, uint32_t target) {
  // Drops every listing of offset before putPtr lists it again.
  relocs.erase(std::remove(relocs.begin(), relocs.end(), offset), relocs.end());
  putPtr(offset, target);
}

uint32_t relocImage::get32(uint32_t offset) const {
  if (size_t(offset) + 4 > bytes.size()) return 0;
  const uint8_t* p = bytes.data() + offset;
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

}  // namespace tools
