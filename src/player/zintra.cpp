// The DZN player ("zintra"): its table, the registry of loaded documents and loading.
// Loading reads a document whole into the heap and relocates its 32-bit pointers; the other
// concerns have files of their own: preparation (prepare.cpp), 2D transforms and colours
// (transform.cpp), timeline playback (playback.cpp), shapes (shape.cpp), bitmaps (bitmap.cpp).
#include "player/zintra.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <vector>

#include "core/error.h"
#include "core/interfaces.h"
#include "core/log.h"
#include "files/files.h"
#include "memory/memsys.h"
#include "player/zintra_private.h"

static const char banner[] __attribute__((used)) = "zintra library v0.2";

static const zintra_Interfacet zintra_Interface = {
    zintra_showDZN,     // showDZN
    zintra_prepareDZN,  // prepareDZN
    zintra_loadDZN,     // loadDZN
};

const zintra_Interfacet* zintra_getInterface() { return &zintra_Interface; }

// ---- document registry ----------------------------------------------------------------------

// Documents loaded so far, keyed by the design record; the main program loads three.
static std::vector<zintra_documentt> documents;

zintra_documentt* zintra_findDocument(const designt* design) {
  for (zintra_documentt& d : documents)
    if (d.design == design && design) return &d;
  return nullptr;
}

static void rememberDocument(designt* design, uint32_t payloadSize, const char* name) {
  zintra_documentt* d = zintra_findDocument(design);
  if (!d) {
    documents.push_back(zintra_documentt{});
    d = &documents.back();
  }
  d->design = design;
  d->payloadSize = payloadSize;
  d->prepared = 0;
  std::snprintf(d->name, sizeof d->name, "%s", name);
}

// ---- refusals -------------------------------------------------------------------------------

void zintra_refuse(const char* name, const char* format, ...) {
  char text[400];
  va_list ap;
  va_start(ap, format);
  std::vsnprintf(text, sizeof text, format, ap);
  va_end(ap);
  error_fatal("Zintra error: %s: %s", name, text);
}

void zintra_refuseOnFault(const char* name, std::vector<dzn_fault> faults) {
  if (faults.empty()) return;
  // The message is copied out and the list given back before the fatal error: where that
  // error does not end the process (the fuzzer goes on with the next input), nothing is left.
  char text[1024];
  const bool bare = faults.front().bare;
  std::snprintf(text, sizeof text, "%s", bare ? faults.front().text.c_str() : dzn_faultText(faults.front()).c_str());
  std::vector<dzn_fault>().swap(faults);
  if (bare) error_fatal("%s", text);
  zintra_refuse(name, "%s", text);
}

// ---- loading --------------------------------------------------------------------------------

designt* zintra_loadDZN(const char* name) {
  int size;
  GUARD_NZ_FATAL_AT(413, size = interfaces.file->loadFileToTemp(name),
                    "size = interfaces.file->loadFileToTemp(dznfile) (file zintra(%d)) returned 0x%x\n");
  uint8_t* raw;
  GUARD_NZ_FATAL_AT(414, raw = static_cast<uint8_t*>(interfaces.mem->malloc(size)),
                    "(int)(raw = interfaces.mem->malloc(size)) (file zintra(%d)) returned 0x%x\n");
  // The file is checked and relocated where it was read, in the scratch area, and copied into
  // its block only when every check has passed: a refused file never reaches the block, and
  // the fields are patched while the file is still warm in the cache (after a 10 MB copy it
  // would not be). The block ends up exactly as if it had been relocated in place.
  uint8_t* file = static_cast<uint8_t*>(interfaces.mem->temparea);
  if (size < 4 || container_word(file) != DZN_MAGIC) error_fatal("Zintra error: %s not a DZN file!", name);

  // Every listed pointer field gets the arena offset of the payload's final place added, once
  // per listing; the container checks R, N and every entry against the file first.
  uint8_t* base = raw + 8;
  uint32_t payloadSize = 0;
  char why[200];
  if (!container_relocate(file, static_cast<uint32_t>(size), arena_offset(base), &payloadSize, why, sizeof why))
    zintra_refuse(name, "%s", why);
  interfaces.mem->copyFromTemp(raw, size);

  char line[80];
  std::snprintf(line, sizeof line, "zintra loading DZN: %s\n", name);
  interfaces.log->addLine(line);
  designt* design = reinterpret_cast<designt*>(base);
  rememberDocument(design, payloadSize, name);
  return design;
}
