// velspire: the production. Reads data/ below the working directory. Without options it plays
// the show as it always does; --menu lets the viewer choose mode and renderer first.
#include <cstdio>
#include <cstring>

#include "system/mainprog.h"

int main(int argc, char** argv) {
  bool menu = false;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--menu") == 0) {
      menu = true;
    } else {
      std::fprintf(stderr, "velspire: unknown option %s (known: --menu)\n", argv[i]);
      return 2;
    }
  }
  return menu ? main_runWithMenu() : main_run();
}
