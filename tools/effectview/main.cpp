// effectview: runs one effect of the effects plug-in (effects.so beside this program) by name
// in a window, so that an author can see it: effectview [--frames N] [--grab FILE.png] NAME.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "common/options.h"
#include "common/png.h"
#include "core/interfaces.h"
#include "effects/effects.h"
#include "platform/platform.h"
#include "render/renderer.h"
#include "sound/ssab.h"
#include "system/startup.h"
#include "video/video.h"

namespace {

const int VIEW_WIDTH = 640, VIEW_HEIGHT = 480;
const double FIXED_STEP = 1.0 / 30.0;  // seconds per frame with --frames

const video_Interfacet* videoModule;
long frameLimit = -1;  // frames to show, -1: until the window closes or Escape
long framesShown = 0;
double startClock = 0.0;
std::string grabPath;
tools::rastert grabbed;
bool failed = false;

// The last frame of a --frames run, read before it is presented.
void grabFrame() {
  std::vector<uint8_t> bgra(static_cast<size_t>(VIEW_WIDTH) * VIEW_HEIGHT * 4);
  interfaces.kyr->GetBuffer(0, 0, VIEW_WIDTH, VIEW_HEIGHT, bgra.data());
  grabbed = tools::rastert(VIEW_WIDTH, VIEW_HEIGHT, 3);
  for (int y = 0; y < VIEW_HEIGHT; ++y)
    for (int x = 0; x < VIEW_WIDTH; ++x) {
      const uint8_t* in = &bgra[(static_cast<size_t>(VIEW_HEIGHT - 1 - y) * VIEW_WIDTH + x) * 4];
      uint8_t* out = grabbed.pixel(x, y);
      out[0] = in[2], out[1] = in[1], out[2] = in[0];
    }
}

// The video table the effect sees: the module's own, whose showFrame also moves
// interfaces.time on (a fixed step per frame with --frames, the real clock otherwise) and
// whose done also ends the run after --frames frames or on Escape.
void viewShowFrame() {
  if (frameLimit >= 0 && framesShown + 1 == frameLimit && !grabPath.empty() && interfaces.kyr) grabFrame();
  videoModule->showFrame();
  ++framesShown;
  interfaces.time = static_cast<float>(frameLimit >= 0 ? framesShown * FIXED_STEP
                                                         : plat_monotonicSeconds() - startClock);
}

int viewDone() {
  if (videoModule->done()) return 1;
  if (frameLimit >= 0 && framesShown >= frameLimit) return 1;
  return plat_getAsyncKeyState(VK_ESCAPE) ? 1 : 0;
}

// A failure box (no plug-in, an unknown name) ends the run with status 1; its text goes to
// standard error.
void reportBox(const char* caption, const char* text) {
  std::fprintf(stderr, "effectview: %s", text);
  size_t n = std::strlen(text);
  if (n == 0 || text[n - 1] != '\n') std::fputc('\n', stderr);
  failed = true;
}

}  // namespace

int main(int argc, char** argv) {
  const tools::tooldeft tool = {
      "effectview",
      "NAME",
      "Runs the effect NAME of the effects plug-in (effects.so beside this program) in a 640 x 480\n"
      "window until the window is closed or Escape is pressed (or for --frames frames). Exit\n"
      "status 1 when the plug-in or the effect cannot be found.",
      {
          {"frames", 'n', "N", "show N frames, 1/30 s of effect time apart, then stop",
           [](const char* v) {
             long n;
             if (!tools::parseInteger(v, &n) || n < 1 || n > 1000000) return std::string("takes a number of frames, 1 to 1000000");
             frameLimit = n;
             return std::string();
           }},
          {"grab", 'g', "FILE.png", "write the last frame of a --frames run as a PNG picture",
           [](const char* v) {
             grabPath = v;
             return std::string();
           }},
      },
      1,
      1,
  };
  std::vector<std::string> operands;
  int status = tools::parseOptions(tool, argc, argv, &operands);
  if (status != tools::OPTIONS_CONTINUE) return status;
  if (!grabPath.empty() && frameLimit < 0) {
    std::fprintf(stderr, "effectview: --grab needs --frames\n%s\n", tools::usageLine(tool).c_str());
    return 2;
  }
  const std::string name = operands[0];

  videoModule = video_getInterface();
  static video_Interfacet viewVideo = *videoModule;
  viewVideo.showFrame = viewShowFrame;
  viewVideo.done = viewDone;
  interfacest standIns = {};
  standIns.video = &viewVideo;
  standIns.ssab = ssab_getSilentInterface();  // effects make no sound: no device is opened
  interfaces_replace(&standIns);
  plat_setMessageBoxHook(reportBox);

  static int fileParamWord;
  systemParamst params;
  params.heapSize = 32000000;
  params.fileParam = &fileParamWord;
  initSystem(&params);
  interfaces.video->setMode(VIEW_WIDTH, VIEW_HEIGHT, 32, 0, 32);
  interfaces.video->setCaption(("effectview: " + name).c_str());

  const effect_Interfacet* effects = effect_getInterface();
  effects->init();
  if (!failed) {
    startClock = plat_monotonicSeconds();
    interfaces.time = 0.0f;
    effects->run(name.c_str());
  }
  effects->free();
  freeSystem();
  if (failed) return 1;
  if (!grabPath.empty()) {
    std::string error;
    if (grabbed.width == 0) {
      std::fprintf(stderr, "effectview: effect %s showed no frame to grab\n", name.c_str());
      return 1;
    }
    if (!tools::writePng(grabPath, grabbed, &error)) {
      std::fprintf(stderr, "effectview: %s: %s\n", grabPath.c_str(), error.c_str());
      return 1;
    }
  }
  std::printf("effectview: %s: %ld frames\n", name.c_str(), framesShown);
  return 0;
}
