// The fatal-signal handler ("RuruViru"): on SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGTRAP and
// SIGABRT it parks the other registered threads, captures the faulting thread's state, builds
// the report in static storage and hands it to the "Program Failure" dialog program; with no
// display (or no dialog) the report goes to standard error and crashinfo.txt at once. Either
// way the process ends with status 255. Everything from the signal on is async-signal-safe.
#include <dlfcn.h>
#include <fcntl.h>
#include <link.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <ucontext.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstring>

#include "crash/crash.h"
#include "crash/crashint.h"
#include "crash/report.h"
#include "platform/platform.h"

extern char** environ;

#ifndef ZORVAN_CRASHDLG_PATH
#define ZORVAN_CRASHDLG_PATH ""
#endif

namespace {
const int FATAL_SIGNALS[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGTRAP, SIGABRT};
const int NUM_FATAL = sizeof FATAL_SIGNALS / sizeof FATAL_SIGNALS[0];
// Room for the report: a full call stack of long C++ names fits many times over.
const size_t REPORT_BYTES = 512 * 1024;
// The alternate stack holds the handler's frames only; the report lives in static storage.
const size_t ALT_STACK_BYTES = 256 * 1024;
}  // namespace

static std::atomic<int> g_owner{0};        // thread id of the thread writing the report
static bool g_installed = false;
static struct sigaction g_previous[NUM_FATAL];
static struct sigaction g_previousPark;
static int g_parkSignal = 0;
static crash_symtabt g_table;
static uint8_t* g_tableData = nullptr;
static char g_reportPath[4096];
static char g_dialogPath[4096];
static crash_capturet g_capture;
static CodeDisassemblyWindow g_window;
static crash_mapst g_maps;
static char g_fileText[REPORT_BYTES];
static char g_dialogText[REPORT_BYTES];
static crash_reportt g_report;

// ---- alternate stacks ----------------------------------------------------------------------

