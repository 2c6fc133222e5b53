// What every fuzz target shares: the engine started once (tables, memory system, malloc
// emulation, a renderer that draws nothing, silent boxes and log, a data directory of its
// own), and one run of a target with everything it took from the heap given back afterwards.
// A fatal error is a valid answer to bad input: in the fuzz build it ends the run, not the
// process. The targets are plain functions so that the regression test can call them too.
#pragma once
#include <cstddef>
#include <cstdint>

namespace fuzz {

// A target: takes one input, returns nothing of interest.
typedef void (*targett)(const uint8_t* data, size_t size);

// Starts the engine once; later calls do nothing. Inputs are written to data/ under `dir`
// (made if needed), or under a fresh temporary directory removed at exit when `dir` is null.
void start(const char* dir = nullptr);
// Runs `target` on the input: the heap is given back after it, and in the fuzz build a fatal
// error inside it returns here. Returns 0 when it ran to its end, 1 when it was refused by a
// fatal error.
int run(targett target, const uint8_t* data, size_t size);
// Writes the input to data/<name> in the target's data directory.
void writeData(const char* name, const uint8_t* data, size_t size);
// A copy of the input in a heap block of exactly its size (an over-read hits the gap behind
// it in sanitizer builds). Null for an empty input.
uint8_t* heapCopy(const uint8_t* data, size_t size);

// The targets, by name ("dzn", "kyr", "dv", "jpeg", "tga", "bitmap", "ogg", ...); null for a
// name that is not one.
targett find(const char* name);
// Names of all targets, null-terminated.
extern const char* const targetNames[];

}  // namespace fuzz

namespace fuzz {
// Makes the operands (corpus folders, input files) absolute, since start() changes the working
// directory; flags (-name=value) are left alone.
void absoluteOperands(int argc, char** argv);
}  // namespace fuzz

// Defines the entries libFuzzer calls when the target's own program is built.
#ifdef ZORVAN_FUZZ_ENTRY
extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  fuzz::absoluteOperands(*argc, *argv);
  fuzz::start();
  return 0;
}
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::start();
  fuzz::run(fuzz::find(ZORVAN_FUZZ_ENTRY), data, size);
  return 0;
}
#endif
