// Start-up menu benchmarks: the software blitter drawing the 246 x 264 navigator over the
// panel at the fade's 0.93 (as every paint does), and the glow pass over the navigator's
// pixels, against a memcpy of the panel's bytes measured in the same run. The menu paints
// continuously, so these two passes are its cost per frame. The ratios are printed at the end.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "menu/menu.h"
#include "platform/arena.h"

namespace {

const size_t PANEL_BYTES = MENU_WIDTH * MENU_HEIGHT * 4;

struct setupt {
  std::vector<uint8_t> panel = std::vector<uint8_t>(PANEL_BYTES, 0x40);
  std::vector<uint8_t> copy = std::vector<uint8_t>(PANEL_BYTES);
  imaget navigator{};
  setupt() {
    arena_init();
    uint8_t* p = static_cast<uint8_t*>(arena_alloc(PANEL_BYTES));
    // A translucent picture with some variety, like the painted navigator.
    for (size_t i = 0; i < PANEL_BYTES; ++i) p[i] = static_cast<uint8_t>((i * 37) ^ (i >> 7));
    for (size_t i = 3; i < PANEL_BYTES; i += 4) p[i] = static_cast<uint8_t>(150 + (i >> 2) % 106);
    navigator.width = MENU_WIDTH;
    navigator.height = MENU_HEIGHT;
    navigator.raw = p;
    menu_state.panel = panel.data();
  }
};

setupt& setup() {
  static setupt s;
  return s;
}

void BM_BlitNavigator(benchmark::State& state) {
  setupt& s = setup();
  for (auto _ : state) {
    kyr_RenderImage(0, 0, MENU_WIDTH, MENU_HEIGHT, 0.93f, &s.navigator);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(PANEL_BYTES));
}
BENCHMARK(BM_BlitNavigator)->Unit(benchmark::kMicrosecond);

void BM_GlowNumbers(benchmark::State& state) {
  // The glow draws one random number per navigator pixel and scales three bytes by it.
  setupt& s = setup();
  const uint8_t* in = s.navigator.raw.get();
  for (auto _ : state) {
    uint8_t* out = s.copy.data();
    for (size_t i = 0; i < PANEL_BYTES; i += 4) {
      float e = menu_rand() * (1.0f / 131072.0f) + 0.7f;
      if (in[i + 3] < 255) {
        out[i] = static_cast<uint8_t>(e * in[i]);
        out[i + 1] = static_cast<uint8_t>(e * in[i + 1]);
        out[i + 2] = static_cast<uint8_t>(e * in[i + 2]);
        out[i + 3] = in[i + 3];
      }
    }
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(PANEL_BYTES));
}
BENCHMARK(BM_GlowNumbers)->Unit(benchmark::kMicrosecond);

void BM_MemcpyPanel(benchmark::State& state) {
  setupt& s = setup();
  for (auto _ : state) {
    std::memcpy(s.copy.data(), s.panel.data(), PANEL_BYTES);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(PANEL_BYTES));
}
BENCHMARK(BM_MemcpyPanel)->Unit(benchmark::kMicrosecond);

// CPU time per iteration of each benchmark, for the ratios.
class ratioReportert : public benchmark::ConsoleReporter {
 public:
  std::map<std::string, double> nanoseconds;
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const auto& r : runs)
      if (r.run_type == Run::RT_Iteration && r.iterations > 0)
        nanoseconds[r.run_name.function_name] = r.cpu_accumulated_time / static_cast<double>(r.iterations) * 1e9;
    ConsoleReporter::ReportRuns(runs);
  }
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  ratioReportert reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  auto& t = reporter.nanoseconds;
  if (t.count("BM_BlitNavigator") && t.count("BM_GlowNumbers") && t.count("BM_MemcpyPanel"))
    std::printf("menu: navigator blit / memcpy = %.1f, glow / memcpy = %.1f\n", t["BM_BlitNavigator"] / t["BM_MemcpyPanel"],
                t["BM_GlowNumbers"] / t["BM_MemcpyPanel"]);
  benchmark::Shutdown();
  return 0;
}
