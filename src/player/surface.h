// Surfaces: sprite instances named "video(file,N)" or "scene(file,camera,start,N)" turn the
// shape their sprite places first into a rectangle that shows a DV video or a 3D scene. The
// names, loading (with the run's scene cache), and the drawing steps zintra_showShape calls.
#pragma once
#include <cstdint>

#include "format/dzncheck.h"
#include "player/dzn.h"

struct dvt;
struct scenet;
struct imaget;

enum {
  MAX_SCENES = 20,          // cache entries; the 20th distinct scene file stops the program
  SURFACE_NAME_MAX = DZN_SURFACE_ARGUMENT_MAX + 1,  // file and camera buffers
};

// The name parsers. `file` and `camera` are SURFACE_NAME_MAX-byte buffers. Characters are not
// validated (a non-digit counts its code minus '0'); speed is N / 128. They expect a name that
// the document checker accepted (dzn_checkSurfaceName).
void parseVideoString(const char* name, char* file, float* speed);
void parseSceneString(const char* name, char* file, char* camera, int32_t* start, float* speed);

// Index of the first cached scene file named exactly `file`, or -1.
int isSceneExist(const char* file);

// Opens the video of a "video(" name and starts its decoder; null when the DV library refuses
// the file (the surface then draws nothing).
dvt* zintra_loadVideo(const char* name);
// The surface record of a "scene(" name: the loaded file's own record the first time a file is
// named, a copy of the cached record afterwards; each with its own camera, speed, frame offset
// and start time.
scenet* zintra_loadScene(const char* name);

// Scene surface: depth clear, viewport over the shape's rectangle (top-left corner through the
// layer transform m, the shape's own width and height), the scene's frame, viewport reset.
void zintra_showSceneSurface(const shapet* shape, const matrix2dt* m);
// Video surface, before the quad: starts the clock on the first draw, decodes every frame due
// in order, uploads the frame image. Returns the picture to draw (null for a null video).
imaget* zintra_videoSurfaceBegin(dvt* video);
// After the quad (drawn or not): releases the frame texture.
void zintra_videoSurfaceEnd(dvt* video);

// What a surface draw did, for tracers (dzntrace): one call per event.
enum {
  SURFACE_ZCLEAR = 0,          // depth buffer cleared
  SURFACE_VIEWPORT = 1,        // x, y, w, h: the viewport, canvas units
  SURFACE_VIEWPORT_RESET = 2,  // the whole canvas again
  SURFACE_SCENE = 3,           // file, camera, sceneTime: a scene frame was drawn
  SURFACE_VIDEO = 4,           // file, frame: the video frame shown (-1 before any is decoded)
};
struct zintra_surfaceEventt {
  int type;
  const char* file;
  const char* camera;
  float sceneTime;
  int frame;
  float x, y, w, h;
};
typedef void (*zintra_surfaceHookt)(const zintra_surfaceEventt* event, void* user);
void zintra_setSurfaceHook(zintra_surfaceHookt hook, void* user);  // null removes it

// For tests and tools that stop and restart the memory system within one process: forgets the
// scene cache and the video names (their blocks went with the memory system).
void zintra_forgetSurfaces();
