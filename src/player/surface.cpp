// Surfaces of the DZN player: the "video(" and "scene(" instance names, loading a surface's
// video or scene (scene files once per run, through a cache every document shares), and the
// steps that draw a scene into a viewport over its shape or a video as the shape's picture.
#include "player/surface.h"

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "core/error.h"
#include "core/interfaces.h"
#include "core/log.h"
#include "dv/dv.h"
#include "memory/memsys.h"
#include "player/zintra.h"
#include "render/renderer.h"
#include "scene/scene.h"

// ---- module state ---------------------------------------------------------------------------

// The scene cache: names of the files loaded so far and a copy of the first surface record
// made for each, taken after its run-time fields were written. Never reset during a run.
static char* sceneNames[MAX_SCENES];
static int32_t numScenes;
static scenet sceneCache[MAX_SCENES];

// The file each opened video came from, so that a tracer can name it (the video record does
// not hold its name).
struct videoNamet {
  const dvt* video;
  std::string file;
};
static std::vector<videoNamet> videoNames;

static zintra_surfaceHookt surfaceHook;
static void* surfaceHookUser;

void zintra_setSurfaceHook(zintra_surfaceHookt hook, void* user) {
  surfaceHook = hook;
  surfaceHookUser = user;
}

void zintra_forgetSurfaces() {
  std::memset(sceneNames, 0, sizeof sceneNames);
  std::memset(sceneCache, 0, sizeof sceneCache);
  numScenes = 0;
  videoNames.clear();
}

static void report(int type, const char* file = nullptr, const char* camera = nullptr, float sceneTime = 0,
                   int frame = 0, float x = 0, float y = 0, float w = 0, float h = 0) {
  if (!surfaceHook) return;
  const zintra_surfaceEventt e = {type, file, camera, sceneTime, frame, x, y, w, h};
  surfaceHook(&e, surfaceHookUser);
}

// ---- names ----------------------------------------------------------------------------------

// Copies the characters from p up to `stop` (exclusive) into out (size SURFACE_NAME_MAX, cut
// there); returns the position of `stop`, or of the terminator when there is none.
static const char* copyUntil(const char* p, char stop, char* out) {
  size_t n = 0;
  while (*p && *p != stop) {
    if (n + 1 < SURFACE_NAME_MAX) out[n++] = *p;
    ++p;
  }
  out[n] = 0;
  return p;
}

static const char* skip(const char* p) { return *p ? p + 1 : p; }

// N up to ")" or the end of the name, times 1/128.
static float parseSpeed(const char* p) {
  float speed = 0.0f;
  for (; *p && *p != ')'; ++p) speed = speed * 10.0f + static_cast<float>(*p - '0');
  return speed * 0.0078125f;
}

void parseVideoString(const char* name, char* file, float* speed) {
  const char* p = std::strchr(name, '(');
  p = p ? p + 1 : name + std::strlen(name);
  p = skip(copyUntil(p, ',', file));
  *speed = parseSpeed(p);
}

void parseSceneString(const char* name, char* file, char* camera, int32_t* start, float* speed) {
  const char* p = std::strchr(name, '(');
  p = p ? p + 1 : name + std::strlen(name);
  p = skip(copyUntil(p, ',', file));
  p = skip(copyUntil(p, ',', camera));
  // Wraps like the 32-bit arithmetic it stands for instead of overflowing.
  uint32_t value = 0;
  for (; *p && *p != ','; ++p) value = value * 10u + static_cast<uint32_t>(*p - '0');
  *start = static_cast<int32_t>(value);
  p = skip(p);
  *speed = parseSpeed(p);
}

// ---- loading --------------------------------------------------------------------------------

dvt* zintra_loadVideo(const char* name) {
  char file[SURFACE_NAME_MAX];
  float speed;
  parseVideoString(name, file, &speed);
  interfaces.log->addLine("zintra loading video: ");
  interfaces.log->addLine(file);
  interfaces.log->addLine("\n");
  dvt* video = interfaces.dv->loadDV(file);
  if (!video) return nullptr;  // refused with its message: the surface draws nothing
  if (interfaces.dv->decBegin(video, &video->image) != 0) return nullptr;
  video->speed = speed;
  videoNames.push_back(videoNamet{video, file});
  return video;
}

int isSceneExist(const char* file) {
  for (int i = 0; i < numScenes; ++i)
    if (sceneNames[i] && !std::strcmp(sceneNames[i], file)) return i;
  return -1;
}

// A zero-terminated copy of text in a heap block, or null.
static char* heapCopy(const char* text) {
  const int i = static_cast<int>(std::strlen(text)) + 1;
  char* copy = static_cast<char*>(interfaces.mem->malloc(i));
  if (copy) std::memcpy(copy, text, i);
  return copy;
}

