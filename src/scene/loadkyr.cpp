// Loading a 3D scene file: read into the scratch area, check and relocate it there, fix up
// the list arrays, check every record, and copy it into its heap block only when all passed.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "core/error.h"
#include "core/interfaces.h"
#include "files/files.h"
#include "format/container.h"
#include "format/kyrcheck.h"
#include "memory/memsys.h"
#include "scene/scene.h"

scenet* kyr_loadKyr(const char* kyrfile) {
  int size;
  GUARD_NZ_FATAL_AT(19, size = interfaces.file->loadFileToTemp(kyrfile),
                    "size = interfaces.file->loadFileToTemp(kyrfile) (file loadkyr(%d)) returned 0x%x\n");
  uint8_t* raw;
  GUARD_NZ_FATAL_AT(20, raw = static_cast<uint8_t*>(interfaces.mem->malloc(size)),
                    "(int)(raw = interfaces.mem->malloc(size)) (file loadkyr(%d)) returned 0x%x\n");
  // Everything happens in the scratch area, with the arena offset of the block's payload as
  // the relocation base; the block receives the file only once it is known to be sound, and
  // then holds exactly what relocating in place would have made.
  uint8_t* file = static_cast<uint8_t*>(interfaces.mem->temparea);
  if (size < 4 || container_word(file) != KYR_MAGIC) error_fatal("KYR error: %s not a KYR file!", kyrfile);

  uint8_t* base = raw + CONTAINER_PAYLOAD;
  const uint32_t baseOffset = arena_offset(base);
  uint32_t payloadSize = 0;
  char why[200];
  if (!container_relocate(file, static_cast<uint32_t>(size), baseOffset, &payloadSize, why, sizeof why))
    error_fatal("KYR error: %s: %s", kyrfile, why);

  std::vector<kyr_fault> faults;
  if (kyr_fixLists(file + CONTAINER_PAYLOAD, payloadSize, baseOffset, &faults))
    faults = kyr_checkScene(file + CONTAINER_PAYLOAD, payloadSize, baseOffset, 4);
  if (!faults.empty()) {
    // The message is copied out and the fault list given back before the fatal error: it does
    // not return, so where a tool or the fuzzer catches the fatal path nothing held here would
    // ever be freed.
    char text[480];
    std::snprintf(text, sizeof text, "%s%s", kyr_faultText(faults[0]).c_str(),
                  faults.size() > 1 ? " (and further faults)" : "");
    std::vector<kyr_fault>().swap(faults);
    error_fatal("KYR error: %s: %s", kyrfile, text);
  }
  interfaces.mem->copyFromTemp(raw, size);
  return reinterpret_cast<scenet*>(base);
}
