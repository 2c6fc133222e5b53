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

// Heap poisoning. AddressSanitizer cannot see inside the heap, so in sanitizer builds every
// byte of it that no live block owns is poisoned: the gap of MEM_GAP bytes that follows each
// block (after rounding), what freeLast and freeMemFromPoint take back, and the unused rest.
// The scratch area past the last file read into it is poisoned too (mem_tempInUse). An
// over-read inside the heap is then reported like one in malloc's. Elsewhere MEM_GAP is 0 and
// the calls cost nothing.
#if defined(__SANITIZE_ADDRESS__)
#define ZORVAN_HEAP_POISON 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ZORVAN_HEAP_POISON 1
#endif
#endif
#ifdef ZORVAN_HEAP_POISON
enum { MEM_GAP = 16 };
#else
enum { MEM_GAP = 0 };
#endif
// Declares the first `bytes` of the scratch area in use (a file just read, or work space) and,
// in sanitizer builds, poisons the rest of it. Clamped to 0 ... TEMP_SIZE.
void mem_tempInUse(int bytes);
