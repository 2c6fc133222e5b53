// Start-up and shutdown: gathers every module's table into interfaces, starts the modules in
// order and stops them in reverse. Names every module, so it sits on top of the build.
#include "system/startup.h"

#include "crash/crash.h"
#include "core/error.h"
#include "core/interfaces.h"
#include "core/log.h"
#include "dv/dv.h"
#include "files/files.h"
#include "image/image.h"
#include "math/mathlib.h"
#include "memory/malloc.h"
#include "memory/memsys.h"
#include "player/zintra.h"
#include "sound/ssab.h"
#include "sound/vorbis.h"
#include "video/video.h"

void getInterfaces() {
  interfaces.mem = mem_getInterface();
  interfaces.dv = dv_getInterface();
  interfaces.file = file_getInterface();
  interfaces.image = image_getInterface();
  interfaces.video = video_getInterface();
  interfaces.malloc = malloc_getInterface();
  interfaces.zintra = zintra_getInterface();
  interfaces.log = log_getInterface();
  interfaces.ssab = ssab_getInterface();
  interfaces.vorbis = vorbis_getInterface();
  interfaces.math = math_getInterface();
  interfaces_applyReplacements();
}

interfacest* initSystem(systemParamst* params) {
  error_setShutdown(freeSystem);
  disasm_init();
  getInterfaces();
  interfaces.log->initSystem("demosystem.log");
  interfaces.mem->init(params->heapSize);
  interfaces.malloc->initSystem(16777216);
  interfaces.file->initSystem(params->fileParam);
  interfaces.video->initSystem();
  interfaces.ssab->initSystem();
  return &interfaces;
}

// Each stop tolerates a module that never started; a table left unset (the record was
// cleared and never filled) is skipped.
void freeSystem() {
  if (interfaces.ssab) interfaces.ssab->freeSystem();
  if (interfaces.video) interfaces.video->freeSystem();
  if (interfaces.malloc) interfaces.malloc->freeSystem();
  if (interfaces.mem) interfaces.mem->free();
  disasm_free();
}
