// Fixtures for the sound tests: small Ogg Vorbis files encoded in the test with the
// soundtrack tool's writer, hand-made Ogg pages, and a reference decode.
#pragma once
#include <gtest/gtest.h>
#include <ogg/ogg.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "oggenc.h"
#include "sound/vorbis.h"
#include "sound/vorbis_stream.h"

namespace soundfixtures {

// What a channel of a fixture holds.
enum signal { SINE_A, SINE_B, SILENCE, NOISE };

inline float sampleOf(signal s, int64_t i, uint32_t& rng) {
  const double t = (double)i / 44100.0;
  switch (s) {
    case SINE_A: return (float)(0.5 * std::sin(2 * 3.14159265358979 * 440.0 * t));
    case SINE_B: return (float)(0.3 * std::sin(2 * 3.14159265358979 * 660.0 * t));
    case NOISE:
      rng = rng * 1664525u + 1013904223u;
      return (float)((int32_t)rng) * (0.8f / 2147483648.0f);
    default: return 0.0f;
  }
}

// An Ogg Vorbis file of `frames` frames, one signal per channel.
inline std::string makeOgg(const std::vector<signal>& channels, int64_t frames, float quality = 0.3f,
                           int rate = 44100) {
  std::vector<float> pcm((size_t)(frames * (int64_t)channels.size()));
  uint32_t rng = 12345;
  for (int64_t i = 0; i < frames; i++)
    for (size_t c = 0; c < channels.size(); c++) pcm[(size_t)i * channels.size() + c] = sampleOf(channels[c], i, rng);
  oggenc_optionst options;
  options.channels = (int)channels.size();
  options.rate = rate;
  options.quality = quality;
  options.serial = 4242;
  std::vector<uint8_t> bytes;
  std::string error;
  if (!oggenc_encode(pcm.data(), frames, options, &bytes, &error)) {
    ADD_FAILURE() << error;
    return std::string();
  }
  return std::string(bytes.begin(), bytes.end());
}

// Byte offsets just past each Ogg page of a well-formed file.
inline std::vector<size_t> pageEnds(const std::string& file) {
  std::vector<size_t> ends;
  size_t at = 0;
  while (at + 27 <= file.size() && file.compare(at, 4, "OggS") == 0) {
    const uint8_t segments = (uint8_t)file[at + 26];
    size_t body = 0;
    for (int i = 0; i < segments; i++) body += (uint8_t)file[at + 27 + i];
    at += 27 + segments + body;
    ends.push_back(at);
  }
  return ends;
}

// One Ogg page made by hand: the given segment table and body, flags and version byte, with
// a correct checksum.
inline std::string makePage(const std::vector<uint8_t>& lacing, const std::string& body, uint8_t flags,
                            uint8_t version = 0, uint32_t serial = 77, uint32_t sequence = 0) {
  std::string header(27 + lacing.size(), '\0');
  header.replace(0, 4, "OggS");
  header[4] = (char)version;
  header[5] = (char)flags;
  for (int i = 0; i < 4; i++) header[14 + i] = (char)(serial >> (8 * i));
  for (int i = 0; i < 4; i++) header[18 + i] = (char)(sequence >> (8 * i));
  header[26] = (char)lacing.size();
  for (size_t i = 0; i < lacing.size(); i++) header[27 + i] = (char)lacing[i];
  std::vector<uint8_t> h(header.begin(), header.end()), b(body.begin(), body.end());
  ogg_page page;
  page.header = h.data();
  page.header_len = (long)h.size();
  page.body = b.data();
  page.body_len = (long)b.size();
  ogg_page_checksum_set(&page);
  return std::string(h.begin(), h.end()) + body;
}

// Every frame a stream gives through getBlock and nextBlock, alternating as the sound output
// does, until the stream ends. `blocks` receives the size of every non-empty block.
inline std::vector<int16_t> decodeAll(vorbis_streamt* s, std::vector<int>* blocks = nullptr) {
  std::vector<int16_t> all;
  std::vector<int16_t> buf(VORBIS_MAX_FRAMES * 2);
  for (int guard = 0; guard < 1000000; guard++) {
    int got = vorbis_getBlock(buf.data(), s);
    int fed = vorbis_nextBlock(s);
    if (got > 0) {
      all.insert(all.end(), buf.begin(), buf.begin() + 2 * got);
      if (blocks) blocks->push_back(got);
    }
    if (got <= 0 && fed == -1) break;
  }
  return all;
}

}  // namespace soundfixtures
