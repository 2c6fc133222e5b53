// dzntrace: plays a DZN document through the call-recorder renderer and prints what each
// frame draws.
//   dzntrace FILE FRAME...
// FILE's folder serves as the data directory. Each FRAME (a number, in the order given) is
// one zintra_showDZN call (with interfaces.time at FRAME / 25 seconds, the main program's
// clock); it prints one line per renderQuad and per surface step, then the call's result:
//   FRAME quad x0 y0 x1 y1 x2 y2 x3 y3 u0 v0 u1 v1 u2 v2 u3 v3 tex r g b a
//   FRAME zclear
//   FRAME viewport X Y W H
//   FRAME scene FILE CAMERA SCENETIME
//   FRAME viewport reset
//   FRAME video FILE FRAME_INDEX     (the frame shown; -1 before one is decoded)
//   FRAME end 0|1
// FRAME is written as given on the command line, every other number with %.4f except the
// texture handle (an integer; the recorder hands out 1, 2, 3 ... in upload order) and the
// video frame index. Nothing
// else goes to standard output; messages of the engine go to standard error.
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "common/options.h"
#include "core/interfaces.h"
#include "core/log.h"
#include "dv/dv.h"
#include "files/files.h"
#include "image/image.h"
#include "math/mathlib.h"
#include "memory/malloc.h"
#include "memory/memsys.h"
#include "platform/platform.h"
#include "player/surface.h"
#include "player/zintra.h"
#include "render/record/record.h"

static const char* currentFrame = "";

static void printQuad(const quadt* q, void*) {
  std::printf("%s quad", currentFrame);
  for (int i = 0; i < 4; i++) std::printf(" %.4f %.4f", double(q->v[i].x), double(q->v[i].y));
  for (int i = 0; i < 4; i++) std::printf(" %.4f %.4f", double(q->uv[i][0]), double(q->uv[i][1]));
  std::printf(" %u", q->texture);
  for (int i = 0; i < 4; i++) std::printf(" %.4f", double(q->color[i]));
  std::printf("\n");
}

static void printSurface(const zintra_surfaceEventt* e, void*) {
  switch (e->type) {
    case SURFACE_ZCLEAR:
      std::printf("%s zclear\n", currentFrame);
      break;
    case SURFACE_VIEWPORT:
      std::printf("%s viewport %.4f %.4f %.4f %.4f\n", currentFrame, double(e->x), double(e->y), double(e->w),
                  double(e->h));
      break;
    case SURFACE_VIEWPORT_RESET:
      std::printf("%s viewport reset\n", currentFrame);
      break;
    case SURFACE_SCENE:
      std::printf("%s scene %s %s %.4f\n", currentFrame, e->file, e->camera, double(e->sceneTime));
      break;
    case SURFACE_VIDEO:
      std::printf("%s video %s %d\n", currentFrame, e->file, e->frame);
      break;
  }
}

// Engine messages (fatal errors included) go to standard error, never to a window.
static void boxToStderr(const char* caption, const char* text) {
  std::fflush(stdout);
  std::fprintf(stderr, "dzntrace: %s %s%s", caption, text, text[0] && text[std::strlen(text) - 1] == '\n' ? "" : "\n");
}

static std::string scratchDir;

static void removeScratch() {
  if (scratchDir.empty()) return;
  unlink((scratchDir + "/data").c_str());
  rmdir(scratchDir.c_str());
  scratchDir.clear();
}

