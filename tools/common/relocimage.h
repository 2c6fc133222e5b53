// A payload under construction for the engine's relocatable file formats: records are laid out
// in a byte image, little-endian, and every pointer field is listed in a relocation table so the
// loader can turn payload offsets into addresses. The scene and animation writers build on it.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace tools {

struct relocImage {
  std::vector<uint8_t> bytes;
  std::vector<uint32_t> relocs;  // payload offsets of pointer fields, in the order stored

  // Appends `size` zero bytes (the start rounded up to `align`); returns the start offset.
  uint32_t alloc(size_t size, uint32_t align = 4);
  // Appends bytes / a zero-terminated string (4-aligned start); returns the start offset.
  uint32_t addBytes(const void* data, size_t size);
  uint32_t addString(const std::string& text);
  void put32(uint32_t offset, uint32_t value);  // grows the payload when needed
  void putFloat(uint32_t offset, float value);
  // A pointer field: stores `target` and lists `offset` in the relocation table, unless
  // target is 0 (null), which is stored unlisted.
  void putPtr(uint32_t offset, uint32_t target);
  // Changes a pointer field of a built image: stores `target` and leaves `offset` listed once
  // (target not 0) or not at all (0, a null pointer). Linear in the number of entries.
  void repoint(uint32_t offset, uint32_t target);
  uint32_t get32(uint32_t offset) const;  // 0 past the end
};

}  // namespace tools
