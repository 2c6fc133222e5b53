// Pieces of the crash handler shared by its units and its tests: the formatter, reads that
// cannot fault, the process's mappings and the nearest dynamic symbol of a module. All of it
// is async-signal-safe: no heap, no stdio, no locks.
#pragma once
#include <cstdarg>
#include <cstddef>
#include <cstdint>

#include "crash/crash.h"

// ---- registry access for the handler (registry.cpp) ----------------------------------------
bool crash_registryTryLock();
void crash_registryUnlock();
const threadInfot* crash_registryFirst();
const threadInfot* crash_registryEnd();

// ---- alternate signal stacks (handler.cpp) -------------------------------------------------
// Gives the calling thread an alternate signal stack of its own unless it has one; returns the
// block to hand back to crash_removeAltStack (null when the thread already had a stack).
void* crash_addAltStack();
void crash_removeAltStack(void* block);

// ---- formatting ----------------------------------------------------------------------------
// A small printf: %d %u %x %s %c with '-', '+', '0' flags, a width and 'l'; always
// NUL-terminates (when size > 0) and returns the length written.
int crash_vformat(char* out, size_t size, const char* format, va_list args);
int crash_format(char* out, size_t size, const char* format, ...)
    __attribute__((format(printf, 3, 4)));

// ---- memory --------------------------------------------------------------------------------
// Copies n bytes from `address` of this process; false (and nothing promised in out) when any
// byte is unreadable.
bool crash_readMemory(uint64_t address, void* out, size_t n);

enum { CRASH_MAX_MAPPINGS = 2048, CRASH_MAP_NAMES = 65536 };
struct crash_mappingt {
  uint64_t start, end;  // [start, end)
  uint64_t offset;      // file offset of start
  bool read, exec;
  int name;             // offset of the file name in names, -1 for none
};
struct crash_mapst {
  int count;
  crash_mappingt maps[CRASH_MAX_MAPPINGS];
  int namesUsed;
  char names[CRASH_MAP_NAMES];
};
// Reads /proc/self/maps; false when it cannot be read.
bool crash_readMaps(crash_mapst* out);
const crash_mappingt* crash_findMapping(const crash_mapst* maps, uint64_t address);
// The module an address lies in: its file name (full path) and load address (the start of
// its mapping at file offset 0). False for anonymous memory.
bool crash_findModule(const crash_mapst* maps, uint64_t address, const char** path,
                      uint64_t* base);

// The nearest dynamic symbol at or below `address` in the ELF module loaded at `base`,
// read from the module's dynamic symbol table in memory (what dladdr answers, without its
// lock). Copies the name into `name`; false when the module has no such symbol.
bool crash_nearestDynamicSymbol(uint64_t base, uint64_t address, char* name, size_t nameSize,
                                uint64_t* symbolAddress);
