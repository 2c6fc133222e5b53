// Pieces the engine's benchmarks share: the CPU clock they measure with, the baseline that
// load benchmarks are set against (reading a file and copying it into memory), and a reporter
// that keeps each benchmark's time for the ratios a benchmark prints at its end.
#pragma once
#include <benchmark/benchmark.h>
#include <time.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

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

// Loads a file with `load` (which returns what the loader made) once per iteration, the engine
// memory it took given back each time; returns the CPU seconds per load.
template <class Load>
double loadSeconds(benchmark::State& state, Load load) {
  const double start = threadSeconds();
  for (auto _ : state) {
    interfaces.mem->setFreePoint();
    auto* made = load();
    benchmark::DoNotOptimize(made);
    interfaces.mem->freeMemFromPoint();
  }
  return (threadSeconds() - start) / static_cast<double>(state.iterations());
}

// Keeps each benchmark's CPU time per iteration (the median when repeated) for the ratios
// printed at the end; CPU time, because the machines are shared and wall time is noisy.
class ratioReportert : public benchmark::ConsoleReporter {
 public:
  std::map<std::string, double> nanoseconds;
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const auto& r : runs) {
      if (r.run_type == Run::RT_Iteration && r.iterations > 0 && !medianSeen.count(r.run_name.function_name))
        nanoseconds[r.run_name.function_name] = r.cpu_accumulated_time / static_cast<double>(r.iterations) * 1e9;
      if (r.run_type == Run::RT_Aggregate && r.aggregate_name == "median") {
        medianSeen[r.run_name.function_name] = true;
        nanoseconds[r.run_name.function_name] = r.GetAdjustedCPUTime() * 1e3;  // reported in microseconds
      }
    }
    ConsoleReporter::ReportRuns(runs);
  }

 private:
  std::map<std::string, bool> medianSeen;
};
