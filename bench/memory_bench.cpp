// Small allocations from the memory system against the C library's malloc for the same
// sizes. The memory system is a pointer bump, so the ratio shows what that buys.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <vector>

#include "core/interfaces.h"
#include "memory/memsys.h"
#include "system/startup.h"

static const int SIZES[] = {8, 24, 40, 16, 100, 64, 12, 200};
enum { BATCH = 4096 };

static void BM_MemMalloc(benchmark::State& state) {
  getInterfaces();
  interfaces.mem->init(64 << 20);
  for (auto _ : state) {
    interfaces.mem->setFreePoint();
    for (int i = 0; i < BATCH; ++i) benchmark::DoNotOptimize(interfaces.mem->malloc(SIZES[i & 7]));
    interfaces.mem->freeMemFromPoint();
  }
  state.SetItemsProcessed(state.iterations() * BATCH);
  interfaces.mem->free();
}
BENCHMARK(BM_MemMalloc);

// The baseline: the same sizes from malloc; blocks are released in one sweep afterwards,
// the nearest the C library comes to giving back a whole batch at once.
static void BM_SystemMalloc(benchmark::State& state) {
  std::vector<void*> blocks(BATCH);
  for (auto _ : state) {
    for (int i = 0; i < BATCH; ++i) {
      blocks[i] = std::malloc(SIZES[i & 7]);
      benchmark::DoNotOptimize(blocks[i]);
    }
    for (int i = 0; i < BATCH; ++i) std::free(blocks[i]);
  }
  state.SetItemsProcessed(state.iterations() * BATCH);
}
BENCHMARK(BM_SystemMalloc);
