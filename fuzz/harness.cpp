// The fuzz harness: engine start-up and the guarded run of one target.
#include "harness.h"

#include <setjmp.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "core/error.h"
#include "core/interfaces.h"
#include "core/log.h"
#include "memory/malloc.h"
#include "memory/memsys.h"
#include "platform/platform.h"
#include "render/record/record.h"
#include "system/startup.h"

#ifdef ZORVAN_HEAP_POISON
#include <sanitizer/asan_interface.h>
#endif

namespace fuzz {

enum { HEAP = 96 << 20, MALLOC_HEAP = 16 << 20 };

static void quietBox(const char*, const char*) {}
static void quietLine(const char*) {}
static void quietInit(const char*) {}
static void quietFree() {}
static const log_Interfacet quietLog = {quietInit, quietFree, quietLine};

// In memory where there is a RAM file system: every run writes its input there.
static char tempDir[] = "/dev/shm/zorvan-fuzz-XXXXXX";
static void removeTempDir() {
  char cmd[64];
  std::snprintf(cmd, sizeof cmd, "rm -rf '%s'", tempDir);
  if (std::system(cmd) != 0) std::fprintf(stderr, "fuzz: could not remove %s\n", tempDir);
}

void start(const char* dir) {
  static bool started = false;
  if (started) return;
  started = true;
  if (!dir) {
    if (access("/dev/shm", W_OK) != 0) std::memcpy(tempDir, "/tmp/zorvan-fuzz-XXXXXX", sizeof "/tmp/zorvan-fuzz-XXXXXX");
    if (!mkdtemp(tempDir)) {
      std::perror("fuzz: cannot make a temporary directory");
      std::exit(2);
    }
    std::atexit(removeTempDir);
    dir = tempDir;
  }
  if (chdir(dir) != 0 || (mkdir("data", 0755) != 0 && errno != EEXIST)) {
    std::perror("fuzz: cannot make a data directory");
    std::exit(2);
  }
  // Verbose runs (reproducing a case by hand) show the boxes on standard error.
  if (!getenv("ZORVAN_FUZZ_VERBOSE")) plat_setMessageBoxHook(quietBox);
  getInterfaces();
  interfaces.log = &quietLog;
  interfaces.mem->init(HEAP);
  interfaces.malloc->initSystem(MALLOC_HEAP);
  interfaces.kyr = &record_nullInterface;
}

#ifdef ZORVAN_FUZZ
static jmp_buf* refusal = nullptr;
[[noreturn]] static void onFatal() { longjmp(*refusal, 1); }
#endif

int run(targett target, const uint8_t* data, size_t size) {
  if (!target) return 0;
  record_reset();
  interfaces.time = 0;
  interfaces.mem->setFreePoint();
  // The top of the heap (a block of nothing): what the run takes is cleared before it is
  // given back, so every run finds the heap reading as zeros, as a fresh start does.
  uint8_t* top = static_cast<uint8_t*>(interfaces.mem->malloc(0));
  const int freeBefore = mem_freeBytes();
  int refused = 0;
#ifdef ZORVAN_FUZZ
  jmp_buf here;
  refusal = &here;
  error_setFatalHook(onFatal);
  if (setjmp(here) == 0)
    target(data, size);
  else
    refused = 1;
  error_setFatalHook(nullptr);
  refusal = nullptr;
#else
  target(data, size);
#endif
  const int used = freeBefore - mem_freeBytes();
  if (used > 0) {
#ifdef ZORVAN_HEAP_POISON
    ASAN_UNPOISON_MEMORY_REGION(top, static_cast<size_t>(used));
#endif
    std::memset(top, 0, static_cast<size_t>(used));
  }
  interfaces.mem->freeMemFromPoint();
  // The JPEG library's working memory lives in the malloc emulation: a decode cut short by a
  // fatal error leaves its blocks there. A fresh emulation heap per run gives them back.
  interfaces.malloc->freeSystem();
  interfaces.malloc->initSystem(MALLOC_HEAP);
  return refused;
}

void absoluteOperands(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    if (argv[i][0] == '-' || argv[i][0] == '/') continue;
    // Kept for the whole run, as argv is.
    if (char* full = realpath(argv[i], nullptr)) argv[i] = full;
  }
}

void writeData(const char* name, const uint8_t* data, size_t size) {
  char path[256];
  std::snprintf(path, sizeof path, "data/%s", name);
  FILE* f = std::fopen(path, "wb");
  if (!f) {
    std::perror(path);
    std::exit(2);
  }
  if (size) std::fwrite(data, 1, size, f);
  std::fclose(f);
}

uint8_t* heapCopy(const uint8_t* data, size_t size) {
  if (!size || size > (32u << 20)) return nullptr;
  uint8_t* block = static_cast<uint8_t*>(interfaces.mem->malloc(static_cast<int>(size)));
  std::memcpy(block, data, size);
  return block;
}

}  // namespace fuzz