scenet* zintra_loadScene(const char* name) {
  char file[SURFACE_NAME_MAX], camera[SURFACE_NAME_MAX];
  int32_t start;
  float speed;
  parseSceneString(name, file, camera, &start, &speed);
  const int i = isSceneExist(file);
  scenet* scene;
  bool cached = false;  // the new file got its cache entry
  if (i == -1) {
    interfaces.log->addLine("zintra loading scene: ");
    scene = kyr_loadKyr(file);
    kyr_initScene(scene);
    char* copy;
    GUARD_NZ_FAIL_AT(222, copy = heapCopy(file),
                     "(int)(sceneNames[numScenes] = interfaces.mem->malloc(i)) (file zintra(%d)) returned 0x%x\n");
    // Without its name the file cannot be found again: the next surface naming it loads it
    // anew instead of comparing with a missing name.
    if (copy) {
      sceneNames[numScenes] = copy;
      numScenes = numScenes + 1;
      cached = true;
      if (numScenes == MAX_SCENES) error_fatal("max scenes number reached!!\n");
    }
  } else {
    GUARD_NZ_FAIL_AT(229, scene = static_cast<scenet*>(interfaces.mem->malloc(sizeof(scenet))),
                     "(int)(scene = interfaces.mem->malloc(sizeof(scenet))) (file zintra(%d)) returned 0x%x\n");
    if (!scene) return nullptr;  // the surface draws nothing
    *scene = sceneCache[i];
    interfaces.log->addLine("zintra scene: ");
  }
  interfaces.log->addLine(file);
  interfaces.log->addLine("\n");
  char* cameraName;
  GUARD_NZ_FAIL_AT(241, cameraName = heapCopy(camera),
                   "(int)(scene->camera = interfaces.mem->malloc(i)) (file zintra(%d)) returned 0x%x\n");
  scene->camera = cameraName;
  scene->frameOffset = static_cast<float>(start);
  scene->startTime = -1.0f;
  scene->speed = speed;
  if (cached) sceneCache[numScenes - 1] = *scene;
  // A surface without a camera name has nothing to look through.
  return cameraName ? scene : nullptr;
}

// ---- drawing --------------------------------------------------------------------------------

// The cached file a surface record shows: copies share the loaded file's node tree.
static const char* sceneFile(const scenet* scene) {
  for (int i = 0; i < numScenes; ++i)
    if (sceneCache[i].root == scene->root) return sceneNames[i];
  return "?";
}

void zintra_showSceneSurface(const shapet* s, const matrix2dt* m) {
  scenet* scene = static_cast<scenet*>(s->bitmap.surface.get());
  if (!scene) return;
  const float corner[2] = {s->xMin, s->yMin};
  const float x = static_cast<float>(zintra_getX(m, corner) * 1.6);
  const float y = static_cast<float>(zintra_getY(m, corner) * 1.6);
  const float w = static_cast<float>((s->xMax - s->xMin) * 1.6);
  const float h = static_cast<float>((s->yMax - s->yMin) * 1.6);
  // A transform that is not a number places the rectangle nowhere.
  if (!std::isfinite(x) || !std::isfinite(y) || !std::isfinite(w) || !std::isfinite(h)) return;
  const renderert* r = interfaces.kyr;
  if (!r) return;
  r->ClearZBuffer();
  report(SURFACE_ZCLEAR);
  r->setViewport(x, y, w, h);
  report(SURFACE_VIEWPORT, nullptr, nullptr, 0, 0, x, y, w, h);
  kyr_showScene(scene);
  if (surfaceHook) report(SURFACE_SCENE, sceneFile(scene), scene->camera, kyr_sceneTime());
  r->resetViewport();
  report(SURFACE_VIEWPORT_RESET);
}

imaget* zintra_videoSurfaceBegin(dvt* v) {
  if (!v) return nullptr;
  if (v->startTime == 0.0f) {
    v->startTime = interfaces.time;
    if (v->speed == 0.0f) v->speed = 1.0f;
  }
  // The due frame: truncated, then the remainder by numFrames with the dividend's sign. The
  // truncation is taken in double and reduced before it becomes an int32, so a clock far
  // from the start (or not a number) cannot overflow it.
  const double due = std::trunc((static_cast<double>(interfaces.time) - v->startTime) * v->speed * 30.0);
  const int32_t target = std::isfinite(due) ? static_cast<int32_t>(std::fmod(due, v->numFrames)) : 0;
  while (v->curFrame < target) {
    const int32_t k = v->curFrame;
    v->curFrame = k + 1;
    interfaces.dv->decDecode(v, k, &v->image);
  }
  if (interfaces.kyr) interfaces.kyr->AddTexture(&v->image, 0);
  if (surfaceHook) {
    const char* file = "?";
    for (const videoNamet& n : videoNames)
      if (n.video == v) file = n.file.c_str();
    report(SURFACE_VIDEO, file, nullptr, 0, v->curFrame - 1);
  }
  return &v->image;
}

void zintra_videoSurfaceEnd(dvt* v) {
  if (v && interfaces.kyr) interfaces.kyr->DeleteTexture(&v->image);
}
