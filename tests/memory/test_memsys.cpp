// Memory system: rounding, adjacency, exhaustion, freeLast, the free point, scratch area.
#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/interfaces.h"
#include "core/log.h"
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
    uint8_t* b = static_cast<uint8_t*>(interfaces.mem->malloc(0));
    EXPECT_EQ(b - a, c.reserved) << "malloc(" << c.ask << ")";
    EXPECT_EQ(before - mem_freeBytes(), c.reserved) << "malloc(" << c.ask << ")";
  }
}

TEST(MemSys, BlocksAreAdjacentZeroFilledAndInTheArena) {
  MemorySystem ms;
  uint8_t* a = static_cast<uint8_t*>(interfaces.mem->malloc(1));
  uint8_t* b = static_cast<uint8_t*>(interfaces.mem->malloc(1));
  EXPECT_EQ(b, a + 16);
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
  void* p = interfaces.mem->malloc(1 << 20);
  EXPECT_NE(p, nullptr);
  EXPECT_EQ(mem_freeBytes(), 0);
}

TEST(MemSysDeath, OneByteTooManyIsHeapOverflow) {
  EXPECT_EXIT(
      {
        plat_setMessageBoxHook(testsupport::boxToStderr);
        MemorySystem ms(1 << 20);
        interfaces.mem->malloc((1 << 20) - 16);
        interfaces.mem->malloc(1);  // 16 after rounding: fits exactly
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
  uint8_t* top = static_cast<uint8_t*>(interfaces.mem->malloc(0));
  int before = mem_freeBytes();
  uint8_t* p = static_cast<uint8_t*>(interfaces.mem->malloc(100));
  EXPECT_EQ(p, top);
  std::memset(p, 0xAB, 100);
  interfaces.mem->freeLast();
  EXPECT_EQ(mem_freeBytes(), before);
  EXPECT_EQ(interfaces.mem->malloc(0), top);
  for (int i = 0; i < 112; ++i) ASSERT_EQ(p[i], 0) << i;
}

TEST(MemSys, FreePointIsOnePointNotAStack) {
  MemorySystem ms;
  int before = mem_freeBytes();
  void* top = interfaces.mem->malloc(0);
  interfaces.mem->setFreePoint();
  interfaces.mem->malloc(32);
  interfaces.mem->setFreePoint();  // ignored: a point is already set
  interfaces.mem->malloc(64);
  interfaces.mem->freeMemFromPoint();
  EXPECT_EQ(mem_freeBytes(), before);
  EXPECT_EQ(interfaces.mem->malloc(0), top);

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
  EXPECT_EQ(g_lastLine, "mem usage: 128\n");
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
