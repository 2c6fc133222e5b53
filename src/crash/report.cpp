// Building the crash report from what the handler captured: disassembly, system line,
// registers, reason, threads and the estimated call stack. No heap, no stdio, no locks.
#include "crash/report.h"

#include <signal.h>
#include <sys/utsname.h>

#include <cstring>

#if defined(__x86_64__)
typedef uint64_t stackWordt;
#define ADDR "%016lx"
#else
typedef uint32_t stackWordt;
#define ADDR "%08lx"
#endif

enum { MAX_CALLSTACK_LINES = 100 };

void crash_textt::add(const char* s, size_t n) {
  if (!data || used >= size) return;
  size_t room = size - used;
  if (n > room) n = room;
  std::memcpy(data + used, s, n);
  used += n;
}

void Report(crash_reportt* r, char list, bool file, const char* format, ...) {
  char line[1024];
  va_list ap;
  va_start(ap, format);
  int n = crash_vformat(line, sizeof line, format, ap);
  va_end(ap);
  if (list) {
    char tag[2] = {list, ' '};
    r->dialog.add(tag, 2);
    // A record is one line: line feeds inside (a routine label) become blanks.
    for (int i = 0; i < n; i++) {
      char c = line[i] == '\n' || line[i] == '\r' ? ' ' : line[i];
      r->dialog.add(&c, 1);
    }
    r->dialog.add("\n", 1);
  }
  if (file) {
    r->file.add(line, (size_t)n);
    r->file.add("\r\n", 2);
  }
}

const char* crash_reasonName(int signo, int code, uint32_t* unknownCode) {
  *unknownCode = 0;
  switch (signo) {
    case SIGSEGV:
    case SIGBUS:
      return "Access Violation";
    case SIGTRAP:
      return "Breakpoint";
    case SIGFPE:
      switch (code) {
        case FPE_INTDIV: return "Integer Divide-by-Zero";
        case FPE_INTOVF: return "Integer Overflow";
        case FPE_FLTDIV: return "FP Divide-by-Zero";
        case FPE_FLTOVF: return "FP Overflow";
        case FPE_FLTUND: return "FP Underflow";
        case FPE_FLTRES: return "FP Inexact Result";
        case FPE_FLTINV: return "FP Invalid Operation";  // x87 stack faults arrive as this
      }
      // A denormal operand arrives as FPE_FLTUND; the kernel has no code of its own for it.
      break;
    case SIGILL:
      return code == ILL_PRVOPC || code == ILL_PRVREG ? "Privileged Instruction"
                                                      : "Illegal instruction";
  }
  *unknownCode = 0xE0000000u + (uint32_t)signo;
  return nullptr;
}

void ReportCrashData(crash_reportt* r, const crash_capturet* c) {
#if defined(__x86_64__)
  Report(r, 'R', true, "RAX = %016lx", (unsigned long)c->rax);
  Report(r, 'R', true, "RBX = %016lx", (unsigned long)c->rbx);
  Report(r, 'R', true, "RCX = %016lx", (unsigned long)c->rcx);
  Report(r, 'R', true, "RDX = %016lx", (unsigned long)c->rdx);
  Report(r, 'R', true, "RBP = %016lx", (unsigned long)c->rbp);
  Report(r, 'R', true, "DS:RSI = %04x:%016lx", c->ds, (unsigned long)c->rsi);
  Report(r, 'R', true, "ES:RDI = %04x:%016lx", c->es, (unsigned long)c->rdi);
  Report(r, 'R', true, "SS:RSP = %04x:%016lx", c->ss, (unsigned long)c->rsp);
  Report(r, 'R', true, "CS:RIP = %04x:%016lx", c->cs, (unsigned long)c->rip);
  const uint64_t extra[8] = {c->r8, c->r9, c->r10, c->r11, c->r12, c->r13, c->r14, c->r15};
  for (int i = 0; i < 8; i++)
    Report(r, 'R', true, "R%d%s = %016lx", 8 + i, i < 2 ? " " : "", (unsigned long)extra[i]);
  Report(r, 'R', true, "FS = %04x", c->fs);
  Report(r, 'R', true, "GS = %04x", c->gs);
  Report(r, 'R', true, "RFLAGS = %016lx", (unsigned long)c->rflags);
#else
  Report(r, 'R', true, "EAX = %08lx", (unsigned long)c->rax);
  Report(r, 'R', true, "EBX = %08lx", (unsigned long)c->rbx);
  Report(r, 'R', true, "ECX = %08lx", (unsigned long)c->rcx);
  Report(r, 'R', true, "EDX = %08lx", (unsigned long)c->rdx);
  Report(r, 'R', true, "EBP = %08lx", (unsigned long)c->rbp);
  Report(r, 'R', true, "DS:ESI = %04x:%08lx", c->ds, (unsigned long)c->rsi);
  Report(r, 'R', true, "ES:EDI = %04x:%08lx", c->es, (unsigned long)c->rdi);
  Report(r, 'R', true, "SS:ESP = %04x:%08lx", c->ss, (unsigned long)c->rsp);
  Report(r, 'R', true, "CS:EIP = %04x:%08lx", c->cs, (unsigned long)c->rip);
  Report(r, 'R', true, "FS = %04x", c->fs);
  Report(r, 'R', true, "GS = %04x", c->gs);
  Report(r, 'R', true, "EFLAGS = %08lx", (unsigned long)c->rflags);
#endif
  Report(r, 'R', true, "%s", "");
  for (int i = 0; i < 8; i++)
    Report(r, 'R', true, "MM%c = %08lx%08lx", '0' + i, (unsigned long)(c->mm[i] >> 32),
           (unsigned long)(c->mm[i] & 0xFFFFFFFFu));
  uint32_t unknown;
  const char* name = crash_reasonName(c->signo, c->code, &unknown);
  if (name)
    Report(r, 'W', true, "Crash reason: %s", name);
  else
    Report(r, 'W', true, "Crash reason: unknown exception 0x%08lx", (unsigned long)unknown);
}

