// showart: paints the pictures of the show VELSPIRE into PNG files.
//   showart <out-dir> [font-dir]    writes every picture of the catalogue as <out-dir>/<name>.png
//                                   and their list as <out-dir>/pictures.txt
//   showart --list                  prints the catalogue
//   showart --preview <out-dir>     writes every picture over a dark backdrop, for looking at
#include <cstdio>
#include <string>

#include "pictures.h"

int main(int argc, char** argv) {
  if (argc == 2 && std::string(argv[1]) == "--list") {
    for (const picturet& p : pictures_catalogue())
      std::printf("%-10s %3d x %3d  %-13s %s\n", p.name, p.width, p.height, p.dzn, p.use);
    return 0;
  }
  bool preview = argc >= 2 && std::string(argv[1]) == "--preview";
  if (preview) argv++, argc--;
  if (argc < 2 || argc > 3) {
    std::fprintf(stderr, "usage: showart [--preview] <out-dir> [font-dir] | showart --list\n");
    return 2;
  }
  std::string out = argv[1];
  std::string fonts = argc == 3 ? argv[2] : "/usr/share/fonts/truetype/dejavu";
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
    if (!ok || !png_write(out + "/" + p.name + ".png", c, preview ? PNG_RGB : p.png, p.colours, &error)) {
      std::fprintf(stderr, "showart: %s: %s\n", p.name, error.c_str());
      return 1;
    }
  }
  // The list of what was written: the build's stamp that the pictures are up to date.
  if (!preview) {
    std::string list;
    for (const picturet& p : pictures_catalogue()) list += std::string(p.name) + ".png\n";
    FILE* f = std::fopen((out + "/pictures.txt").c_str(), "wb");
    if (!f || std::fwrite(list.data(), 1, list.size(), f) != list.size() || std::fclose(f) != 0) {
      std::fprintf(stderr, "showart: cannot write %s/pictures.txt\n", out.c_str());
      return 1;
    }
  }
  return 0;
}
