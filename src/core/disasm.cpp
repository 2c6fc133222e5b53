// Thread registry for crash reports: each registered thread owns one record in its own
// storage, linked into a list guarded by one lock.
#include "core/disasm.h"

#include <sys/syscall.h>
#include <unistd.h>

#include <cstring>
#include <mutex>

static thread_local threadInfot t_info;
static thread_local bool t_registered = false;

static std::mutex g_threadLock;
static threadInfot g_head;  // sentinels: head.next is the first record, tail.prev the last
static threadInfot g_tail;
static bool g_listReady = false;

static void listInit() {
  if (g_listReady) return;
  g_head.next = &g_tail;
  g_head.prev = nullptr;
  g_tail.prev = &g_head;
  g_tail.next = nullptr;
  g_listReady = true;
}

void disasm_addThread(const char* name) {
  std::lock_guard<std::mutex> lock(g_threadLock);
  listInit();
  if (t_registered) {  // a second registration renames the thread, it does not relink it
    t_info.name = name;
    return;
  }
  std::memset(&t_info, 0, sizeof t_info);
  t_info.name = name;
  t_info.threadId = static_cast<uint32_t>(syscall(SYS_gettid));
  t_info.hThread = pthread_self();
  t_info.prev = g_tail.prev;
  t_info.next = &g_tail;
  g_tail.prev->next = &t_info;
  g_tail.prev = &t_info;
  t_registered = true;
}

void disasm_removeThread() {
  std::lock_guard<std::mutex> lock(g_threadLock);
  if (!t_registered) return;
  t_info.prev->next = t_info.next;
  t_info.next->prev = t_info.prev;
  t_info.prev = t_info.next = nullptr;
  t_registered = false;
}

void disasm_forEachThread(void (*fn)(const threadInfot* t, void* user), void* user) {
  std::lock_guard<std::mutex> lock(g_threadLock);
  listInit();
  for (threadInfot* t = g_head.next; t != &g_tail; t = t->next) fn(t, user);
}

// The fatal-signal handler that writes the crash report arrives with the crash reporting
// module; until then start-up only registers the main thread.
void disasm_init() { disasm_addThread("Main thread"); }

void disasm_free() { disasm_removeThread(); }
