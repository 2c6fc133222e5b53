// Malloc emulation on the platform's private heap.
#include "memory/malloc.h"

#include <cstdio>

#include "core/error.h"
#include "core/interfaces.h"
#include "core/log.h"
#include "platform/platform.h"

// The used attribute keeps this string in the binary even though no code reads it.
static const char banner[] __attribute__((used)) = "malloc emulation library v0.1";

// Null until malloc_initSystem; every allocation and free goes through this one heap.
static plat_heapt* heap;

static const malloc_Interfacet malloc_Interface = {
    malloc_initSystem,  // initSystem
    malloc_freeSystem,  // freeSystem
    malloc_malloc,      // malloc
    malloc_free,        // free
};

const malloc_Interfacet* malloc_getInterface() { return &malloc_Interface; }

plat_heapt* malloc_heap() { return heap; }

static void logLine(const char* line) {
  // Logging is skipped while there is no log interface, so allocations can happen before the log
  // exists.
  if (interfaces.log) interfaces.log->addLine(line);
}

void malloc_initSystem(int heapSize) {
  GUARD_NZ_FAIL(heap = plat_heapCreate(heapSize),
                "(int)(heap = HeapCreate(0,heapSize,0)) (file malloc(%d)) returned 0x%x\n");
}

void* malloc_malloc(int size) {
  char line[80];
  // The 80-byte buffer holds any int; snprintf truncates rather than overruns.
  std::snprintf(line, sizeof line, "malloc %d\n", size);
  logLine(line);
  void* mem;
  GUARD_NZ_FAIL(mem = plat_heapAlloc(heap, size),
                "(int)(mem = (LPVOID)HeapAlloc(heap,HEAP_ZERO_MEMORY,size)) (file malloc(%d)) returned 0x%x\n");
  // The address is printed through uintptr_t so that any pointer width fits the %lx format.
  std::snprintf(line, sizeof line, "memory 0x%lx\n", static_cast<unsigned long>(reinterpret_cast<uintptr_t>(mem)));
  logLine(line);
  return mem;
}

void malloc_free(void* handle) {
  GUARD_NZ_FAIL(plat_heapFree(heap, handle),
                "(int)HeapFree(heap,0,(LPVOID)handle) (file malloc(%d)) returned 0x%x\n");
}

void malloc_freeSystem() {
  // Never started: there is no heap to destroy and nothing to report.
  if (!heap) return;
  GUARD_NZ_FAIL(plat_heapDestroy(heap), "(int)HeapDestroy(heap) (file malloc(%d)) returned 0x%x\n");
  // Cleared so that a second malloc_freeSystem returns early instead of destroying the heap twice.
  heap = nullptr;
}
