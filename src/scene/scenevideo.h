// Video textures of scenes: opening a texture's video at preparation and bringing its frame
// image up to date while drawing. Internal to the scene engine.
#pragma once
#include "format/kyr.h"

// Opens the video `name` (already rewritten to .dv) for `texture`: texture->video, the frame
// image prepared for decoding, TEXTURE_VIDEO set. A video that cannot be opened leaves the
// texture empty.
void kyr_openVideoTexture(texturet* texture, const char* name);
// Decodes the frames of texture's video due at interfaces.time and returns its frame image.
imaget* kyr_advanceVideo(texturet* texture);