void* crash_addAltStack() {
  stack_t current;
  if (sigaltstack(nullptr, &current) == 0 && !(current.ss_flags & SS_DISABLE)) return nullptr;
  // A guard page below the stack, so that a handler that overflows it faults cleanly.
  size_t page = (size_t)sysconf(_SC_PAGESIZE);
  void* block = mmap(nullptr, ALT_STACK_BYTES + page, PROT_READ | PROT_WRITE,
                     MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (block == MAP_FAILED) return nullptr;
  mprotect(block, page, PROT_NONE);
  stack_t s;
  s.ss_sp = static_cast<char*>(block) + page;
  s.ss_size = ALT_STACK_BYTES;
  s.ss_flags = 0;
  if (sigaltstack(&s, nullptr) != 0) {
    munmap(block, ALT_STACK_BYTES + page);
    return nullptr;
  }
  return block;
}

void crash_removeAltStack(void* block) {
  if (!block) return;
  stack_t s;
  std::memset(&s, 0, sizeof s);
  s.ss_flags = SS_DISABLE;
  sigaltstack(&s, nullptr);
  munmap(block, ALT_STACK_BYTES + (size_t)sysconf(_SC_PAGESIZE));
}

// ---- capturing -----------------------------------------------------------------------------

static uint32_t currentThreadId() { return (uint32_t)syscall(SYS_gettid); }

static void capture(int signo, const siginfo_t* info, const ucontext_t* uc) {
  crash_capturet& c = g_capture;
  std::memset(&c, 0, sizeof c);
  c.signo = signo;
  c.code = info ? info->si_code : 0;
  c.threadId = currentThreadId();
#if defined(__x86_64__)
  const greg_t* g = uc->uc_mcontext.gregs;
  c.rax = (uint64_t)g[REG_RAX];
  c.rbx = (uint64_t)g[REG_RBX];
  c.rcx = (uint64_t)g[REG_RCX];
  c.rdx = (uint64_t)g[REG_RDX];
  c.rsi = (uint64_t)g[REG_RSI];
  c.rdi = (uint64_t)g[REG_RDI];
  c.rbp = (uint64_t)g[REG_RBP];
  c.rsp = (uint64_t)g[REG_RSP];
  c.r8 = (uint64_t)g[REG_R8];
  c.r9 = (uint64_t)g[REG_R9];
  c.r10 = (uint64_t)g[REG_R10];
  c.r11 = (uint64_t)g[REG_R11];
  c.r12 = (uint64_t)g[REG_R12];
  c.r13 = (uint64_t)g[REG_R13];
  c.r14 = (uint64_t)g[REG_R14];
  c.r15 = (uint64_t)g[REG_R15];
  c.rip = (uint64_t)g[REG_RIP];
  c.rflags = (uint64_t)g[REG_EFL];
  uint64_t csgsfs = (uint64_t)g[REG_CSGSFS];
  c.cs = (uint16_t)csgsfs;
  c.gs = (uint16_t)(csgsfs >> 16);
  c.fs = (uint16_t)(csgsfs >> 32);
  // The kernel saves SS in the last 16 bits when it says so; DS and ES are not saved (they
  // do not change in 64-bit code), so they are read as they are now.
  uint16_t ds, es, ss;
  __asm__ volatile("mov %%ds, %0" : "=r"(ds));
  __asm__ volatile("mov %%es, %0" : "=r"(es));
  __asm__ volatile("mov %%ss, %0" : "=r"(ss));
  c.ds = ds;
  c.es = es;
  c.ss = (uc->uc_flags & 0x2) ? (uint16_t)(csgsfs >> 48) : ss;
  if (uc->uc_mcontext.fpregs) {
    int top = (uc->uc_mcontext.fpregs->swd >> 11) & 7;
    for (int i = 0; i < 8; i++) {
      const unsigned short* s = uc->uc_mcontext.fpregs->_st[(i - top + 8) & 7].significand;
      c.mm[i] = (uint64_t)s[0] | (uint64_t)s[1] << 16 | (uint64_t)s[2] << 32 |
                (uint64_t)s[3] << 48;
    }
  }
#elif defined(__i386__)
  const greg_t* g = uc->uc_mcontext.gregs;
  c.rax = (uint32_t)g[REG_EAX];
  c.rbx = (uint32_t)g[REG_EBX];
  c.rcx = (uint32_t)g[REG_ECX];
  c.rdx = (uint32_t)g[REG_EDX];
  c.rsi = (uint32_t)g[REG_ESI];
  c.rdi = (uint32_t)g[REG_EDI];
  c.rbp = (uint32_t)g[REG_EBP];
  c.rsp = (uint32_t)g[REG_ESP];
  c.rip = (uint32_t)g[REG_EIP];
  c.rflags = (uint32_t)g[REG_EFL];
  c.cs = (uint16_t)g[REG_CS];
  c.ds = (uint16_t)g[REG_DS];
  c.es = (uint16_t)g[REG_ES];
  c.fs = (uint16_t)g[REG_FS];
  c.gs = (uint16_t)g[REG_GS];
  c.ss = (uint16_t)g[REG_SS];
  if (uc->uc_mcontext.fpregs) {
    int top = (uc->uc_mcontext.fpregs->sw >> 11) & 7;
    for (int i = 0; i < 8; i++) {
      const unsigned short* s = uc->uc_mcontext.fpregs->_st[(i - top + 8) & 7].significand;
      c.mm[i] = (uint64_t)s[0] | (uint64_t)s[1] << 16 | (uint64_t)s[2] << 32 |
                (uint64_t)s[3] << 48;
    }
  }
#else
#error "crash reporting captures x86 registers only"
#endif
  c.faultAddress = c.rip;
  // After an int3 the saved instruction pointer is past it; the report points at the int3.
  uint8_t before = 0;
  if (signo == SIGTRAP && c.rip > 0 && crash_readMemory(c.rip - 1, &before, 1) && before == 0xCC)
    c.faultAddress = c.rip - 1;
}

// ---- the other threads ---------------------------------------------------------------------

static void parkHandler(int, siginfo_t*, void*) {
  for (;;) pause();
}

// Sends every other registered thread the park signal; they are never resumed.
static void stopOtherThreads(uint32_t self) {
  if (!g_parkSignal) return;
  bool locked = false;
  for (int attempt = 0; attempt < 100 && !locked; attempt++) locked = crash_registryTryLock();
  const threadInfot* end = crash_registryEnd();
  const threadInfot* at = crash_registryFirst();
  pid_t pid = getpid();
  for (int n = 0; at && at != end && n < 256; n++) {
    threadInfot t;
    if (!crash_readMemory((uint64_t)(uintptr_t)at, &t, sizeof t)) break;
    if (t.threadId != 0 && t.threadId != self) syscall(SYS_tgkill, pid, (pid_t)t.threadId, g_parkSignal);
    at = t.next;
  }
  if (locked) crash_registryUnlock();
}

// ---- handing the report on -----------------------------------------------------------------

static void writeAll(int fd, const char* p, size_t n) {
  while (n > 0) {
    ssize_t w = write(fd, p, n);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return;
    p += w;
    n -= (size_t)w;
  }
}

static void saveReportFile() {
  int fd = open(g_reportPath, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return;  // a file that cannot be created is skipped
  writeAll(fd, g_report.file.data, g_report.file.used);
  close(fd);
}

static bool haveDisplay() {
  const char* x = getenv("DISPLAY");
  const char* w = getenv("WAYLAND_DISPLAY");
  return (x && *x) || (w && *w);
}

// Starts the dialog program with the report on its standard input and waits for it. True
// when the dialog was shown and closed (OK, the window's close box, Escape).
static bool runDialog() {
  if (!g_dialogPath[0] || !haveDisplay()) return false;
  int fds[2];
  if (syscall(SYS_pipe2, fds, O_CLOEXEC) != 0) return false;
  // A plain fork without the C library's fork handlers, which may take locks the crashed
  // thread holds.
  long pid = syscall(SYS_clone, (long)SIGCHLD, 0L, 0L, 0L, 0L);
  if (pid == 0) {
    dup2(fds[0], 0);
    char* argv[] = {g_dialogPath, nullptr};
    execve(g_dialogPath, argv, environ);
    _exit(127);
  }
  close(fds[0]);
  if (pid < 0) {
    close(fds[1]);
    return false;
  }
  struct sigaction ignore;
  std::memset(&ignore, 0, sizeof ignore);
  ignore.sa_handler = SIG_IGN;
  sigaction(SIGPIPE, &ignore, nullptr);
  char header[4200];
  int n = crash_format(header, sizeof header, "P %s\n", g_reportPath);
  writeAll(fds[1], header, (size_t)n);
  writeAll(fds[1], g_report.dialog.data, g_report.dialog.used);
  writeAll(fds[1], "=\n", 2);
  writeAll(fds[1], g_report.file.data, g_report.file.used);
  close(fds[1]);
  int status = 0;
  while (waitpid((pid_t)pid, &status, 0) < 0) {
    if (errno != EINTR) return false;
  }
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

static void crashHandler(int signo, siginfo_t* info, void* context) {
  uint32_t self = currentThreadId();
  int expected = 0;
  if (!g_owner.compare_exchange_strong(expected, (int)self)) {
    // Another thread is writing the report: this one waits with the parked ones. (A fault
    // of the reporting thread itself cannot come here: every fatal signal is blocked while
    // the handler runs, and the kernel ends a process whose blocked fault signal fires.)
    for (;;) pause();
  }
  stopOtherThreads(self);
  capture(signo, info, static_cast<const ucontext_t*>(context));
  g_window.read(g_capture.faultAddress, sizeof(void*) == 4);
  g_window.parse();
  bool haveMaps = crash_readMaps(&g_maps);
  g_report.file = crash_textt{g_fileText, sizeof g_fileText, 0};
  g_report.dialog = crash_textt{g_dialogText, sizeof g_dialogText, 0};
  crash_buildReport(&g_report, &g_capture, &g_window, haveMaps ? &g_maps : nullptr, &g_table);
  if (!runDialog()) {
    // Nobody is there to press Save: the report goes out at once.
    writeAll(2, g_report.file.data, g_report.file.used);
    saveReportFile();
  }
  _exit(255);
}

// ---- installing ----------------------------------------------------------------------------

static int firstObject(struct dl_phdr_info* info, size_t, void* data) {
  *static_cast<uint64_t*>(data) = (uint64_t)info->dlpi_addr;
  return 1;  // the first object is the program itself
}

// Loads "<program>.dbg" (the routine table the build wrote beside the program).
static void loadTable(const char* exePath) {
  char path[4200];
  crash_format(path, sizeof path, "%s.dbg", exePath);
  std::memset(&g_table, 0, sizeof g_table);
  int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return;
  struct stat st;
  if (fstat(fd, &st) == 0 && st.st_size > 0 && st.st_size < (1 << 28)) {
    uint8_t* data = static_cast<uint8_t*>(std::malloc((size_t)st.st_size));
    size_t got = 0;
    while (data && got < (size_t)st.st_size) {
      ssize_t n = read(fd, data + got, (size_t)st.st_size - got);
      if (n <= 0) break;
      got += (size_t)n;
    }
    uint64_t bias = 0;
    dl_iterate_phdr(firstObject, &bias);
    if (data && got == (size_t)st.st_size && InitDBG(&g_table, data, got, bias)) {
      std::free(g_tableData);
      g_tableData = data;
    } else {
      std::free(data);
    }
  }
  close(fd);
}

void disasm_init() {
  if (!g_installed) {
    char exe[4096];
    ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
    exe[n > 0 ? n : 0] = 0;
    loadTable(exe);
    crash_format(g_reportPath, sizeof g_reportPath, "%scrashinfo.txt", plat_exeDir());
    crash_format(g_dialogPath, sizeof g_dialogPath, "%scrashdlg", plat_exeDir());
    if (access(g_dialogPath, X_OK) != 0) {
      crash_format(g_dialogPath, sizeof g_dialogPath, "%s", ZORVAN_CRASHDLG_PATH);
      if (access(g_dialogPath, X_OK) != 0) g_dialogPath[0] = 0;
    }
    // Whatever the handler calls is resolved now, outside any signal.
    disasm_prepare();
    uint64_t probe = 0;
    crash_readMemory((uint64_t)(uintptr_t)&probe, &probe, 0);
    crash_readMemory((uint64_t)(uintptr_t)&g_installed, &probe, 1);

    struct sigaction sa;
    std::memset(&sa, 0, sizeof sa);
    sa.sa_sigaction = crashHandler;
    sa.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigemptyset(&sa.sa_mask);
    for (int s : FATAL_SIGNALS) sigaddset(&sa.sa_mask, s);
    for (int i = 0; i < NUM_FATAL; i++) sigaction(FATAL_SIGNALS[i], &sa, &g_previous[i]);

    g_parkSignal = SIGRTMIN + 4;
    struct sigaction park;
    std::memset(&park, 0, sizeof park);
    park.sa_sigaction = parkHandler;
    park.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigfillset(&park.sa_mask);
    sigaction(g_parkSignal, &park, &g_previousPark);
    g_installed = true;
  }
  InitThreadData("Main thread");
}

void disasm_free() {
  if (g_installed) {
    for (int i = 0; i < NUM_FATAL; i++) sigaction(FATAL_SIGNALS[i], &g_previous[i], nullptr);
    sigaction(g_parkSignal, &g_previousPark, nullptr);
    g_installed = false;
  }
  DeinitThreadData();
}
