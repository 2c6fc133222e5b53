// The arena: one reserved range of at most 4 GiB of address space from which every block
// that a fixed-layout record may point at is taken, and ptr32<T>, the 32-bit pointer field
// such records use (an offset from the arena's base; 0 is null).
#pragma once
#include <cstddef>
#include <cstdint>

// Reserves the address range on first use; further calls do nothing. Returns 0 on failure.
int arena_init();
// Base address of the arena (offset 0). Null before arena_init.
uint8_t* arena_base();
// Takes a block of `size` bytes, committed and zero-filled, page-aligned; null when the
// arena cannot hold it (or `size` is not positive). The arena's first page is never handed out.
void* arena_alloc(int64_t size);
// Gives a block from arena_alloc back. Returns 0 on success, non-zero for an unknown pointer.
int arena_free(void* block);
// Sets the largest total the arena hands out (tests use it to make allocation fail);
// 0 restores the full range.
void arena_setLimit(uint64_t bytes);
// True when [p, p + size) lies inside a block the arena handed out.
bool arena_contains(const void* p, uint64_t size);

// Offset of p from the arena's base (p must lie in the arena or be null).
uint32_t arena_offset(const void* p);

// Packed: alignment 1, so that a record read in place from a file may hold one at any byte
// offset (file formats ask for no padding).
template <class T>
struct __attribute__((packed)) ptr32 {
  uint32_t off;

  ptr32() = default;
  ptr32(T* p) : off(arena_offset(p)) {}
  ptr32& operator=(T* p) {
    off = arena_offset(p);
    return *this;
  }
  T* get() const { return off ? reinterpret_cast<T*>(arena_base() + off) : nullptr; }
  operator T*() const { return get(); }
  T* operator->() const { return get(); }
  explicit operator bool() const { return off != 0; }
};
static_assert(sizeof(ptr32<int>) == 4, "ptr32 must be 32 bits wide");
static_assert(alignof(ptr32<int>) == 1, "ptr32 may lie at any byte offset");
