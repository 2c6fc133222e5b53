// Plug-ins for the effects manager's tests, in three builds: two effects that record the
// address they were handed and an entry without a function (TESTEFFECTS_TWO), an empty list (TESTEFFECTS_EMPTY), and a library
// without "queryEffects" (neither).
#include <cstdint>

#include "effects/effects.h"

#define EXPORT extern "C" __attribute__((visibility("default")))

namespace {
interfacest* seen[2];
int calls[2];
void first(interfacest* system) {
  seen[0] = system;
  ++calls[0];
}
void second(interfacest* system) {
  seen[1] = system;
  ++calls[1];
}
}  // namespace

// What the effects saw: the address each was handed last and how often each ran.
EXPORT void testEffectsSeen(interfacest** out, int* counts) {
  for (int i = 0; i < 2; ++i) out[i] = seen[i], counts[i] = calls[i];
}

#if defined(TESTEFFECTS_TWO)
static effect_entryt effectList[] = {{"first", first}, {"second", second}, {"norun", nullptr}, {nullptr, nullptr}};
EXPORT int32_t queryEffects(effect_entryt** list) {
  *list = effectList;
  return 0x1234;
}
#elif defined(TESTEFFECTS_EMPTY)
static effect_entryt effectList[] = {{nullptr, first}, {"first", second}};  // ends at once
EXPORT int32_t queryEffects(effect_entryt** list) {
  *list = effectList;
  return 7;
}
#else
EXPORT int32_t notQueryEffects() { return first(nullptr), second(nullptr), 0; }
#endif
