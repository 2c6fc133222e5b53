// Picture files for the DZN compiler: PNG through libpng, JPEG through the engine's libjpeg.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

struct dznc_picture {
  int width = 0, height = 0;
  std::vector<uint8_t> rgba;  // R, G, B, A, top row first
  bool hasAlpha() const;      // some pixel is not fully opaque
};

// PNG of any colour type into RGBA.
bool dznc_loadPNG(const std::string& path, dznc_picture& out, std::string& error);
// Writes RGBA pixels as a PNG (used to make test fixtures).
bool dznc_savePNG(const std::string& path, const dznc_picture& pic, std::string& error);
// JPEG stream into RGBA (alpha 255). Starts the malloc emulation's heap when it has none:
// the engine's libjpeg takes its working memory from there.
bool dznc_decodeJPEG(const std::vector<uint8_t>& bytes, dznc_picture& out, std::string& error);
