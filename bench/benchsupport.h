// Pieces the engine's benchmarks share: the CPU clock they measure with and the baseline that
// load benchmarks are set against (reading a file and copying it into memory).
#pragma once
#include <benchmark/benchmark.h>
#include <time.h>

#include <cstdint>

#include "core/interfaces.h"
#include "files/files.h"
#include "memory/memsys.h"

// CPU time of the calling thread (user and system): the machines are shared, so wall time
// says more about the neighbours than about the code.
inline double threadSeconds() {
  timespec t;
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec);
}

// Reads `file` through the engine's file interface and copies it into engine memory, once per
// iteration; returns the CPU seconds per iteration (the baseline a loader is compared with).
inline double readAndCopySeconds(benchmark::State& state, const char* file) {
  const double start = threadSeconds();
  for (auto _ : state) {
    interfaces.mem->setFreePoint();
    int size = interfaces.file->loadFileToTemp(file);
    void* raw = interfaces.mem->malloc(size);
    interfaces.mem->copyFromTemp(raw, size);
    benchmark::DoNotOptimize(raw);
    interfaces.mem->freeMemFromPoint();
  }
  const double seconds = (threadSeconds() - start) / static_cast<double>(state.iterations());
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * interfaces.file->loadFileToTemp(file));
  return seconds;
}
