// Message boxes, time, paths, plug-ins, whole-file reads and the private heap on POSIX.
// Nothing here needs a display: programs without a window (the compiler, the inspector) link
// this library alone; the window system (window.cpp, keys.cpp) adds SDL2.
#include "platform/platform.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unordered_map>

// ---- message boxes -------------------------------------------------------------------------

static plat_messageBoxHookt g_boxHook = nullptr;

// The box on the display, defined by the window system (window.cpp) when the program links
// it; a program without a window system has none and writes to standard error. Returns
// non-zero when the box was shown.
int plat_displayMessageBox(const char* caption, const char* text) __attribute__((weak));

void plat_setMessageBoxHook(plat_messageBoxHookt hook) { g_boxHook = hook; }

static bool displayAvailable() {
  const char* drv = std::getenv("SDL_VIDEODRIVER");
  if (drv && (std::strcmp(drv, "offscreen") == 0 || std::strcmp(drv, "dummy") == 0)) return false;
  return std::getenv("DISPLAY") || std::getenv("WAYLAND_DISPLAY");
}

void plat_messageBox(const char* caption, const char* text) {
  if (g_boxHook) {
    g_boxHook(caption, text);
    return;
  }
  if (displayAvailable() && plat_displayMessageBox && plat_displayMessageBox(caption, text)) return;
  std::fprintf(stderr, "%s\n%s", caption, text);
  size_t n = std::strlen(text);
  if (n == 0 || text[n - 1] != '\n') std::fputc('\n', stderr);
  std::fflush(stderr);
}

// ---- time ----------------------------------------------------------------------------------

double plat_monotonicSeconds() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

uint32_t plat_getTickCount() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<uint32_t>(static_cast<uint64_t>(ts.tv_sec) * 1000u +
                               static_cast<uint64_t>(ts.tv_nsec) / 1000000u);
}

// ---- files and libraries -------------------------------------------------------------------

void plat_exitProcess(int code) {
  std::fflush(nullptr);
  _exit(code);
}

const char* plat_exeDir() {
  static std::string dir;
  if (dir.empty()) {
    char buf[4096];
    ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0) {
      dir = "./";
    } else {
      buf[n] = 0;
      dir = buf;
      dir.erase(dir.find_last_of('/') + 1);
    }
  }
  return dir.c_str();
}

int64_t plat_fileSize(const char* path) {
  struct stat st;
  if (stat(path, &st) != 0 || !S_ISREG(st.st_mode)) return -1;
  return static_cast<int64_t>(st.st_size);
}

int64_t plat_readFile(const char* path, void* buffer, int64_t maxBytes) {
  int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return -1;
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd);
    return -1;
  }
  int64_t total = 0;
  char* out = static_cast<char*>(buffer);
  while (total < maxBytes) {
    ssize_t n = read(fd, out + total, static_cast<size_t>(maxBytes - total));
    if (n < 0) {
      close(fd);
      return -1;
    }
    if (n == 0) break;
    total += n;
  }
  close(fd);
  return total;
}

void* plat_loadLibrary(const char* name) {
  std::string file = name;
  // Only a bare library name is accepted: the plug-in always comes from beside the program.
  if (file.empty() || file.find('/') != std::string::npos || file.find('\\') != std::string::npos)
    return nullptr;
  size_t n = file.size();
  if (n > 4 && strcasecmp(file.c_str() + n - 4, ".dll") == 0) file.replace(n - 4, 4, ".so");
  std::string path = std::string(plat_exeDir()) + file;
  return dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
}

void* plat_getProcAddress(void* library, const char* symbol) {
  return library ? dlsym(library, symbol) : nullptr;
}

int plat_freeLibrary(void* library) { return library && dlclose(library) == 0; }

// ---- private heap --------------------------------------------------------------------------

struct plat_heapt {
  std::unordered_map<void*, int64_t> blocks;
  int64_t used = 0;
  int64_t limit = 0;
};

plat_heapt* plat_heapCreate(int64_t initialSize) {
  if (initialSize < 0) return nullptr;
  plat_heapt* h = new plat_heapt;
  h->blocks.reserve(256);
  return h;
}

void plat_heapSetLimit(plat_heapt* heap, int64_t bytes) {
  if (heap) heap->limit = bytes;
}

void* plat_heapAlloc(plat_heapt* heap, int64_t size) {
  if (!heap || size < 0) return nullptr;
  if (heap->limit && heap->used + size > heap->limit) return nullptr;
  // calloc hands out zeroed memory also when it reuses freed blocks.
  void* p = std::calloc(1, size ? static_cast<size_t>(size) : 1);
  if (!p) return nullptr;
  heap->blocks[p] = size;
  heap->used += size;
  return p;
}

int plat_heapFree(plat_heapt* heap, void* block) {
  if (!heap) return 0;
  auto it = heap->blocks.find(block);
  if (it == heap->blocks.end()) return 0;
  heap->used -= it->second;
  heap->blocks.erase(it);
  std::free(block);
  return 1;
}

int plat_heapDestroy(plat_heapt* heap) {
  if (!heap) return 0;
  for (auto& b : heap->blocks) std::free(b.first);
  delete heap;
  return 1;
}
