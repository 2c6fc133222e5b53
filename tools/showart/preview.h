// A software sketch of how a document's frame looks: the layers of a choreography evaluated
// directly at one frame and painted into a 640 x 480 picture with the player's blending rules.
// Used to look at the choreography while designing it; the engine's own rendering is the
// reference.
#pragma once

#include <string>

#include "canvas.h"
#include "choreo.h"

namespace showart {

// Paints frame `frame` of `doc` with the pictures read from `pictureDir` (<name>.png).
bool preview_frame(const choreographyt& doc, float frame, const std::string& pictureDir, canvast* out,
                   std::string* error);

}  // namespace showart
