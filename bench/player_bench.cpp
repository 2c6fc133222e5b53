// DZN player benchmarks. Loading a 10 MB document against reading and copying the same file
// without relocation (goal: at most 1.2 times the baseline, reported as "ratio"); showing a
// frame of a document with 100 shape layers and 10 nested sprites through a renderer that
// draws nothing (reported as "us_per_frame").
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <time.h>
#include <cstdio>
#include <string>
#include <vector>

#include "benchsupport.h"
#include "core/interfaces.h"
#include "core/log.h"
#include "dznwriter.h"
#include "files/files.h"
#include "memory/memsys.h"
#include "player/zintra.h"
#include "render/record/record.h"
#include "system/startup.h"
#include "common/file.h"

namespace {

// The engine's memory system and a data directory of its own, made once per run.
void startOnce() {
  static bool started = false;
  if (started) return;
  started = true;
  getInterfaces();
  interfaces.mem->init(96 << 20);
  interfaces.kyr = &record_nullInterface;
  char tmpl[] = "/tmp/zorvan-bench-XXXXXX";
  const char* dir = mkdtemp(tmpl);
  if (!dir || chdir(dir) != 0 || mkdir("data", 0755) != 0) std::abort();
}

void writeData(const char* name, const std::vector<uint8_t>& bytes) {
  if (!tools::writeFile(std::string("data/") + name, bytes)) std::abort();
}

dznw_matrix move(float tx, float ty) {
  dznw_matrix m;
  m.tx = tx;
  m.ty = ty;
  return m;
}

// About 10 MB: thirteen 240 KB bitmaps (encoded data the loader does not look at) and a
// timeline of 3000 frames of 30 placements each: one relocation entry per 37 bytes, about as
// dense as the show's own documents.
void writeLargeDocument() {
  static bool written = false;
  if (written) return;
  written = true;
  dznw_document doc;
  uint32_t seed = 1;
  for (int i = 0; i < 13; ++i) {
    dznw_bitmap b;
    b.id = 1000 + i;
    b.kind = 2;
    b.data.resize(240 * 1024);
    for (uint8_t& byte : b.data) byte = static_cast<uint8_t>((seed = seed * 1664525u + 1013904223u) >> 24);
    doc.bitmaps.push_back(std::move(b));
  }
  for (int i = 0; i < 30; ++i) {
    dznw_shape s;
    s.id = i + 1;
    s.bitmap = 1000 + i % 13;
    s.points = {0, 0, 10, 0, 10, 10, 0, 10, 0, 0};
    doc.shapes.push_back(s);
  }
  dznw_movie main;
  for (int f = 0; f < 3000; ++f) {
    dznw_frame frame;
    for (int k = 0; k < 30; ++k) frame.commands.push_back(dznw_placeShape(k + 1, k, move(float(f % 300), float(k))));
    main.frames.push_back(std::move(frame));
  }
  doc.movies.push_back(std::move(main));
  writeData("large.dzn", dznw_serialize(doc));
}

// 90 shapes in the main timeline and a chain of 10 sprites, each holding one shape and the
// next sprite: 100 shape layers. Every frame places every layer again with a new transform
// and colour, so every layer blends.
void writeShowDocument() {
  static bool written = false;
  if (written) return;
  written = true;
  dznw_document doc;
  std::vector<uint8_t> rgba(32 * 32 * 4, 200);
  dznw_bitmap b;
  b.id = 1;
  b.kind = 5;
  b.data = dznw_losslessRaw(5, 32, 32, 0, dznw_encodeARGB32(rgba.data(), 32, 32));
  doc.bitmaps.push_back(b);
  dznw_shape s;
  s.id = 2;
  s.bitmap = 1;
  s.points = {0, 0, 20, 0, 20, 20, 0, 20, 0, 0};
  doc.shapes.push_back(s);
  dznw_cxform tint;
  tint.rMul = 0.9f;
  dznw_movie main;
  for (int f = 0; f < 100; ++f) {
    dznw_frame frame;
    for (int k = 0; k < 90; ++k)
      frame.commands.push_back(dznw_placeShape(2, k, move(float(4 * k + f), float(3 * k)), tint));
    frame.commands.push_back(dznw_placeSprite(10, 90, std::nullopt, move(float(f), 5)));
    main.frames.push_back(std::move(frame));
  }
  doc.movies.push_back(std::move(main));
  for (int level = 0; level < 10; ++level) {
    dznw_movie sprite;
    sprite.id = 10 + level;
    for (int f = 0; f < 40; ++f) {
      dznw_frame frame;
      frame.commands.push_back(dznw_placeShape(2, 0, move(float(f), float(level)), tint));
      if (level < 9) frame.commands.push_back(dznw_placeSprite(11 + level, 1, std::nullopt, move(1, 1)));
      sprite.frames.push_back(std::move(frame));
    }
    doc.movies.push_back(std::move(sprite));
  }
  writeData("show.dzn", dznw_serialize(doc));
}

double baselineSeconds = 0;  // read and copy of large.dzn, CPU seconds per iteration

void BM_ReadAndCopy(benchmark::State& state) {
  startOnce();
  writeLargeDocument();
  baselineSeconds = readAndCopySeconds(state, "large.dzn");
}
BENCHMARK(BM_ReadAndCopy)->Unit(benchmark::kMillisecond);

void BM_LoadDZN(benchmark::State& state) {
  startOnce();
  writeLargeDocument();
  const double perLoad = loadSeconds(state, [] { return zintra_loadDZN("large.dzn"); });
  if (baselineSeconds > 0) state.counters["ratio"] = perLoad / baselineSeconds;
}
BENCHMARK(BM_LoadDZN)->Unit(benchmark::kMillisecond);

void BM_ShowDZN(benchmark::State& state) {
  startOnce();
  writeShowDocument();
  // Played from its start; once it has ended (100 frames) a fresh copy is loaded, outside the
  // measured time, since a clock that runs past the end makes every call a long catch-up.
  designt* d = nullptr;
  float frame = 0.0f;
  auto fresh = [&] {
    interfaces.mem->freeMemFromPoint();
    interfaces.mem->setFreePoint();
    d = zintra_loadDZN("show.dzn");
    zintra_prepareDZN(d);
    frame = 0.0f;
  };
  fresh();
  double spent = 0;
  double start = threadSeconds();
  for (auto _ : state) {
    if (zintra_showDZN(d, frame)) {
      spent += threadSeconds() - start;
      state.PauseTiming();
      fresh();
      state.ResumeTiming();
      start = threadSeconds();
    }
    frame += 25.0f / 60.0f;  // a 60 Hz display on the 25 frames-per-second clock
  }
  spent += threadSeconds() - start;
  interfaces.mem->freeMemFromPoint();
  state.counters["us_per_frame"] = 1e6 * spent / static_cast<double>(state.iterations());
}
BENCHMARK(BM_ShowDZN)->Unit(benchmark::kMicrosecond);

}  // namespace
