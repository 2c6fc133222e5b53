// Memory system: rounding, adjacency, exhaustion, freeLast, the free point, scratch area.
#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/interfaces.h"
#include "core/log.h"
#include "files/files.h"
#include "memory/memsys.h"
#include "platform/arena.h"
#include "support/testsupport.h"
#include "system/startup.h"

using testsupport::MemorySystem;

TEST(MemSys, RoundsRequestsUpToSixteen) {
  MemorySystem ms;
  struct Case {
    int ask, reserved;
  } cases[] = {{0, 0}, {1, 16}, {15, 16}, {16, 16}, {17, 32}, {32, 32}, {33, 48}, {1000, 1008}};
  for (const Case& c : cases) {
    int before = mem_freeBytes();
    uint8_t* a = static_cast<uint8_t*>(interfaces.mem->malloc(c.ask));
    // Sanitizer builds leave a poisoned gap of MEM_GAP bytes behind every block.
    EXPECT_EQ(before - mem_freeBytes(), c.reserved + MEM_GAP) << "malloc(" << c.ask << ")";
    uint8_t* b = static_cast<uint8_t*>(interfaces.mem->malloc(0));
    EXPECT_EQ(b - a, c.reserved + MEM_GAP) << "malloc(" << c.ask << ")";
  }
}

TEST(MemSys, BlocksAreAdjacentZeroFilledAndInTheArena) {
  MemorySystem ms;
  uint8_t* a = static_cast<uint8_t*>(interfaces.mem->malloc(1));
  uint8_t* b = static_cast<uint8_t*>(interfaces.mem->malloc(1));
  EXPECT_EQ(b, a + 16 + MEM_GAP);
  uint8_t* big = static_cast<uint8_t*>(interfaces.mem->malloc(1 << 20));
  for (int i = 0; i < (1 << 20); i += 4093) ASSERT_EQ(big[i], 0);
  EXPECT_TRUE(arena_contains(big, 1 << 20));
  // A block's address survives the round trip through a 32-bit record field.
  ptr32<uint8_t> p = big;
  EXPECT_EQ(p.get(), big);
  EXPECT_NE(p.off, 0u);
}

TEST(MemSys, ExactFitSucceeds) {
  MemorySystem ms(1 << 20);
  void* p = interfaces.mem->malloc((1 << 20) - MEM_GAP);
  EXPECT_NE(p, nullptr);
  EXPECT_EQ(mem_freeBytes(), 0);
}

TEST(MemSysDeath, OneByteTooManyIsHeapOverflow) {
  EXPECT_EXIT(
      {
        plat_setMessageBoxHook(testsupport::boxToStderr);
        MemorySystem ms(1 << 20);
        interfaces.mem->malloc((1 << 20) - 16 - 2 * MEM_GAP);
        interfaces.mem->malloc(1);  // 16 after rounding (and the gap): fits exactly
        interfaces.mem->malloc(1);  // one block more
      },
      ::testing::ExitedWithCode(255), "\\[fatal error!\\] heap overflow!");
}

// A negative size would move the top back over live blocks, and a size near 2^31 would
// overflow the rounding into a small or negative one: each is more than any heap holds.
TEST(MemSysDeath, NegativeAndHugeSizesAreHeapOverflow) {
  const int sizes[] = {-1, -16, -17, INT_MIN, INT_MAX, INT_MAX - 14, INT_MAX - 15};
  for (int size : sizes) {
    SCOPED_TRACE(size);
    EXPECT_EXIT(
        {
          plat_setMessageBoxHook(testsupport::boxToStderr);
          MemorySystem ms(1 << 20);
          interfaces.mem->malloc(64);
          interfaces.mem->malloc(size);
          std::fputs("handed out", stderr);
          std::exit(0);
        },
        ::testing::ExitedWithCode(255), "\\[fatal error!\\] heap overflow!");
  }
}

TEST(MemSys, FreeLastRestoresTopAndClears) {
  MemorySystem ms;
  int before = mem_freeBytes();
  uint8_t* p = static_cast<uint8_t*>(interfaces.mem->malloc(100));
  std::memset(p, 0xAB, 100);
  interfaces.mem->freeLast();
  EXPECT_EQ(mem_freeBytes(), before);
  // Taken again (what was given back is poisoned in sanitizer builds until then).
  uint8_t* again = static_cast<uint8_t*>(interfaces.mem->malloc(112));
  EXPECT_EQ(again, p);
  for (int i = 0; i < 112; ++i) ASSERT_EQ(again[i], 0) << i;
}

TEST(MemSys, FreePointIsOnePointNotAStack) {
  MemorySystem ms;
  int before = mem_freeBytes();
  interfaces.mem->setFreePoint();
  void* first = interfaces.mem->malloc(32);
  interfaces.mem->setFreePoint();  // ignored: a point is already set
  interfaces.mem->malloc(64);
  interfaces.mem->freeMemFromPoint();
  EXPECT_EQ(mem_freeBytes(), before);
  EXPECT_EQ(interfaces.mem->malloc(0), first);

  // Without a point nothing happens.
  interfaces.mem->malloc(48);
  int now = mem_freeBytes();
  interfaces.mem->freeMemFromPoint();
  EXPECT_EQ(mem_freeBytes(), now);
}

