// Picture files for the DZN compiler: PNG through the toolbox, JPEG through the engine's
// libjpeg. Pictures are the toolbox's rasters of 4 channels (R, G, B, A, top row first).
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "common/png.h"

// Some pixel of a 4-channel picture is not fully opaque.
bool dznc_hasAlpha(const tools::rastert& picture);
// JPEG stream into RGBA (alpha 255). Starts the malloc emulation's heap when it has none:
// the engine's libjpeg takes its working memory from there.
bool dznc_decodeJPEG(const std::vector<uint8_t>& bytes, tools::rastert& out, std::string& error);
