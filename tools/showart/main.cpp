// showart: paints the pictures of the show VELSPIRE into PNG files.
//   showart OUT-DIR [FONT-DIR]     writes every picture of the catalogue as OUT-DIR/NAME.png
//                                  and their list as OUT-DIR/pictures.txt
//   showart --list                 prints the catalogue
//   showart --preview OUT-DIR      writes every picture over a dark backdrop, for looking at
//   showart --textures OUT-DIR     writes the 3D scenes' textures as OUT-DIR/NAME.tga
#include <cstdio>
#include <string>

#include "common/file.h"
#include "common/options.h"
#include "pictures.h"
#include "textures.h"

using namespace showart;

int main(int argc, char** argv) {
  bool list = false, preview = false, textures = false;
  const tools::tooldeft tool = {
      "showart",
      "OUT-DIR [FONT-DIR]",
      "Paints every picture of the show VELSPIRE into OUT-DIR/NAME.png and lists them in\n"
      "OUT-DIR/pictures.txt. FONT-DIR holds the DejaVu fonts (default:\n"
      "/usr/share/fonts/truetype/dejavu).",
      {
          {"list", 'l', nullptr, "print the catalogue instead (no OUT-DIR)",
           [&](const char*) { return list = true, std::string(); }},
          {"preview", 'p', nullptr, "paint every picture over a dark backdrop, for looking at",
           [&](const char*) { return preview = true, std::string(); }},
          {"textures", 't', nullptr, "write the 3D scenes' textures (TGA) instead of the pictures",
           [&](const char*) { return textures = true, std::string(); }},
      },
      0,
      2,
  };
  std::vector<std::string> operands;
  int status = tools::parseOptions(tool, argc, argv, &operands);
  if (status != tools::OPTIONS_CONTINUE) return status;
  if (list) {
    for (const picturet& p : pictures_catalogue())
      std::printf("%-10s %3d x %3d  %-13s %s\n", p.name, p.width, p.height, p.dzn, p.use);
    return 0;
  }
  if (operands.empty()) {
    std::fprintf(stderr, "showart: missing OUT-DIR\n%s\n", tools::usageLine(tool).c_str());
    return 2;
  }
  const std::string& out = operands[0];
  std::string fonts = operands.size() == 2 ? operands[1] : "/usr/share/fonts/truetype/dejavu";
  if (textures) {
    std::string error;
    if (!textures_write(out, fonts, &error)) {
      std::fprintf(stderr, "showart: %s\n", error.c_str());
      return 1;
    }
    return 0;
  }
  for (const picturet& p : pictures_catalogue()) {
    canvast c(p.width, p.height);
    std::string error;
    bool ok = p.paint(c, fonts, &error);
    if (ok && preview) {
      canvast back(p.width, p.height);
      art_fill(back, rgb(0.1f, 0.1f, 0.16f));
      art_over(back, c, 0, 0);
      c = back;
    }
    if (!ok || !writePicture(out + "/" + p.name + ".png", c, preview ? PNG_RGB : p.png, p.colours, &error)) {
      std::fprintf(stderr, "showart: %s: %s\n", p.name, error.c_str());
      return 1;
    }
  }
  // The list of what was written: the build's stamp that the pictures are up to date.
  if (!preview) {
    std::string names, error;
    for (const picturet& p : pictures_catalogue()) names += std::string(p.name) + ".png\n";
    if (!tools::writeFile(out + "/pictures.txt", names, &error)) {
      std::fprintf(stderr, "showart: cannot write %s/pictures.txt: %s\n", out.c_str(), error.c_str());
      return 1;
    }
  }
  return 0;
}
