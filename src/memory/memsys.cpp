// Memory system: a pointer bump over one heap block from the arena, plus the scratch area.
#include "memory/memsys.h"

#include <cstdio>
#include <cstring>

#include "core/error.h"
#include "core/interfaces.h"
#include "core/log.h"
#include "platform/arena.h"

#ifdef ZORVAN_HEAP_POISON
#include <sanitizer/asan_interface.h>
static void poison(const void* p, int64_t n) {
  if (p && n > 0) ASAN_POISON_MEMORY_REGION(p, static_cast<size_t>(n));
}
static void unpoison(const void* p, int64_t n) {
  if (p && n > 0) ASAN_UNPOISON_MEMORY_REGION(p, static_cast<size_t>(n));
}
#else
static void poison(const void*, int64_t) {}
static void unpoison(const void*, int64_t) {}
#endif

static const char banner[] __attribute__((used)) = "memory system library v0.2";

static uint8_t* start;
static uint8_t* heap;
static int freeBytes;
static int lastSize;
static uint8_t* freePoint;
// Bytes at the start of the scratch area that are not poisoned (all of it after mem_init):
// only the part between the old and the new boundary changes.
static int tempUsed = TEMP_SIZE;

// Not const: its last field, temparea, is the scratch area mem_init takes (start-up).
static mem_Interfacet mem_Interface = {
    mem_init,              // init
    mem_free,              // free
    mem_malloc,            // malloc
    mem_freeLast,          // freeLast
    mem_setFreePoint,      // setFreePoint
    mem_freeMemFromPoint,  // freeMemFromPoint
    mem_copyFromTemp,      // copyFromTemp
    nullptr,               // temparea
};

const mem_Interfacet* mem_getInterface() { return &mem_Interface; }

int mem_freeBytes() { return freeBytes; }

void mem_init(int heapSize) {
  GUARD_NZ_FATAL(start = heap = (uint8_t*)arena_alloc(heapSize),
                 "(int)(start = heap = GlobalAlloc(GMEM_FIXED,heapSize)) (file memsys(%d)) returned 0x%x\n");
  GUARD_NZ_FATAL(mem_Interface.temparea = arena_alloc(TEMP_SIZE),
                 "(int)(mem_Interface.temparea = GlobalAlloc(GMEM_FIXED,TEMP_SIZE)) (file memsys(%d)) returned 0x%x\n");
  freeBytes = heapSize;
  lastSize = 0;
  freePoint = nullptr;
  tempUsed = TEMP_SIZE;
  poison(start, heapSize);
  // Both blocks come from fresh arena pages, which already read as zeros: clearing them
  // again would only touch 144 MB for nothing.
}

void* mem_malloc(int size) {
  // Rounded in 64 bits: a size near 2^31 must not wrap into a small one. A negative size
  // would move the top back over live blocks; it is as impossible to hand out as a huge one.
  // In sanitizer builds a poisoned gap follows every block.
  const int64_t rounded = ((static_cast<int64_t>(size) + 15) & ~static_cast<int64_t>(15)) + MEM_GAP;
  if (size < 0 || rounded > freeBytes) error_fatal("heap overflow!");
  freeBytes -= static_cast<int>(rounded);
  lastSize = static_cast<int>(rounded);
  uint8_t* block = heap;
  heap += rounded;
  unpoison(block, size);
  return block;
}

void mem_freeLast() {
  heap -= lastSize;
  freeBytes += lastSize;
  unpoison(heap, lastSize);
  std::memset(heap, 0, static_cast<size_t>(lastSize));
  poison(heap, lastSize);
}

void mem_setFreePoint() {
  if (!freePoint) freePoint = heap;
}

void mem_freeMemFromPoint() {
  if (!freePoint) return;
  freeBytes += static_cast<int>(heap - freePoint);
  poison(freePoint, heap - freePoint);
  heap = freePoint;
  freePoint = nullptr;
}

void mem_copyFromTemp(void* dest, int size) {
  if (size > 0) std::memcpy(dest, mem_Interface.temparea, static_cast<size_t>(size));
}

void mem_tempInUse(int bytes) {
  if (!mem_Interface.temparea) return;
  if (bytes < 0) bytes = 0;
  if (bytes > TEMP_SIZE) bytes = TEMP_SIZE;
  uint8_t* temp = static_cast<uint8_t*>(mem_Interface.temparea);
  if (bytes > tempUsed)
    unpoison(temp + tempUsed, bytes - tempUsed);
  else
    poison(temp + bytes, tempUsed - bytes);
  tempUsed = bytes;
}

void mem_free() {
  // Never started (a fatal error before mem_init): nothing to give back.
  if (!start && !mem_Interface.temparea) return;
  char line[80];
  std::snprintf(line, sizeof line, "mem usage: %d\n", static_cast<int>(heap - start));
  if (interfaces.log) interfaces.log->addLine(line);
  // The arena may hand these pages out again: nothing of them stays poisoned.
  if (start) unpoison(start, (heap - start) + freeBytes);
  unpoison(mem_Interface.temparea, TEMP_SIZE);
  if (mem_Interface.temparea)
    GUARD_Z_FAIL(arena_free(mem_Interface.temparea),
                 "Error 0x%x in (int)GlobalFree(mem_Interface.temparea) (file memsys(%d))\n");
  if (start)
    GUARD_Z_FAIL(arena_free(start), "Error 0x%x in (int)GlobalFree(start) (file memsys(%d))\n");
  // Forget the blocks so a second free (or a later init in tests) starts clean.
  mem_Interface.temparea = nullptr;
  start = heap = nullptr;
  freePoint = nullptr;
  freeBytes = 0;
}
