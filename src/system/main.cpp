// velspire: the production. Reads data/ below the working directory. Without options it plays
// exactly as built: 640 x 480 full screen. The options are for viewers and only change how
// the show is seen (or, with --silent, heard); --menu lets the viewer choose mode and renderer
// in the start-up menu first.
#include <cstdio>
#include <cstring>

#include "core/interfaces.h"
#include "sound/ssab.h"
#include "system/mainprog.h"
#include "video/video.h"

// The window size of --window when none is given: twice the canvas.
static const int WINDOW_WIDTH = 1280, WINDOW_HEIGHT = 960;
// Window sides accepted by --window (the window system reports sizes in 16 bits).
static const int WINDOW_MIN = 16, WINDOW_MAX = 16384;

static void usage(FILE* to) {
  std::fputs(
      "usage: velspire [options]\n"
      "Plays the show from data/ below the working directory, full screen at 640 x 480.\n"
      "  --desktop       full screen at the desktop's own size, the picture letterboxed\n"
      "  --window [WxH]  in a window that can be resized (default 1280x960)\n"
      "  --silent        without sound, timed by the system clock (for a machine without an\n"
      "                  audio output device)\n"
      "  --menu          the start-up menu first: screen mode and renderer chosen there\n"
      "  --help          this text\n"
      "  --version       the program's version\n",
      to);
}

// Reads "WxH" with both sides in range.
static bool parseSize(const char* text, int* width, int* height) {
  int w = 0, h = 0;
  char extra;
  if (std::sscanf(text, "%dx%d%c", &w, &h, &extra) != 2) return false;
  if (w < WINDOW_MIN || h < WINDOW_MIN || w > WINDOW_MAX || h > WINDOW_MAX) return false;
  *width = w;
  *height = h;
  return true;
}

int main(int argc, char** argv) {
  bool silent = false;
  bool menu = false;
  for (int i = 1; i < argc; ++i) {
    const char* a = argv[i];
    if (std::strcmp(a, "--desktop") == 0) {
      video_setView(VIDEO_VIEW_DESKTOP, 0, 0);
    } else if (std::strcmp(a, "--window") == 0) {
      int w = WINDOW_WIDTH, h = WINDOW_HEIGHT;
      // The size is optional: a next word that is not an option must be one.
      if (i + 1 < argc && argv[i + 1][0] != '-') {
        if (!parseSize(argv[i + 1], &w, &h)) {
          std::fprintf(stderr, "velspire: --window takes WxH, each side %d to %d, not '%s'\n",
                       WINDOW_MIN, WINDOW_MAX, argv[i + 1]);
          return 2;
        }
        ++i;
      }
      video_setView(VIDEO_VIEW_WINDOW, w, h);
    } else if (std::strcmp(a, "--silent") == 0) {
      silent = true;
    } else if (std::strcmp(a, "--menu") == 0) {
      menu = true;
    } else if (std::strcmp(a, "--help") == 0 || std::strcmp(a, "-h") == 0) {
      usage(stdout);
      return 0;
    } else if (std::strcmp(a, "--version") == 0) {
      std::puts("velspire on the Zorvan demo system v0.98");
      return 0;
    } else {
      std::fprintf(stderr, "velspire: unknown option '%s'\n", a);
      usage(stderr);
      return 2;
    }
  }
  if (silent) {
    // The sound output's silent table: no device is opened and the clock is monotonic.
    interfacest standIns = {};
    standIns.ssab = ssab_getSilentInterface();
    interfaces_replace(&standIns);
  }
  return menu ? main_runWithMenu() : main_run();
}