int main(int argc, char** argv) {
  const tools::tooldeft tool = {
      "dzntrace",
      "FILE FRAME...",
      "Plays the DZN document FILE through the call-recorder renderer and prints every quad each\n"
      "FRAME draws (one zintra_showDZN call per FRAME, in the order given):\n"
      "  FRAME quad x0 y0 x1 y1 x2 y2 x3 y3 u0 v0 u1 v1 u2 v2 u3 v3 tex r g b a\n"
      "and one line per step of a 3D scene or video surface:\n"
      "  FRAME zclear / FRAME viewport X Y W H / FRAME scene FILE CAMERA SCENETIME /\n"
      "  FRAME viewport reset / FRAME video FILE FRAME_INDEX\n"
      "then the call's result:\n"
      "  FRAME end 0|1\n"
      "interfaces.time is FRAME / 25 seconds, the show's clock.\n"
      "FILE's folder serves as the data directory; the engine's messages go to standard error.",
      {},
      2,
      -1,
  };
  std::vector<std::string> operands;
  int status = tools::parseOptions(tool, argc, argv, &operands);
  if (status != tools::OPTIONS_CONTINUE) return status;
  std::vector<float> frames;
  for (size_t i = 1; i < operands.size(); i++) {
    // Read in single precision, the precision of the player's frame argument.
    const char* text = operands[i].c_str();
    char* end = nullptr;
    errno = 0;
    float f = std::strtof(text, &end);
    if (end == text || *end || errno) {
      std::fprintf(stderr, "dzntrace: %s: not a frame number\n", text);
      return 2;
    }
    frames.push_back(f);
  }

  // The engine reads data/<name>: a scratch folder whose data/ is FILE's folder.
  char resolved[PATH_MAX];
  if (!realpath(operands[0].c_str(), resolved)) {
    std::fprintf(stderr, "dzntrace: %s: %s\n", operands[0].c_str(), std::strerror(errno));
    return 2;
  }
  std::string path = resolved;
  size_t slash = path.find_last_of('/');
  std::string folder = slash == 0 ? "/" : path.substr(0, slash), name = path.substr(slash + 1);
  if (name.size() > FILE_NAME_MAX) {
    std::fprintf(stderr, "dzntrace: %s: the engine reads names of at most %d characters\n", name.c_str(),
                 int(FILE_NAME_MAX));
    return 2;
  }
  char tmpl[] = "/tmp/dzntrace-XXXXXX";
  if (!mkdtemp(tmpl) || symlink(folder.c_str(), (std::string(tmpl) + "/data").c_str()) != 0 || chdir(tmpl) != 0) {
    std::fprintf(stderr, "dzntrace: cannot make a scratch folder: %s\n", std::strerror(errno));
    return 2;
  }
  scratchDir = tmpl;
  std::atexit(removeScratch);  // also after a fatal error in the engine

  plat_setMessageBoxHook(boxToStderr);
  // Only the modules a document needs to load, prepare and play; no window, no sound.
  interfaces.mem = mem_getInterface();
  interfaces.malloc = malloc_getInterface();
  interfaces.file = file_getInterface();
  interfaces.image = image_getInterface();
  interfaces.zintra = zintra_getInterface();
  interfaces.log = log_getInterface();
  interfaces.math = math_getInterface();
  interfaces.dv = dv_getInterface();
  interfaces.mem->init(128000000);
  interfaces.malloc->initSystem(16777216);
  interfaces.file->initSystem(nullptr);
  record_reset();
  record_setOutput(nullptr);
  record_setQuadHook(printQuad, nullptr);
  zintra_setSurfaceHook(printSurface, nullptr);
  interfaces.kyr = &record_Interface;

  designt* design = interfaces.zintra->loadDZN(name.c_str());
  interfaces.zintra->prepareDZN(design);
  for (size_t i = 0; i < frames.size(); i++) {
    currentFrame = operands[1 + i].c_str();
    interfaces.time = static_cast<float>(frames[i] / 25.0);
    int ended = interfaces.zintra->showDZN(design, frames[i]);
    std::printf("%s end %d\n", currentFrame, ended);
  }
  std::fflush(stdout);

  record_setQuadHook(nullptr, nullptr);
  zintra_setSurfaceHook(nullptr, nullptr);
  interfaces.kyr = nullptr;
  interfaces.malloc->freeSystem();
  interfaces.mem->free();
  removeScratch();
  return 0;
}
