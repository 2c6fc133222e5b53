// The crash report: what the handler captured, and the text built from it for crashinfo.txt
// (CR LF line ends) and for the "Program Failure" dialog. Building it uses no heap.
#pragma once
#include <cstddef>
#include <cstdint>

#include "crash/crashint.h"
#include "crash/disasm.h"
#include "crash/symtab.h"

// The faulting thread's state. On x86-64 the general registers are the 64-bit set; a 32-bit
// program fills the low halves and prints the 32-bit forms.
struct crash_capturet {
  int signo;
  int code;                 // si_code
  uint64_t faultAddress;    // the faulting instruction (an int3 itself, not the byte after it)
  uint64_t rax, rbx, rcx, rdx, rsi, rdi, rbp, rsp;
  uint64_t r8, r9, r10, r11, r12, r13, r14, r15;
  uint64_t rip, rflags;
  uint16_t cs, ds, es, fs, gs, ss;
  uint64_t mm[8];           // MM0 … MM7: low 64 bits of the x87 registers they alias
  uint32_t threadId;
};

// A growing text in a fixed buffer; what does not fit is dropped.
struct crash_textt {
  char* data;
  size_t size;
  size_t used;
  void add(const char* s, size_t n);
};

// The report under construction. `file` receives crashinfo.txt; `dialog` receives the records
// the dialog program reads, one per line: a tag, a blank, the text. Tags: 'D' disassembly
// line, 'F' index of the fault line, 'R' register line, 'W' crash reason, 'C' call-stack
// line, 'K' 1 when the call stack could be produced.
struct crash_reportt {
  crash_textt file;
  crash_textt dialog;
};

// Formats one line (at most 1023 characters) and adds it to the dialog as record `list`
// (none when 0) and, when `file`, to the file followed by CR LF.
void Report(crash_reportt* report, char list, bool file, const char* format, ...)
    __attribute__((format(printf, 4, 5)));

// The reason's name for a signal and its si_code; null for the unknown-exception line, with
// the code it prints in *unknownCode (0xE0000000 + the signal number).
const char* crash_reasonName(int signo, int code, uint32_t* unknownCode);

// Registers and MMX registers (list 'R' and file), then the crash reason ('W' and file).
void ReportCrashData(crash_reportt* report, const crash_capturet* capture);

// Whether the bytes that end just before `address` are a call instruction.
bool IsValidCall(uint64_t address);

// The estimated call stack ('C' and file): the fault address, then every stack word from the
// stack pointer upward, counted when it lies in executable memory and follows a call; at most
// 100 lines. False (with the message line) when the routine table is of another build.
bool ReportCrashCallStack(crash_reportt* report, const crash_capturet* capture,
                          const crash_mapst* maps, const crash_symtabt* table);

// The registered threads ("Thread %08lx (%s)" and their checkpoints), read without trusting
// the list: each record is copied with a read that cannot fault.
void crash_reportThreads(crash_reportt* report);

// The whole report in the order of crashinfo.txt.
void crash_buildReport(crash_reportt* report, const crash_capturet* capture,
                       CodeDisassemblyWindow* window, const crash_mapst* maps,
                       const crash_symtabt* table);
