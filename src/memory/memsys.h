// The memory system: one stack-like heap taken at start-up (blocks are never freed one at a
// time) and the 16 MiB scratch area `temparea` into which whole files are read.
#pragma once
#include <cstdint>

enum { TEMP_SIZE = 16777216 };

struct mem_Interfacet {
  void (*init)(int heapSize);               // 0: takes heap and scratch area, zero-filled
  void (*free)();                           // 1: gives both back, logs "mem usage"
  void* (*malloc)(int size);                // 2: next block, rounded to 16; never null
  void (*freeLast)();                       // 3: takes back (and clears) the latest block
  void (*setFreePoint)();                   // 4: remembers the top (one point, not a stack)
  void (*freeMemFromPoint)();               // 5: takes back all since the point (not cleared)
  void (*copyFromTemp)(void* dest, int size);  // 6: copies from the start of temparea
  void* temparea;                           // 7 (data): the 16 MiB scratch area
};
static_assert(sizeof(mem_Interfacet) == 8 * sizeof(void*), "mem table has 8 slots");

void mem_init(int heapSize);
void mem_free();
void* mem_malloc(int size);
void mem_freeLast();
void mem_setFreePoint();
void mem_freeMemFromPoint();
void mem_copyFromTemp(void* dest, int size);
const mem_Interfacet* mem_getInterface();

// For tests and benchmarks: bytes still free in the heap.
int mem_freeBytes();
