// Sound benchmarks, measured against the real time of the music: decoding the whole built
// soundtrack (data/velspire.ogg beside the bench folder) through getBlock and nextBlock, and
// the same through the audio callback with its copies and clock reports. x_realtime is
// seconds of music per second of decoding; the goal for the decode is at least 200.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <new>
#include <string>
#include <vector>

#include "core/interfaces.h"
#include "memory/memsys.h"
#include "platform/platform.h"
#include "sound/ssab.h"
#include "sound/ssab_portaudio.h"
#include "sound/vorbis.h"
#include "system/startup.h"

namespace {

// Starts the memory system once and works from the build folder, whose data/ holds the
// soundtrack. False, and the benchmark marked skipped, when the soundtrack has not been built.
bool setUp(benchmark::State& state) {
  static int ready = -1;
  if (ready < 0) {
    getInterfaces();
    interfaces.mem->init(64 << 20);
    std::string build = std::string(plat_exeDir()) + "..";
    ready = chdir(build.c_str()) == 0 && access("data/velspire.ogg", R_OK) == 0;
  }
  if (ready != 1) state.SkipWithError("data/velspire.ogg is missing: build the show_music target");
  return ready == 1;
}

double fakeClock() { return 0.0; }

void BM_VorbisDecode(benchmark::State& state) {
  if (!setUp(state)) return;
  std::vector<int16_t> buffer(VORBIS_MAX_FRAMES * 2);
  int64_t frames = 0;
  for (auto _ : state) {
    interfaces.mem->setFreePoint();
    vorbis_streamt* s = vorbis_initStream("velspire.ogg");
    for (;;) {
      int got = vorbis_getBlock(buffer.data(), s);
      int fed = vorbis_nextBlock(s);
      if (got > 0) frames += got;
      if (got <= 0 && fed == -1) break;
    }
    benchmark::DoNotOptimize(buffer.data());
    vorbis_closeStream(s);
    interfaces.mem->freeMemFromPoint();
  }
  state.counters["x_realtime"] = benchmark::Counter((double)frames / SAMPLE_RATE, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_VorbisDecode)->Unit(benchmark::kMillisecond);

void BM_SoundCallback(benchmark::State& state) {
  if (!setUp(state)) return;
  std::vector<int16_t> out(SSAB_FRAMES_PER_BUFFER * 2);
  int64_t frames = 0;
  for (auto _ : state) {
    interfaces.mem->setFreePoint();
    vorbis_streamt* v = vorbis_initStream("velspire.ogg");
    ssab_streamt* s = (ssab_streamt*)interfaces.mem->malloc(sizeof(ssab_streamt));
    new (s) ssab_streamt;
    s->vorbis = v;
    s->timeSource = fakeClock;
    ssab_clockReset(&s->clock);
    while (ssab_paCallback(nullptr, out.data(), SSAB_FRAMES_PER_BUFFER, nullptr, 0, s) == paContinue)
      frames += SSAB_FRAMES_PER_BUFFER;
    benchmark::DoNotOptimize(out.data());
    vorbis_closeStream(v);
    interfaces.mem->freeMemFromPoint();
  }
  state.counters["x_realtime"] = benchmark::Counter((double)frames / SAMPLE_RATE, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_SoundCallback)->Unit(benchmark::kMillisecond);

}  // namespace
