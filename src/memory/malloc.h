// The malloc emulation: an ordinary allocate/free pair on a private growable heap, for the
// JPEG library's working memory. Blocks are zero-filled; the heap goes at freeSystem.
#pragma once

struct malloc_Interfacet {
  void (*initSystem)(int heapSize);  // 0: creates the heap (failure reported, not fatal)
  void (*freeSystem)();              // 1: destroys the heap and every block left in it
  void* (*malloc)(int size);         // 2: zero-filled block, null when refused
  void (*free)(void* block);         // 3: gives a block back
};
static_assert(sizeof(malloc_Interfacet) == 4 * sizeof(void*), "malloc table has 4 slots");

void malloc_initSystem(int heapSize);
void malloc_freeSystem();
void* malloc_malloc(int size);
void malloc_free(void* handle);
const malloc_Interfacet* malloc_getInterface();

// For tests: the private heap in use (null before initSystem).
struct plat_heapt* malloc_heap();
