// Textures of the show's 3D scenes: TGA files (the engine's scene textures are JPEG or TGA)
// painted from the picture catalogue and from noise, each build the same bytes.
#pragma once

#include <string>

namespace showart {

// Writes every scene texture into `dir` (env.tga, stone.tga, crystal.tga, crystalmask.tga,
// screenmask.tga); false with the reason on failure.
bool textures_write(const std::string& dir, const std::string& fontDir, std::string* error);

}  // namespace showart
