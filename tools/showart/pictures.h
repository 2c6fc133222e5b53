// The show's picture catalogue: every bitmap of VELSPIRE, how it is painted and how it is
// stored. All pictures are painted from fixed seeds, so each build makes the same bytes.
#pragma once

#include <string>
#include <vector>

#include "canvas.h"
#include "pngio.h"

namespace showart {

struct picturet {
  const char* name;      // file stem: <name>.png
  int width, height;     // at most 512 x 512, powers of two where the picture allows
  pngkindt png;          // how the PNG stores it
  int colours;           // palette entries for PNG_INDEXED (at most 128)
  const char* dzn;       // how the documents store it: jpeg, jpeg-alpha, palette, palette-alpha,
                         // rgb16 or argb32
  const char* use;       // one line for the catalogue listing
  // Paints the picture; `fontDir` holds the DejaVu fonts. False with a reason on failure.
  bool (*paint)(canvast& c, const std::string& fontDir, std::string* error);
};

const std::vector<picturet>& pictures_catalogue();
// The catalogue entry of `name`, or null.
const picturet* pictures_find(const std::string& name);

}  // namespace showart
