// The effects manager: loads the effect plug-in, asks it for its list and runs effects by
// name. A missing plug-in or export, or a run before init, is reported and runs nothing.
#include "effects/effects.h"

#include <cstring>

#include "core/error.h"
#include "core/interfaces.h"
#include "platform/platform.h"

static const char* const EFFECTS_BANNER = "effects manager library v0.1";
static const char* const EFFECTS_LIBRARY = "effects.dll";

// hLib is the loaded plug-in and effectList is the list its "queryEffects" gave. effect_free
// clears both, and effect_run refuses to run while effectList is null.
static void* hLib;
static effect_entryt* effectList;

static int32_t effect_init() {
  (void)EFFECTS_BANNER;
  // A second init unloads the earlier plug-in and drops its list first, because that list lives in
  // the plug-in's memory.
  if (hLib) plat_freeLibrary(hLib);
  effectList = nullptr;
  hLib = plat_loadLibrary(EFFECTS_LIBRARY);
  if (!hLib) {
    error_fail("effects library %s (effects.so beside the program) cannot be loaded: no effect can run\n",
               EFFECTS_LIBRARY);
    return 0;
  }
  effect_queryt query = reinterpret_cast<effect_queryt>(plat_getProcAddress(hLib, "queryEffects"));
  if (!query) {
    error_fail("effects library %s has no \"queryEffects\": no effect can run\n", EFFECTS_LIBRARY);
    plat_freeLibrary(hLib);
    hLib = nullptr;
    return 0;
  }
  // The list pointer is set only by the query. If the query leaves it null, every later run
  // reports that no library is loaded.
  return query(&effectList);
}

static void effect_run(const char* name) {
  if (!name) name = "";
  if (!effectList) {
    error_fail("effect \"%s\" cannot run: no effects library is loaded\n", name);
    return;
  }
  effect_entryt* e = effectList;
  while (e->name && std::strcmp(e->name, name) != 0) ++e;
  if (!e->name) {
    error_fail("effect \"%s\" not found!", name);
    return;
  }
  if (!e->run) {
    error_fail("effect \"%s\" has no run function in the effects library\n", name);
    return;
  }
  e->run(&interfaces);
}

static int effect_free() {
  // The list is dropped before the unload, so a later run reports the missing library instead of
  // reading unloaded memory.
  effectList = nullptr;
  if (!hLib) return 0;
  int r = plat_freeLibrary(hLib);
  hLib = nullptr;
  return r;
}

static const effect_Interfacet effect_Interface = {
    effect_init,  // init
    effect_free,  // free
    effect_run,   // run
};

const effect_Interfacet* effect_getInterface() { return &effect_Interface; }
