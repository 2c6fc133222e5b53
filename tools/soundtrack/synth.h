// The soundtrack tool's synthesizer: renders a parsed score to stereo samples with
// oscillators, envelopes and filters, noise drums, an echo and a reverb.
#pragma once
#include <cstdint>
#include <functional>
#include <vector>

#include "score.h"

// Renders the whole score at `rate` frames per second into interleaved stereo floats
// (left, right), score_totalFrames() frames, peaks just below full scale. Deterministic:
// the same score gives the same samples. `progress`, when given, hears the fraction done
// (0 to 1) now and then.
void synth_render(const score_t& score, int rate, std::vector<float>* stereo,
                  const std::function<void(double)>& progress = {});

// Deterministic noise source (xorshift): every noisy voice seeds its own from the score's
// seed and the note's running number.
struct synth_noiset {
  uint32_t state;
  explicit synth_noiset(uint32_t seed) : state(seed ? seed : 0x9E3779B9u) {}
  // Next value in [-1, 1).
  float next() {
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    return (float)((int32_t)state) * (1.0f / 2147483648.0f);
  }
};
