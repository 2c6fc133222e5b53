// kyrtrace: loads and prepares a 3D scene as a DZN scene surface would and prints, for each
// time given, every renderer call that drawing the scene's frame makes.
//   kyrtrace [--data DIR] SCENE_NAME TIME...
// SCENE_NAME is a scene surface name, scene(FILE,CAMERA,START,N): FILE is read from DIR/data/
// (DIR defaults to the current directory), CAMERA names the camera node, START is the frame
// offset and N the speed times 128. Each TIME (seconds, in the order given) becomes
// interfaces.time for one kyr_showScene call. The output format is in kyrtracer.h; nothing
// else goes to standard output, and the engine's messages go to standard error.
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/interfaces.h"
#include "core/log.h"
#include "dv/dv.h"
#include "files/files.h"
#include "image/image.h"
#include "kyrtracer.h"
#include "math/mathlib.h"
#include "memory/malloc.h"
#include "memory/memsys.h"
#include "common/options.h"
#include "platform/platform.h"
#include "render/record/record.h"
#include "scene/scene.h"

// Engine messages (fatal errors included) go to standard error, never to a window.
static void boxToStderr(const char* caption, const char* text) {
  std::fflush(stdout);
  std::fprintf(stderr, "kyrtrace: %s %s%s", caption, text, text[0] && text[std::strlen(text) - 1] == '\n' ? "" : "\n");
}

// The scene surface name, read as the DZN player reads it: the file up to the first comma after
// "(", the camera up to the next, the start frame's digits, then the speed's digits up to ")"
// times 1/128. Characters are not validated; a non-digit counts its code minus 48.
static bool parseSceneName(const char* name, std::string* file, std::string* camera, int32_t* start, float* speed) {
  const char* p = std::strchr(name, '(');
  if (std::strncmp(name, "scene(", 6) != 0 || !p) return false;
  ++p;
  const char* comma = std::strchr(p, ',');
  if (!comma) return false;
  file->assign(p, comma);
  p = comma + 1;
  comma = std::strchr(p, ',');
  if (!comma) return false;
  camera->assign(p, comma);
  p = comma + 1;
  comma = std::strchr(p, ',');
  if (!comma) return false;
  uint32_t s = 0;  // wraps like the player's int32 arithmetic, without overflow in C++
  for (; p < comma; ++p) s = s * 10u + uint32_t(*p - '0');
  *start = static_cast<int32_t>(s);
  p = comma + 1;
  float v = 0.0f;
  for (; *p && *p != ')'; ++p) v = v * 10.0f + float(*p - '0');
  *speed = v * 0.0078125f;
  return file->size() < 80 && camera->size() < 80;
}

int main(int argc, char** argv) {
  std::string dataDir = ".";
  const tools::tooldeft tool = {
      "kyrtrace",
      "SCENE_NAME TIME...",
      "Loads the scene file a scene surface names, scene(FILE,CAMERA,START,N), from DIR/data/ and\n"
      "prints every renderer call that drawing its frame at each TIME (seconds) makes:\n"
      "  TIME camera PX PY PZ TX TY TZ ROLL FOV | light N PX PY PZ | lightsoff\n"
      "  TIME texture add HANDLE W H | texture delete HANDLE\n"
      "  TIME envmap NAME U0 V0 ... | object NAME M0 ... M15 | end\n"
      "CAMERA names the camera node, START is the frame offset and N the speed times 128.\n"
      "A negative TIME follows \"--\".",
      {{"data", 'd', "DIR", "the folder holding data/ (default: the current directory)",
        [&](const char* v) {
          dataDir = v;
          return std::string();
        }}},
      2,
      -1,
  };
  std::vector<std::string> operands;
  const int status = tools::parseOptions(tool, argc, argv, &operands);
  if (status != tools::OPTIONS_CONTINUE) return status;
  const char* sceneName = operands[0].c_str();
  std::string file, camera;
  int32_t start = 0;
  float speed = 0;
  if (!parseSceneName(sceneName, &file, &camera, &start, &speed)) {
    std::fprintf(stderr, "kyrtrace: %s: not a scene name scene(FILE,CAMERA,START,N) (FILE and CAMERA at most 79 "
                         "characters)\n", sceneName);
    return 2;
  }
  std::vector<float> times;
  for (size_t i = 1; i < operands.size(); ++i) {
    double t;
    if (!tools::parseNumber(operands[i].c_str(), &t)) {
      std::fprintf(stderr, "kyrtrace: %s: not a time in seconds\n", operands[i].c_str());
      return 2;
    }
    times.push_back(static_cast<float>(t));
  }
  if (chdir(dataDir.c_str()) != 0) {
    std::fprintf(stderr, "kyrtrace: %s: %s\n", dataDir.c_str(), std::strerror(errno));
    return 2;
  }

  plat_setMessageBoxHook(boxToStderr);
  // Only the modules a scene needs to load, prepare and draw; no window, no sound.
  interfaces.mem = mem_getInterface();
  interfaces.malloc = malloc_getInterface();
  interfaces.file = file_getInterface();
  interfaces.image = image_getInterface();
  interfaces.math = math_getInterface();
  interfaces.dv = dv_getInterface();
  interfaces.log = log_getInterface();
  interfaces.mem->init(128000000);
  interfaces.malloc->initSystem(16777216);
  interfaces.file->initSystem(nullptr);
  record_reset();
  kyrtracer_setOutput(stdout, nullptr);
  interfaces.kyr = &kyrtracer_Interface;

  // The surface record as the player makes it for a newly loaded file.
  scenet* scene = kyr_loadKyr(file.c_str());
  kyr_initScene(scene);
  char* cameraName = static_cast<char*>(interfaces.mem->malloc(static_cast<int>(camera.size()) + 1));
  std::memcpy(cameraName, camera.c_str(), camera.size() + 1);
  scene->camera = cameraName;
  scene->frameOffset = static_cast<float>(start);
  scene->startTime = -1.0f;
  scene->speed = speed;

  for (float t : times) {
    interfaces.time = t;
    kyrtracer_begin(t);
    kyr_showScene(scene);
    kyrtracer_end();
  }
  std::fflush(stdout);
  interfaces.kyr = nullptr;
  interfaces.malloc->freeSystem();
  interfaces.mem->free();
  return 0;
}
