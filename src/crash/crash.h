// Crash reporting: the registry of named threads a crash report lists, and installing /
// removing the fatal-signal handler that writes the report and shows "Program Failure".
#pragma once
#include <cstdint>
#include <pthread.h>

enum { CRASH_CHECKPOINTS = 16 };

// One registered thread; lives in the thread's own storage.
struct threadInfot {
  const char* name;        // as given at registration (kept by pointer; null prints "unknown")
  uint32_t threadId;       // kernel thread id
  pthread_t hThread;       // handle of the thread
  struct {
    const char* file;
    int line;
  } checkpoints[CRASH_CHECKPOINTS];  // ring of source positions printed in a report
  int checkpointPos;       // the ring is printed from this slot onward, wrapping
  threadInfot* prev;       // list links (under the registry's lock)
  threadInfot* next;
};

// Loads the program's symbol table, installs the fatal-signal handler (on an alternate stack)
// and registers the calling thread as "Main thread".
void disasm_init();
// Removes the fatal-signal handler and unregisters the calling thread.
void disasm_free();
// Registers the calling thread under `name` (the text must outlive the registration).
void disasm_addThread(const char* name);
// Unregisters the calling thread; nothing happens when it is not registered.
void disasm_removeThread();

// The registry itself: disasm_addThread / disasm_removeThread are these. A thread that ends
// while registered leaves the list on its way out.
void InitThreadData(const char* name);
void DeinitThreadData();

// For the crash report and tests: calls fn for every registered thread, under the lock.
void disasm_forEachThread(void (*fn)(const threadInfot* t, void* user), void* user);
