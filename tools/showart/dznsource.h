// Writes a choreographed document as a DZN source (JSON) for the DZN compiler: the bitmaps
// (picture files beside the source), the shapes, the sprites and the main timeline, one event
// per layer change.
#pragma once

#include <string>

#include "choreo.h"

namespace showart {

std::string dznsource_write(const choreographyt& doc);

}  // namespace showart
