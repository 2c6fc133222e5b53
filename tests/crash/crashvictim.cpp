// crashvictim <kind>: installs the crash handler and then fails the way `kind` names, for the
// crash tests that run it as a child process. "none" exits 0 without failing.
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <thread>

#include "crash/crash.h"

// Every fault sits in a routine of its own that the compiler may not fold into its caller, so
// that the report can name it.
#if defined(__clang__)
#define VICTIM extern "C" __attribute__((noinline))
#else
#define VICTIM extern "C" __attribute__((noipa))
#endif

volatile int g_zero = 0;
volatile long g_depthLimit = 1L << 40;
int* volatile g_null = nullptr;
void (*volatile g_nullFunction)() = nullptr;

VICTIM int victim_nullRead() { return *g_null; }
VICTIM void victim_nullWrite() { *g_null = 42; }
VICTIM void victim_jumpToZero() {
  g_nullFunction();
  __asm__ volatile("" ::: "memory");  // keeps the call a call, not a jump
}
VICTIM void victim_ud2() { __asm__ volatile("ud2"); }
VICTIM void victim_int3() { __asm__ volatile("int3"); }
VICTIM int victim_divide() { return 1000 / g_zero; }
void (*volatile g_abort)() = std::abort;
volatile int g_afterAbort = 0;
VICTIM void victim_abort() {
  g_abort();  // through a pointer, so that the call is not turned into a jump
  g_afterAbort = 1;
}
VICTIM long victim_recurse(long depth) {
  volatile char pad[512];
  pad[0] = (char)depth;
  if (depth < g_depthLimit) return victim_recurse(depth + 1) + pad[0];
  return pad[0];
}

static std::atomic<int> g_ready{0};
static std::atomic<bool> g_go{false};

VICTIM void victim_workerFault() {
  while (!g_go.load()) {
  }
  *g_null = 7;
}

static void idleForever(const char* name) {
  disasm_addThread(name);
  g_ready++;
  for (;;) pause();
}

static void faultingWorker(const char* name) {
  disasm_addThread(name);
  g_ready++;
  victim_workerFault();
}

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: crashvictim <kind>\n");
    return 2;
  }
  disasm_init();
  std::string_view kind = argv[1];
  if (kind == "none") {
    disasm_free();
    return 0;
  }
  if (kind == "nullread") return victim_nullRead();
  if (kind == "nullwrite") victim_nullWrite();
  if (kind == "jump0") victim_jumpToZero();
  if (kind == "ud2") victim_ud2();
  if (kind == "int3") victim_int3();
  if (kind == "divide") return victim_divide();
  if (kind == "abort") victim_abort();
  if (kind == "overflow") return (int)victim_recurse(0);
  if (kind == "thread") {
    // One idle thread registered without a name, one named thread that faults.
    std::thread(idleForever, nullptr).detach();
    while (g_ready.load() < 1) {
    }
    std::thread(faultingWorker, "Render Worker").detach();
    while (g_ready.load() < 2) {
    }
    g_go = true;
    for (;;) pause();
  }
  if (kind == "twothreads") {
    std::thread(faultingWorker, "Worker A").detach();
    std::thread(faultingWorker, "Worker B").detach();
    while (g_ready.load() < 2) {
    }
    g_go = true;
    for (;;) pause();
  }
  std::fprintf(stderr, "crashvictim: unknown kind %s\n", argv[1]);
  return 2;
}
