// Arena: a reserved, initially inaccessible address range; blocks are committed on demand
// and decommitted when given back, so the range can be reused for the whole run.
#include "platform/arena.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <map>

namespace {
const uint64_t ARENA_RANGE = 0xFFFFF000ull;  // 4 GiB less one page: offsets fit 32 bits
uint8_t* g_base = nullptr;
uint64_t g_limit = 0;
uint64_t g_used = 0;
// Blocks in use, by offset: value is the committed length. Few blocks live at once.
std::map<uint64_t, uint64_t>& blocks() {
  static std::map<uint64_t, uint64_t> m;
  return m;
}
uint64_t pageSize() {
  static uint64_t ps = static_cast<uint64_t>(sysconf(_SC_PAGESIZE));
  return ps;
}
}  // namespace

int arena_init() {
  if (g_base) return 1;
  void* p = mmap(nullptr, ARENA_RANGE, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  if (p == MAP_FAILED) return 0;
  g_base = static_cast<uint8_t*>(p);
  return 1;
}

uint8_t* arena_base() { return g_base; }

void arena_setLimit(uint64_t bytes) { g_limit = bytes; }

void* arena_alloc(int64_t size) {
  if (size <= 0 || !arena_init()) return nullptr;
  const uint64_t ps = pageSize();
  uint64_t len = (static_cast<uint64_t>(size) + ps - 1) / ps * ps;
  if (g_limit && g_used + len > g_limit) return nullptr;
  // First fit between the blocks in use, starting after the never-used first page.
  uint64_t at = ps;
  for (const auto& b : blocks()) {
    if (b.first >= at + len) break;
    at = b.first + b.second;
  }
  if (at + len > ARENA_RANGE) return nullptr;
  uint8_t* p = g_base + at;
  if (mprotect(p, len, PROT_READ | PROT_WRITE) != 0) return nullptr;
  blocks()[at] = len;
  g_used += len;
  return p;  // fresh anonymous pages read as zeros
}

int arena_free(void* block) {
  if (!g_base || !block) return 1;
  uint64_t at = static_cast<uint64_t>(static_cast<uint8_t*>(block) - g_base);
  auto it = blocks().find(at);
  if (it == blocks().end()) return 1;
  uint64_t len = it->second;
  // Give the pages back to the system; they read as zeros when committed again.
  madvise(block, len, MADV_DONTNEED);
  mprotect(block, len, PROT_NONE);
  g_used -= len;
  blocks().erase(it);
  return 0;
}

bool arena_contains(const void* p, uint64_t size) {
  if (!g_base || !p) return false;
  const uint8_t* b = static_cast<const uint8_t*>(p);
  if (b < g_base || b >= g_base + ARENA_RANGE) return false;
  uint64_t at = static_cast<uint64_t>(b - g_base);
  auto it = blocks().upper_bound(at);
  if (it == blocks().begin()) return false;
  --it;
  return at >= it->first && size <= it->first + it->second - at;
}

uint32_t arena_offset(const void* p) {
  if (!p) return 0;
  const uint8_t* b = static_cast<const uint8_t*>(p);
  if (!g_base || b < g_base || b >= g_base + ARENA_RANGE) {
    // A pointer outside the arena cannot be stored in a 32-bit field: a programming error.
    std::fprintf(stderr, "ptr32: pointer %p lies outside the arena\n", p);
    std::abort();
  }
  return static_cast<uint32_t>(b - g_base);
}
