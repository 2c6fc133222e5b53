// Cost of evaluating keyframe tracks, as one frame of scene animation does per track.
// Each iteration evaluates a 50-key track at the next of 1024 times spread over the whole track,
// so the linear segment search walks on average half the keys. Baselines measured in the same
// run: a copy of the same key array, and a linear track of 50 keys (the search plus a lerp).
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "math/mathlib.h"

namespace {

const int KEYS = 50;
const int KEY_STEP = 10;
const int TIMES = 1024;

std::vector<float> sampleTimes() {
  std::vector<float> t(TIMES);
  const float span = (float)((KEYS - 1) * KEY_STEP);
  for (int i = 0; i < TIMES; i++) t[i] = std::fmod(i * 37.31f, span);
  return t;
}

std::vector<tcbKeyt> floatTrack() {
  std::vector<tcbKeyt> keys(KEYS);
  for (int i = 0; i < KEYS; i++) {
    tcbKeyt& k = keys[i];
    std::memset(&k, 0, sizeof k);
    for (int c = 0; c < 4; c++) k.value[c] = std::sin(i * 0.7f + c);
    k.tension = 0.1f * (i % 3);
    k.continuity = -0.1f * (i % 2);
    k.bias = 0.05f * (i % 5);
    k.easeFrom = (i % 4 == 0) ? 0.3f : 0;
    k.easeTo = (i % 4 == 1) ? 0.2f : 0;
    k.time = i * KEY_STEP;
  }
  math_TCBSplineCalcDiff(keys.data(), KEYS);
  return keys;
}

std::vector<qtTcbKeyt> rotationTrack() {
  std::vector<qtTcbKeyt> keys(KEYS);
  for (int i = 0; i < KEYS; i++) {
    qtTcbKeyt& k = keys[i];
    std::memset(&k, 0, sizeof k);
    // A rotation by a varying angle about a slowly turning axis.
    pointt axis{std::cos(i * 0.3f), std::sin(i * 0.3f), 0.5f};
    math_vNormalise(&axis);
    k.q = quatert{0.4f + 0.05f * (i % 7), axis.x, axis.y, axis.z};
    math_qtConvertToQuater(&k.q);
    k.tension = 0.1f * (i % 3);
    k.continuity = -0.1f * (i % 2);
    k.bias = 0.05f * (i % 5);
    k.easeFrom = (i % 4 == 0) ? 0.3f : 0;
    k.time = i * KEY_STEP;
  }
  math_qtTCBSplineCalcDiff(keys.data(), KEYS);
  return keys;
}

void BM_TCBSplineGetValue(benchmark::State& state) {
  const std::vector<tcbKeyt> keys = floatTrack();
  const std::vector<float> times = sampleTimes();
  float out[4];
  int i = 0;
  for (auto _ : state) {
    math_TCBSplineGetValue(keys.data(), KEYS, times[i], out, 3);
    benchmark::DoNotOptimize(out);
    i = (i + 1) & (TIMES - 1);
  }
}
BENCHMARK(BM_TCBSplineGetValue);

void BM_qtTCBSplineGetValue(benchmark::State& state) {
  const std::vector<qtTcbKeyt> keys = rotationTrack();
  const std::vector<float> times = sampleTimes();
  quatert out;
  int i = 0;
  for (auto _ : state) {
    math_qtTCBSplineGetValue(keys.data(), KEYS, times[i], &out);
    benchmark::DoNotOptimize(out);
    i = (i + 1) & (TIMES - 1);
  }
}
BENCHMARK(BM_qtTCBSplineGetValue);

// Baseline: a linear track of the same length, time sweep and dimension.
void BM_Baseline_linearSplineGetValue(benchmark::State& state) {
  std::vector<linearKeyt> keys(KEYS);
  for (int i = 0; i < KEYS; i++) {
    for (int c = 0; c < 4; c++) keys[i].value[c] = std::sin(i * 0.7f + c);
    keys[i].time = i * KEY_STEP;
  }
  const std::vector<float> times = sampleTimes();
  float out[3];
  int i = 0;
  for (auto _ : state) {
    math_linearSplineGetValue(keys.data(), KEYS, times[i], out, 3);
    benchmark::DoNotOptimize(out);
    i = (i + 1) & (TIMES - 1);
  }
}
BENCHMARK(BM_Baseline_linearSplineGetValue);

// Baseline: copying the 50 float TCB keys (3600 bytes).
void BM_Baseline_memcpyKeys(benchmark::State& state) {
  const std::vector<tcbKeyt> keys = floatTrack();
  std::vector<tcbKeyt> copy(KEYS);
  for (auto _ : state) {
    std::memcpy(copy.data(), keys.data(), KEYS * sizeof(tcbKeyt));
    benchmark::DoNotOptimize(copy.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * (int64_t)(KEYS * sizeof(tcbKeyt)));
}
BENCHMARK(BM_Baseline_memcpyKeys);

}  // namespace
