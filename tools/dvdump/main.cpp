// dvdump: decodes frames of a DV video through the digital video library and writes the
// asked ones as PNG pictures.
//
//   dvdump [--data DIR] FILE --out OUTDIR FRAME...
//
// FILE is read from DIR/data/ (DIR defaults to the current directory) as the engine reads it;
// frames 0, 1, 2, ... up to the largest FRAME are decoded in order, and each asked frame is
// written as OUTDIR/frameNNNNNN.png (six digits; 8-bit RGB, top row first, the video's width
// x height). Exit status 0; 1 when FILE is not a DV file or is damaged (the library's message
// on standard error) or a frame does not decode; 2 for a wrong command line or an output
// that cannot be written.
#include <getopt.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "common/options.h"
#include "common/png.h"
#include "core/interfaces.h"
#include "core/log.h"
#include "dv/dv.h"
#include "files/files.h"
#include "image/image.h"
#include "memory/memsys.h"
#include "platform/platform.h"

namespace {

// The command line is parsed here rather than with the toolbox's parser: --out follows FILE,
// so options and operands mix (getopt_long's permuting order), which the toolbox does not.
// The file (at most 16 MiB), the frame image (at most 1024 x 1025 x 4) and the decoder's
// buffers fit with room to spare.
const int HEAP_SIZE = 64 << 20;

void usage(FILE* to) { std::fprintf(to, "usage: dvdump [--data DIR] FILE --out OUTDIR FRAME...\n"); }

void help() {
  usage(stdout);
  std::printf(
      "Decodes frames 0, 1, 2, ... up to the largest FRAME of the DV video FILE through the\n"
      "engine's digital video library and writes each asked frame as OUTDIR/frameNNNNNN.png\n"
      "(RGB, top row first, the video's size).\n"
      "\n"
      "  -d, --data DIR   read FILE from DIR/data/ (default: the current directory)\n"
      "  -o, --out OUTDIR where the pictures go (made when missing)\n"
      "  -h, --help       this text\n"
      "  -V, --version    the version\n"
      "\n"
      "Exit status: 0 when every frame decoded; 1 when FILE is not a DV file, is damaged or a\n"
      "frame does not decode; 2 for a wrong command line or a picture that cannot be written.\n");
}

// The library's message boxes go to standard error as their text.
void boxToStderr(const char* caption, const char* text) {
  size_t n = std::strlen(text);
  std::fprintf(stderr, "%s%s", text, n && text[n - 1] == '\n' ? "" : "\n");
}

// The decoder call, passed through; remembers what the last frame gave.
int lastFrameResult = DECORE_OK;
int watchingDecoder(const void* handle, uint32_t option, void* param1, void* param2) {
  int r = decore(handle, option, param1, param2);
  if (option == DECORE_FRAME) lastFrameResult = r;
  return r;
}

std::string absolute(const std::string& path) {
  if (!path.empty() && path[0] == '/') return path;
  char cwd[PATH_MAX];
  if (!getcwd(cwd, sizeof cwd)) return path;
  return std::string(cwd) + "/" + path;
}

}  // namespace