bool IsValidCall(uint64_t address) {
  uint8_t b[8] = {0};  // b[8 - k] is the byte k before address
  if (address < 8 || !crash_readMemory(address - 8, b, 8)) {
    // Near the start of a mapping: take as many bytes as can be read.
    std::memset(b, 0, sizeof b);
    for (int k = 1; k <= 7 && address >= (uint64_t)k; k++)
      if (!crash_readMemory(address - k, &b[8 - k], 1)) break;
  }
  auto at = [&](int k) { return b[8 - k]; };
  if (at(5) == 0xE8) return true;                                    // call rel32
  if (at(6) == 0xFF && at(5) == 0x15) return true;                   // call [disp32] / [rip+disp32]
  if (at(3) == 0xFF && at(2) == 0x14) return true;                   // call [sib]
  if (at(2) == 0xFF && at(1) < 0x40) return true;                    // call [reg]
  if (at(2) == 0xFF && at(1) >= 0xD0 && at(1) <= 0xD7) return true;  // call reg (REX: r8-r15)
  if (at(3) == 0xFF && at(2) >= 0x50 && at(2) <= 0x57) return true;  // call [reg+disp8]
  if (at(6) == 0xFF && at(5) >= 0x90 && at(5) <= 0x97) return true;  // call [reg+disp32]
  if (at(4) == 0xFF && at(3) == 0x54) return true;                   // call [sib+disp8]
  if (at(7) == 0xFF && at(6) == 0x94) return true;                   // call [sib+disp32]
  return false;
}

// The module part of a name: the file name without directories and without its last
// extension ("libc.so.6" -> "libc.so").
static void moduleName(const char* path, char* out, size_t size) {
  const char* base = path;
  for (const char* p = path; *p; p++)
    if (*p == '/') base = p + 1;
  size_t len = std::strlen(base);
  const char* dot = nullptr;
  for (const char* p = base; *p; p++)
    if (*p == '.') dot = p;
  if (dot && dot != base) len = (size_t)(dot - base);
  if (len >= size) len = size - 1;
  std::memcpy(out, base, len);
  out[len] = 0;
}

// Prints one counted address; false when nothing was printed (an address inside the
// program's code that the routine walk cannot place).
static bool reportAddress(crash_reportt* r, uint64_t address, const crash_mapst* maps,
                          const crash_symtabt* table) {
  char name[512];
  if (crash_inCodeRanges(table, address)) {
    if (!crash_routineContaining(table, address, name, sizeof name)) return false;
    Report(r, 'C', true, ADDR ": %s", (unsigned long)address, name);
    return true;
  }
  const char* path;
  uint64_t base;
  if (maps && crash_findModule(maps, address, &path, &base)) {
    char module[256];
    moduleName(path, module, sizeof module);
    uint64_t symbol;
    if (crash_nearestDynamicSymbol(base, address, name, sizeof name, &symbol))
      Report(r, 'C', true, ADDR ": %s!%s [" ADDR "+%lx+%lx]", (unsigned long)address, module,
             name, (unsigned long)base, (unsigned long)(symbol - base),
             (unsigned long)(address - symbol));
    else
      Report(r, 'C', true, ADDR ": %s!%08lx", (unsigned long)address, module,
             (unsigned long)(address - base));
    return true;
  }
  Report(r, 'C', true, ADDR ": " ADDR, (unsigned long)address, (unsigned long)address);
  return true;
}

static bool executable(const crash_mapst* maps, uint64_t address) {
  const crash_mappingt* m = maps ? crash_findMapping(maps, address) : nullptr;
  return m && m->exec;
}

