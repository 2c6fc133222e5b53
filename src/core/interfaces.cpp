// The interfaces record and the tables that stand in for modules.
#include "core/interfaces.h"

interfacest interfaces;

// Tables a tool or test put in before start-up (null fields: the module's own table).
static interfacest replacements;

void interfaces_replace(const interfacest* tables) {
  replacements = interfacest{};
  if (tables) replacements = *tables;
  interfaces_applyReplacements();
}

template <class T>
static void take(const T*& field, const T* replacement) {
  if (replacement) field = replacement;
}

void interfaces_applyReplacements() {
  take(interfaces.mem, replacements.mem);
  take(interfaces.dv, replacements.dv);
  take(interfaces.file, replacements.file);
  take(interfaces.image, replacements.image);
  take(interfaces.video, replacements.video);
  take(interfaces.malloc, replacements.malloc);
  take(interfaces.zintra, replacements.zintra);
  take(interfaces.log, replacements.log);
  take(interfaces.ssab, replacements.ssab);
  take(interfaces.vorbis, replacements.vorbis);
  take(interfaces.math, replacements.math);
}