int main(int argc, char** argv) {
  static const option longOptions[] = {{"data", required_argument, nullptr, 'd'},
                                       {"out", required_argument, nullptr, 'o'},
                                       {"help", no_argument, nullptr, 'h'},
                                       {"version", no_argument, nullptr, 'V'},
                                       {nullptr, 0, nullptr, 0}};
  std::string dataDir = ".", outDir;
  int c;
  while ((c = getopt_long(argc, argv, "d:o:hV", longOptions, nullptr)) != -1) {
    switch (c) {
      case 'd': dataDir = optarg; break;
      case 'o': outDir = optarg; break;
      case 'h': help(); return 0;
      case 'V': std::printf("dvdump %s (Zorvan demo system tools)\n", tools::TOOLS_VERSION); return 0;
      default: usage(stderr); return 2;
    }
  }
  if (argc - optind < 2 || outDir.empty()) {
    std::fprintf(stderr, "dvdump: give a FILE, --out OUTDIR and at least one FRAME\n");
    usage(stderr);
    return 2;
  }
  std::string file = argv[optind++];
  std::vector<long> frames;
  for (; optind < argc; ++optind) {
    char* end = nullptr;
    errno = 0;
    long f = std::strtol(argv[optind], &end, 10);
    if (errno || end == argv[optind] || *end || f < 0 || f > INT_MAX) {
      std::fprintf(stderr, "dvdump: a FRAME is a frame number of 0 or more, not \"%s\"\n", argv[optind]);
      return 2;
    }
    frames.push_back(f);
  }
  outDir = absolute(outDir);
  struct stat st;
  if (stat(outDir.c_str(), &st) != 0 && mkdir(outDir.c_str(), 0755) != 0) {
    std::fprintf(stderr, "dvdump: %s: cannot make the directory: %s\n", outDir.c_str(), std::strerror(errno));
    return 2;
  }
  if (chdir(dataDir.c_str()) != 0) {
    std::fprintf(stderr, "dvdump: %s: %s\n", dataDir.c_str(), std::strerror(errno));
    return 2;
  }

  plat_setMessageBoxHook(boxToStderr);
  // Only the modules the video library uses: the tool needs no display and no sound.
  interfaces.mem = mem_getInterface();
  interfaces.file = file_getInterface();
  interfaces.image = image_getInterface();
  interfaces.log = log_getInterface();
  interfaces.dv = dv_getInterface();
  interfaces.mem->init(HEAP_SIZE);
  interfaces.file->initSystem(nullptr);
  dv_setDecoder(watchingDecoder);
  int status = 0;
  dvt* dv = interfaces.dv->loadDV(file.c_str());
  if (!dv) {
    status = 1;
  } else {
    long last = *std::max_element(frames.begin(), frames.end());
    if (last >= dv->numFrames) {
      std::fprintf(stderr, "dvdump: %s has %d frames (0 ... %d); frame %ld is past the last\n", file.c_str(),
                   dv->numFrames, dv->numFrames - 1, last);
      status = 2;
    } else {
      interfaces.dv->decBegin(dv, &dv->image);
      const int w = dv->width, h = dv->height;
      tools::rastert picture(w, h, 3);
      uint8_t* rgb = picture.samples.data();
      bool terminal = isatty(2) && last >= 30;
      for (long k = 0; k <= last && status != 2; ++k) {
        lastFrameResult = DECORE_OK;
        interfaces.dv->decDecode(dv, static_cast<int>(k), &dv->image);
        if (lastFrameResult != DECORE_OK) {
          std::fprintf(stderr, "dvdump: %s: frame %ld does not decode (%s); its picture is the one before\n",
                       file.c_str(), k, decore_resultText(lastFrameResult));
          status = 1;
        }
        if (terminal && k % 10 == 0) std::fprintf(stderr, "\rdvdump: frame %ld of %ld", k, last + 1);
        if (std::find(frames.begin(), frames.end(), k) == frames.end()) continue;
        const uint8_t* bgra = dv->image.raw;
        for (size_t p = 0; p < static_cast<size_t>(w) * h; ++p) {
          rgb[p * 3] = bgra[p * 4 + 2];
          rgb[p * 3 + 1] = bgra[p * 4 + 1];
          rgb[p * 3 + 2] = bgra[p * 4];
        }
        char name[32];
        std::snprintf(name, sizeof name, "/frame%06ld.png", k);
        std::string error;
        if (!tools::writePng(outDir + name, picture, &error)) {
          std::fprintf(stderr, "dvdump: %s%s: cannot write: %s\n", outDir.c_str(), name, error.c_str());
          status = 2;
        }
      }
      if (terminal) std::fprintf(stderr, "\r\033[K");
      interfaces.dv->decEnd(dv);
    }
  }
  interfaces.mem->free();
  return status;
}
