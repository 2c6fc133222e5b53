// Thread registry for crash reports: each registered thread owns one record in its own
// storage, linked into a list guarded by one lock.
#include "core/disasm.h"

#include <sys/syscall.h>
#include <unistd.h>

#include <cstring>
#include <mutex>

static std::mutex g_threadLock;
static threadInfot g_head;  // sentinels: head.next is the first record, tail.prev the last
static threadInfot g_tail;
static bool g_listReady = false;

// The calling thread's record. A thread that ends while registered (an audio library's
// callback thread, say) takes its record out of the list on the way, so the list never
// holds a record whose storage is gone.
struct threadSlot {
  threadInfot info;
  bool registered = false;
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

void disasm_addThread(const char* name) {
  std::lock_guard<std::mutex> lock(g_threadLock);
  listInit();
  if (t_slot.registered) {  // a second registration renames the thread, it does not relink it
    t_slot.info.name = name;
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
}

void disasm_removeThread() {
  std::lock_guard<std::mutex> lock(g_threadLock);
  if (!t_slot.registered) return;
  t_slot.info.prev->next = t_slot.info.next;
  t_slot.info.next->prev = t_slot.info.prev;
  t_slot.info.prev = t_slot.info.next = nullptr;
  t_slot.registered = false;
}

threadSlot::~threadSlot() {
  if (registered) disasm_removeThread();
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
