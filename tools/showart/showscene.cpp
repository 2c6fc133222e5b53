// showscene: writes the choreography of VELSPIRE's three documents as DZN sources.
//   showscene <out-dir>                              writes scene1.json, scene2.json, scene3.json
//   showscene --preview <scene> <frame> <pictures> <out.png>   sketches one frame in software
#include <cstdio>
#include <cstdlib>
#include <string>

#include "dznsource.h"
#include "pngio.h"
#include "preview.h"
#include "scenes.h"

static documentt scene(int n) { return n == 1 ? scenes_scene1() : n == 2 ? scenes_scene2() : scenes_scene3(); }

int main(int argc, char** argv) {
  std::string error;
  if (argc == 6 && std::string(argv[1]) == "--preview") {
    canvast c;
    if (!preview_frame(scene(std::atoi(argv[2])), (float)std::atof(argv[3]), argv[4], &c, &error) ||
        !png_write(argv[5], c, PNG_RGB, 0, &error)) {
      std::fprintf(stderr, "showscene: %s\n", error.c_str());
      return 1;
    }
    return 0;
  }
  if (argc == 2 && argv[1][0] != '-') {
    for (int n = 1; n <= 3; n++) {
      std::string path = std::string(argv[1]) + "/scene" + std::to_string(n) + ".json";
      std::string text = dznsource_write(scene(n));
      FILE* f = std::fopen(path.c_str(), "wb");
      if (!f || std::fwrite(text.data(), 1, text.size(), f) != text.size() || std::fclose(f) != 0) {
        std::fprintf(stderr, "showscene: cannot write %s\n", path.c_str());
        return 1;
      }
    }
    return 0;
  }
  std::fprintf(stderr, "usage: showscene <out-dir> | showscene --preview <scene> <frame> <pictures> <out.png>\n");
  return 2;
}
