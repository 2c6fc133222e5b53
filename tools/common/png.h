// PNG files for the tools, on libpng's simplified interface: any PNG read as 8-bit RGB or
// RGBA, and pictures written as true colour, true colour with alpha, or colour-mapped.
// Samples are stored as given (no gamma or alpha conversion), so what is written reads back
// as the same bytes. Files carry no time stamp: the same picture always gives the same file.
#pragma once
#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace tools {

// A picture of 8-bit samples, top row first, rows without padding: R, G, B (3 channels) or
// R, G, B, A (4 channels) per pixel.
struct rastert {
  int width = 0, height = 0;
  int channels = 4;
  std::vector<uint8_t> samples;  // width * height * channels

  rastert() = default;
  rastert(int w, int h, int c) : width(w), height(h), channels(c), samples(size_t(w) * size_t(h) * size_t(c)) {}
  uint8_t* pixel(int x, int y) { return &samples[(size_t(y) * size_t(width) + size_t(x)) * size_t(channels)]; }
  const uint8_t* pixel(int x, int y) const {
    return &samples[(size_t(y) * size_t(width) + size_t(x)) * size_t(channels)];
  }
};

using rgbat = std::array<uint8_t, 4>;  // one colour-map entry: R, G, B, A

// Reads any PNG (grey, colour-mapped, 16-bit, with or without alpha) as `channels` (3 or 4)
// channels; a picture without alpha reads as opaque. False with libpng's reason in `error`.
bool readPng(const std::string& path, int channels, rastert* out, std::string* error);
// The same for a PNG file already in memory.
bool decodePng(const std::vector<uint8_t>& bytes, int channels, rastert* out, std::string* error);

// Writes `picture` (3 or 4 channels) as an 8-bit PNG. `fast` trades file size for speed.
bool writePng(const std::string& path, const rastert& picture, std::string* error, bool fast = false);

// Writes a colour-mapped PNG: one byte per pixel (top row first) indexing `palette` (1 to
// 256 entries); entries that are not opaque give the file its transparency table.
bool writeIndexedPng(const std::string& path, int width, int height, const std::vector<uint8_t>& indices,
                     const std::vector<rgbat>& palette, std::string* error);

}  // namespace tools
