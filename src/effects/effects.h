// The effects manager: effects live in a plug-in library, "effects.dll" (effects.so beside
// the executable), and are started by name. An effect receives the address of `interfaces`
// and reaches every module through it.
#pragma once
#include <cstdint>

struct interfacest;

// One entry of a plug-in's effect list; the list ends with an entry whose name is null. The
// plug-in owns the list.
struct effect_entryt {
  const char* name;                   // zero-terminated, compared exactly
  void (*run)(interfacest* system);   // runs the effect to its end
};

// The plug-in's export "queryEffects": stores the address of its list in *list and returns a
// 32-bit value that effect_init hands back to its caller.
typedef int32_t (*effect_queryt)(effect_entryt** list);

struct effect_Interfacet {
  // 0: loads the plug-in and takes its list; queryEffects' result, 0 when there is no plug-in
  // or it lacks "queryEffects" (reported with error_fail)
  int32_t (*init)();
  int (*free)();                   // 1: unloads the plug-in; the loader's result, 0 when none
  void (*run)(const char* name);   // 2: runs the effect `name`; an unknown name is reported
};
static_assert(sizeof(effect_Interfacet) == 3 * sizeof(void*), "effects table has 3 slots");

const effect_Interfacet* effect_getInterface();