TEST(MemSys, FreeMemFromPointDoesNotClear) {
  MemorySystem ms;
  interfaces.mem->setFreePoint();
  uint8_t* p = static_cast<uint8_t*>(interfaces.mem->malloc(16));
  p[0] = 7;
  interfaces.mem->freeMemFromPoint();
  uint8_t* q = static_cast<uint8_t*>(interfaces.mem->malloc(16));
  EXPECT_EQ(q, p);
  EXPECT_EQ(q[0], 7);
}

TEST(MemSys, ScratchAreaAndCopy) {
  MemorySystem ms;
  uint8_t* temp = static_cast<uint8_t*>(interfaces.mem->temparea);
  ASSERT_NE(temp, nullptr);
  EXPECT_TRUE(arena_contains(temp, TEMP_SIZE));
  EXPECT_EQ(temp[0], 0);
  EXPECT_EQ(temp[TEMP_SIZE - 1], 0);
  std::memcpy(temp, "hello", 5);
  char* dst = static_cast<char*>(interfaces.mem->malloc(5));
  interfaces.mem->copyFromTemp(dst, 5);
  EXPECT_EQ(std::string(dst, 5), "hello");
}

static std::string g_lastLine;
static void captureLine(const char* line) { g_lastLine = line; }

TEST(MemSys, FreeLogsUsageAndAllowsRestart) {
  getInterfaces();
  log_Interfacet capturing = *interfaces.log;
  capturing.addLine = captureLine;
  interfaces.log = &capturing;
  interfaces.mem->init(1 << 20);
  interfaces.mem->malloc(100);
  interfaces.mem->malloc(1);
  interfaces.mem->free();
  interfaces.log = log_getInterface();
  EXPECT_EQ(g_lastLine, "mem usage: " + std::to_string(128 + 2 * MEM_GAP) + "\n");
  // A second start gets a fresh, zero-filled heap.
  interfaces.mem->init(1 << 20);
  uint8_t* p = static_cast<uint8_t*>(interfaces.mem->malloc(64));
  for (int i = 0; i < 64; ++i) ASSERT_EQ(p[i], 0);
  interfaces.mem->free();
}

TEST(MemSysDeath, HeapThatCannotBeTakenIsFatal) {
  EXPECT_EXIT(
      {
        plat_setMessageBoxHook(testsupport::boxToStderr);
        getInterfaces();
        interfaces.mem->init(-1);
      },
      ::testing::ExitedWithCode(255),
      "\\[fatal error!\\] \\(int\\)\\(start = heap = GlobalAlloc\\(GMEM_FIXED,heapSize\\)\\) "
      "\\(file memsys\\([0-9]+\\)\\) returned 0x0");
}

// Heap poisoning (sanitizer builds): a read of one byte that no live block owns is reported
// like an over-read of a malloc block: past a block (inside its last 8-byte granule and in the
// gap behind a block that fills its granules), in space freeLast or the free point gave back,
// in the unused rest of the heap, and past a file read into the scratch area.
TEST(MemSysDeath, HeapPoisoningCatchesOneByteOverReads) {
#ifndef ZORVAN_HEAP_POISON
  GTEST_SKIP() << "heap poisoning is built only with AddressSanitizer";
#else
  struct Case {
    const char* what;
    const uint8_t* (*place)();
  } cases[] = {
      {"past a 5-byte block", [] { return static_cast<const uint8_t*>(interfaces.mem->malloc(5)) + 5; }},
      {"past a 16-byte block", [] { return static_cast<const uint8_t*>(interfaces.mem->malloc(16)) + 16; }},
      {"before the next block",
       [] {
         interfaces.mem->malloc(40);
         return static_cast<const uint8_t*>(interfaces.mem->malloc(8)) - 1;
       }},
      {"given back by freeLast",
       [] {
         auto* p = static_cast<const uint8_t*>(interfaces.mem->malloc(64));
         interfaces.mem->freeLast();
         return p;
       }},
      {"given back by the free point",
       [] {
         interfaces.mem->setFreePoint();
         auto* p = static_cast<const uint8_t*>(interfaces.mem->malloc(64));
         interfaces.mem->freeMemFromPoint();
         return p + 10;
       }},
      {"in the unused heap", [] { return static_cast<const uint8_t*>(interfaces.mem->malloc(0)) + 4096; }},
      {"past a file in the scratch area",
       [] {
         std::FILE* f = std::fopen("data/ten.bin", "wb");
         std::fwrite("0123456789", 1, 10, f);
         std::fclose(f);
         EXPECT_EQ(interfaces.file->loadFileToTemp("ten.bin"), 10);
         return static_cast<const uint8_t*>(interfaces.mem->temparea) + 10;
       }},
  };
  testsupport::TempDataDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_DEATH(
        {
          MemorySystem ms;
          const uint8_t* p = c.place();
          // The byte before is readable: only the one past the end is refused.
          if (std::string(c.what).rfind("past", 0) == 0) std::fprintf(stderr, "%d", *(p - 1));
          std::fprintf(stderr, "%d", *static_cast<const volatile uint8_t*>(p));
        },
        "AddressSanitizer: use-after-poison");
  }
  // And the same reads are fine while the bytes are owned.
  MemorySystem ms;
  auto* p = static_cast<uint8_t*>(interfaces.mem->malloc(5));
  EXPECT_EQ(p[4], 0);
  interfaces.mem->freeLast();
  auto* q = static_cast<uint8_t*>(interfaces.mem->malloc(64));
  EXPECT_EQ(q[63], 0);
#endif
}
