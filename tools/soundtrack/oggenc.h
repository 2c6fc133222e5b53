// Ogg Vorbis writer shared by the soundtrack tool, the sound tests (fixtures) and the
// benchmarks: float samples in, the bytes of an Ogg Vorbis file out.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

struct oggenc_optionst {
  int channels = 2;
  int rate = 44100;
  float quality = 0.3f;        // variable bit rate quality, -0.1 .. 1
  int serial = 0x56454C53;     // the Ogg stream's serial number (fixed: the output is reproducible)
  std::string title;           // TITLE comment; none when empty
};

// Encodes `frames` frames of interleaved samples (`options.channels` per frame, full scale
// +-1) into `out`. Returns false with a reason in `error` when the encoder refuses the setup.
bool oggenc_encode(const float* samples, int64_t frames, const oggenc_optionst& options,
                   std::vector<uint8_t>* out, std::string* error);
