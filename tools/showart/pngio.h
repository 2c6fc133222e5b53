// Writing the generated pictures as PNG files: true colour, true colour with alpha, or
// colour-mapped (at most 128 entries, with per-entry alpha when the picture has any).
#pragma once

#include <string>

#include "canvas.h"

namespace showart {

enum pngkindt { PNG_RGB, PNG_RGBA, PNG_INDEXED };

// Stores the picture's premultiplied pixels as they are (8 bits per channel, rounded).
// PNG_INDEXED reduces the picture to at most `maxColours` entries first (median cut).
bool writePicture(const std::string& path, const canvast& c, pngkindt kind, int maxColours, std::string* error);

}  // namespace showart