bool ReportCrashCallStack(crash_reportt* r, const crash_capturet* c, const crash_mapst* maps,
                          const crash_symtabt* table) {
  if (table->build != SYMTAB_BUILD) {
    Report(r, 'C', true,
           "Incorrect DBEBUG.DBG file (build %d) for this version of RuruViru -- call stack "
           "unavailable.",
           (int)table->build);
    return false;
  }
  int lines = 0;
  if (executable(maps, c->faultAddress) && reportAddress(r, c->faultAddress, maps, table))
    lines++;
  // The stack is read a page at a time; the first unreadable page ends the walk.
  stackWordt page[4096 / sizeof(stackWordt)];
  uint64_t at = c->rsp & ~(uint64_t)(sizeof(stackWordt) - 1);
  // After a stack overflow the stack pointer may already point below the stack's last page:
  // the walk then starts at the first readable page within a few pages above it.
  int skippable = 16;
  while (lines < MAX_CALLSTACK_LINES) {
    uint64_t pageStart = at & ~(uint64_t)4095;
    if (!crash_readMemory(pageStart, page, sizeof page)) {
      if (skippable-- <= 0 || pageStart + 4096 == 0) break;
      at = pageStart + 4096;
      continue;
    }
    skippable = 0;
    for (uint64_t w = (at - pageStart) / sizeof(stackWordt);
         w < sizeof page / sizeof page[0] && lines < MAX_CALLSTACK_LINES; w++) {
      uint64_t candidate = page[w];
      if (executable(maps, candidate) && IsValidCall(candidate) &&
          reportAddress(r, candidate, maps, table))
        lines++;
    }
    at = pageStart + 4096;
    if (at == 0) break;
  }
  return true;
}

void crash_reportThreads(crash_reportt* r) {
  // The lock is only tried: the crashed thread may hold it. Without it the records are still
  // read, each through a read that cannot fault, and at most a bounded number of them.
  bool locked = false;
  for (int attempt = 0; attempt < 100 && !locked; attempt++) locked = crash_registryTryLock();
  const threadInfot* end = crash_registryEnd();
  const threadInfot* at = crash_registryFirst();
  for (int n = 0; at && at != end && n < 256; n++) {
    threadInfot t;
    if (!crash_readMemory((uint64_t)(uintptr_t)at, &t, sizeof t)) break;
    char name[128] = "unknown";
    if (t.name) {
      size_t k = 0;
      while (k + 1 < sizeof name && crash_readMemory((uint64_t)(uintptr_t)(t.name + k), &name[k], 1) &&
             name[k])
        k++;
      name[k] = 0;
    }
    Report(r, 0, true, "Thread %08lx (%s)", (unsigned long)t.threadId, name);
    for (int i = 0; i < CRASH_CHECKPOINTS; i++) {
      int slot = (t.checkpointPos + i) % CRASH_CHECKPOINTS;
      if (slot < 0) slot += CRASH_CHECKPOINTS;
      if (!t.checkpoints[slot].file) continue;
      char file[256];
      size_t k = 0;
      while (k + 1 < sizeof file &&
             crash_readMemory((uint64_t)(uintptr_t)(t.checkpoints[slot].file + k), &file[k], 1) &&
             file[k])
        k++;
      file[k] = 0;
      Report(r, 0, true, "\t%s(%d)", file, t.checkpoints[slot].line);
    }
    Report(r, 0, true, "%s", "");
    at = t.next;
  }
  if (locked) crash_registryUnlock();
}

void crash_buildReport(crash_reportt* r, const crash_capturet* c, CodeDisassemblyWindow* w,
                       const crash_mapst* maps, const crash_symtabt* table) {
  Report(r, 0, true,
         "RuruViru crash report -- build %d\r\n--------------------------------------\r\n\r\n"
         "Disassembly:",
         (int)SYMTAB_BUILD);
  int fault = w->faultIndex();
  for (int i = 0; i < w->instrCount; i++) {
    char text[256], label[512];
    w->getInstruction(text, sizeof text, i);
    uint64_t address = w->addressOf(i);
    const char* mark = i == fault ? "      <-- FAULT" : "";
    if (GetRoutineByAddr(table, address, label, sizeof label)) {
      Report(r, 0, true, "%s: \n" ADDR ": %s%s", label, (unsigned long)address, text, mark);
      Report(r, 'D', false, "%s: %s", label, text);
    } else {
      Report(r, 0, true, ADDR ": %s%s", (unsigned long)address, text, mark);
      Report(r, 'D', false, ADDR ": %s", (unsigned long)address, text);
    }
  }
  Report(r, 'F', false, "%d", fault);
  Report(r, 0, true, "%s", "");
  struct utsname u;
  if (uname(&u) == 0)
    Report(r, 0, true, "%s %s (%s) [%s]", u.sysname, u.release, u.version, u.machine);
  else
    Report(r, 0, true, "%s", "unknown system");
  Report(r, 0, true, "%s", "");
  ReportCrashData(r, c);
  Report(r, 0, true, "%s", "");
  crash_reportThreads(r);
  Report(r, 0, true, "%s", "");
  bool stackOk = ReportCrashCallStack(r, c, maps, table);
  Report(r, 'K', false, "%d", stackOk ? 1 : 0);
  Report(r, 0, true, "%s", "");
  Report(r, 0, true, "%s", "-- End of report");
}
