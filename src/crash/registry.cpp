// Thread registry for crash reports: each registered thread owns one record in its own
// storage, linked into a list guarded by one lock. The crash handler only ever try-locks it.
#include "crash/crash.h"
#include "crash/crashint.h"

#include <sched.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cstring>

// A plain spin lock: the crash handler may take it from a signal handler (try-lock only),
// where a mutex is not allowed. Holders keep it for a few pointer writes.
static std::atomic<bool> g_threadLock{false};
static threadInfot g_head;  // sentinels: head.next is the first record, tail.prev the last
static threadInfot g_tail;
static bool g_listReady = false;

static void lockList() {
  while (g_threadLock.exchange(true, std::memory_order_acquire)) sched_yield();
}
static void unlockList() { g_threadLock.store(false, std::memory_order_release); }

bool crash_registryTryLock() { return !g_threadLock.exchange(true, std::memory_order_acquire); }
void crash_registryUnlock() { unlockList(); }
const threadInfot* crash_registryFirst() { return g_listReady ? g_head.next : &g_tail; }
const threadInfot* crash_registryEnd() { return &g_tail; }

// The calling thread's record. A thread that ends while registered (an audio library's
// callback thread, say) takes its record out of the list on the way, so the list never
// holds a record whose storage is gone. The thread's alternate signal stack (so that a stack
// overflow can still be reported) lives as long as the registration.
struct threadSlot {
  threadInfot info;
  bool registered = false;
  void* altStack = nullptr;
  ~threadSlot();
};
static thread_local threadSlot t_slot;

static void listInit() {
  if (g_listReady) return;
  g_head.next = &g_tail;
  g_head.prev = nullptr;
  g_tail.prev = &g_head;
  g_tail.next = nullptr;
  g_listReady = true;
}

void InitThreadData(const char* name) {
  if (!t_slot.registered && !t_slot.altStack) t_slot.altStack = crash_addAltStack();
  lockList();
  listInit();
  if (t_slot.registered) {  // a second registration renames the thread, it does not relink it
    t_slot.info.name = name;
    unlockList();
    return;
  }
  std::memset(&t_slot.info, 0, sizeof t_slot.info);
  t_slot.info.name = name;
  t_slot.info.threadId = static_cast<uint32_t>(syscall(SYS_gettid));
  t_slot.info.hThread = pthread_self();
  t_slot.info.prev = g_tail.prev;
  t_slot.info.next = &g_tail;
  g_tail.prev->next = &t_slot.info;
  g_tail.prev = &t_slot.info;
  t_slot.registered = true;
  unlockList();
}

void DeinitThreadData() {
  lockList();
  bool was = t_slot.registered;
  if (was) {
    t_slot.info.prev->next = t_slot.info.next;
    t_slot.info.next->prev = t_slot.info.prev;
    t_slot.info.prev = t_slot.info.next = nullptr;
    t_slot.registered = false;
  }
  unlockList();
  if (t_slot.altStack) {
    crash_removeAltStack(t_slot.altStack);
    t_slot.altStack = nullptr;
  }
}

threadSlot::~threadSlot() {
  if (registered || altStack) DeinitThreadData();
}

void disasm_addThread(const char* name) { InitThreadData(name); }
void disasm_removeThread() { DeinitThreadData(); }

void disasm_forEachThread(void (*fn)(const threadInfot* t, void* user), void* user) {
  lockList();
  listInit();
  for (threadInfot* t = g_head.next; t != &g_tail; t = t->next) fn(t, user);
  unlockList();
}
