// File system library: names are made into "data/<name>" in one shared path buffer and read
// whole; names from data files are kept inside the data directory.
#include "files/files.h"

#include <cstring>

#include "core/error.h"
#include "core/interfaces.h"
#include "memory/memsys.h"
#include "platform/platform.h"

static const char banner[] __attribute__((used)) = "file system library v0.2";

static char pathBuffer[FILE_PATH_BUFFER] = "data/";
enum { PREFIX = 5 };

static const file_Interfacet file_Interface = {
    file_initSystem,      // initSystem
    file_loadFile,        // loadFile
    file_loadFileToTemp,  // loadFileToTemp
    file_freeSystem,      // freeSystem
};

const file_Interfacet* file_getInterface() { return &file_Interface; }

void file_initSystem(void*) {}
void file_freeSystem() {}

// True when `name` (already with '/' separators) names something inside the data directory.
static bool staysInside(const char* name) {
  if (name[0] == '/') return false;
  const char* p = name;
  while (*p) {
    const char* end = std::strchr(p, '/');
    size_t len = end ? static_cast<size_t>(end - p) : std::strlen(p);
    if (len == 2 && p[0] == '.' && p[1] == '.') return false;
    if (!end) break;
    p = end + 1;
  }
  return true;
}

const char* GetFileName(const char* name) {
  if (!name) return nullptr;
  size_t n = std::strlen(name);
  if (n == 0) return nullptr;  // no file has an empty name: it cannot be opened
  if (n > FILE_NAME_MAX) {
    error_fail("file name too long (over %d characters): %.64s...\n", FILE_NAME_MAX, name);
    return nullptr;
  }
  char* out = pathBuffer + PREFIX;
  for (size_t i = 0; i < n; ++i) out[i] = name[i] == '\\' ? '/' : name[i];
  out[n] = 0;
  if (!staysInside(out)) {
    error_fail("file name %s leaves the data directory; refused\n", name);
    out[0] = 0;
    return nullptr;
  }
  return pathBuffer;
}

int file_loadFile(const char* name, void* buffer) {
  const char* path = GetFileName(name);
  if (!path || !buffer) return 0;
  int64_t n = plat_readFile(path, buffer, FILE_READ_LIMIT);
  return n > 0 ? static_cast<int>(n) : 0;
}

int file_loadFileToTemp(const char* name) {
  void* temp = interfaces.mem ? interfaces.mem->temparea : nullptr;
  if (!temp || temp != mem_getInterface()->temparea) return file_loadFile(name, temp);
  // The memory system's own scratch area: in sanitizer builds only the bytes the file fills
  // are left unpoisoned, so a read past its last byte is caught.
  const char* path = GetFileName(name);
  if (!path) return 0;
  const int64_t expected = plat_fileSize(path);
  mem_tempInUse(expected < 0 ? 0 : expected > FILE_READ_LIMIT ? FILE_READ_LIMIT : static_cast<int>(expected));
  int64_t n = plat_readFile(path, temp, FILE_READ_LIMIT);
  mem_tempInUse(n > 0 ? static_cast<int>(n) : 0);
  return n > 0 ? static_cast<int>(n) : 0;
}

// ---- memory file ---------------------------------------------------------------------------

static struct {
  int size;
  const unsigned char* data;
  int pos;
} mfile;

int mopen(const void* data, int size) {
  mfile.data = static_cast<const unsigned char*>(data);
  mfile.size = size;
  mfile.pos = 0;
  return 1;
}

int mread(void* dest, int count) {
  // A position before the data, like one past it, has nothing to read.
  int left = mfile.pos < 0 ? 0 : mfile.size - mfile.pos;
  if (left < 0) left = 0;
  int n = count < left ? count : left;
  if (n > 0) std::memcpy(dest, mfile.data + mfile.pos, static_cast<size_t>(n));
  mfile.pos += count;  // the position moves as asked, so merror() shows an overrun
  return n == count ? 1 : 0;
}

int mgetc() {
  if (mfile.pos < 0 || mfile.pos >= mfile.size) {
    mfile.pos += 1;
    return -1;
  }
  return static_cast<signed char>(mfile.data[mfile.pos++]);
}

void mseek(int offset, int whence) {
  switch (whence) {
    case 0: mfile.pos = offset; break;
    case 1: mfile.pos += offset; break;
    case 2: mfile.pos = mfile.size; break;
    default: break;
  }
}

int mtell() { return mfile.pos; }

int merror() { return mfile.size < mfile.pos ? 1 : 0; }
