// The core's connection to the crash handler: the registry of named threads a crash report
// lists, and installing / removing the handler.
#pragma once
#include <cstdint>
#include <pthread.h>

// One registered thread; lives in the thread's own storage.
struct threadInfot {
  const char* name;        // as given at registration (kept by pointer)
  uint32_t threadId;       // kernel thread id
  pthread_t hThread;       // handle through which the crash handler can suspend the thread
  struct {
    const char* file;
    int line;
  } checkpoints[16];       // ring of source positions printed in a report
  int checkpointPos;
  threadInfot* prev;       // list links (under the registry's lock)
  threadInfot* next;
};

// Installs the crash handler and registers the calling thread as "Main thread".
void disasm_init();
// Removes the crash handler and unregisters the calling thread.
void disasm_free();
// Registers the calling thread under `name` (the text must outlive the registration).
void disasm_addThread(const char* name);
// Unregisters the calling thread; nothing happens when it is not registered.
void disasm_removeThread();

// For the crash report and tests: calls fn for every registered thread, under the lock.
void disasm_forEachThread(void (*fn)(const threadInfot* t, void* user), void* user);
