// The interfaces record, start-up and shutdown.
#include "core/interfaces.h"

#include "core/disasm.h"
#include "core/log.h"
#include "files/files.h"
#include "memory/malloc.h"
#include "memory/memsys.h"
#if __has_include("image/image.cpp")
#include "image/image.h"
#define HAVE_IMAGE 1
#endif
#if __has_include("video/video.cpp")
#include "video/video.h"
#define HAVE_VIDEO 1
#endif
#if __has_include("player/zintra.cpp")
#include "player/zintra.h"
#define HAVE_ZINTRA 1
#endif
#if __has_include("sound/ssab.cpp") && __has_include("sound/vorbis.cpp")
#include "sound/ssab.h"
#include "sound/vorbis.h"
#define HAVE_SOUND 1
#endif
#if __has_include("math/mathlib.cpp")
#include "math/mathlib.h"
#define HAVE_MATH 1
#endif

interfacest interfaces;

void getInterfaces() {
  interfaces.mem = mem_getInterface();
  interfaces.file = file_getInterface();
#ifdef HAVE_IMAGE
  interfaces.image = image_getInterface();
#endif
#ifdef HAVE_VIDEO
  interfaces.video = video_getInterface();
#endif
  interfaces.malloc = malloc_getInterface();
#ifdef HAVE_ZINTRA
  interfaces.zintra = zintra_getInterface();
#endif
  interfaces.log = log_getInterface();
#ifdef HAVE_SOUND
  interfaces.ssab = ssab_getInterface();
  interfaces.vorbis = vorbis_getInterface();
#endif
#ifdef HAVE_MATH
  interfaces.math = math_getInterface();
#endif
}

interfacest* initSystem(systemParamst* params) {
  disasm_init();
  getInterfaces();
  interfaces.log->initSystem("demosystem.log");
  interfaces.mem->init(params->heapSize);
  interfaces.malloc->initSystem(16777216);
  interfaces.file->initSystem(params->fileParam);
#ifdef HAVE_VIDEO
  interfaces.video->initSystem();
#endif
#ifdef HAVE_SOUND
  interfaces.ssab->initSystem();
#endif
  return &interfaces;
}

void freeSystem() {
#ifdef HAVE_SOUND
  if (interfaces.ssab) interfaces.ssab->freeSystem();
#endif
#ifdef HAVE_VIDEO
  if (interfaces.video) interfaces.video->freeSystem();
#endif
  if (interfaces.malloc) interfaces.malloc->freeSystem();
  if (interfaces.mem) interfaces.mem->free();
  disasm_free();
}
