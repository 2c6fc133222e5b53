// Malloc emulation: zero-filled blocks, growth past the first size, failures reported.
#include <gtest/gtest.h>

#include <cstring>

#include "core/interfaces.h"
#include "memory/malloc.h"
#include "platform/platform.h"
#include "support/testsupport.h"
#include "system/startup.h"

// Each of the 50 rounds fills the 4096-byte block with 0xCD before freeing it, so a reused block
// that is handed out without being cleared fails the zero check on the next round.
TEST(Malloc, BlocksAreZeroFilledAlsoWhenReused) {
  getInterfaces();
  interfaces.malloc->initSystem(16777216);
  for (int round = 0; round < 50; ++round) {
    uint8_t* p = static_cast<uint8_t*>(malloc_malloc(4096));
    ASSERT_NE(p, nullptr);
    for (int i = 0; i < 4096; ++i) ASSERT_EQ(p[i], 0) << "round " << round;
    std::memset(p, 0xCD, 4096);
    malloc_free(p);
  }
  interfaces.malloc->freeSystem();
}

TEST(Malloc, GrowsBeyondItsInitialSize) {
  getInterfaces();
  interfaces.malloc->initSystem(1 << 20);
  // Each request is 3 MiB against an initial size of 1 MiB (1 << 20), so both succeed only if the
  // heap grows.
  void* a = malloc_malloc(3 << 20);
  void* b = malloc_malloc(3 << 20);
  EXPECT_NE(a, nullptr);
  EXPECT_NE(b, nullptr);
  // Blocks left over are released with the heap.
  interfaces.malloc->freeSystem();
  // After freeSystem the heap handle reads back as null.
  EXPECT_EQ(malloc_heap(), nullptr);
}

TEST(Malloc, RefusedRequestReturnsNullAndReports) {
  testsupport::BoxRecorder boxes;
  getInterfaces();
  interfaces.malloc->initSystem(1 << 20);
  // With a limit of 1000, the 2000-byte request fails and raises exactly one box that names the
  // failed HeapAlloc expression.
  plat_heapSetLimit(malloc_heap(), 1000);
  EXPECT_EQ(malloc_malloc(2000), nullptr);
  ASSERT_EQ(boxes.all().size(), 1u);
  EXPECT_EQ(boxes.all()[0].caption, "unexpected error!");
  EXPECT_NE(boxes.all()[0].text.find(
                "(int)(mem = (LPVOID)HeapAlloc(heap,HEAP_ZERO_MEMORY,size)) (file malloc("),
            std::string::npos);
  EXPECT_NE(boxes.all()[0].text.find(")) returned 0x0\n"), std::string::npos);
  // Freeing something that is not a block of the heap is reported, not a crash.
  int word = 0;
  malloc_free(&word);
  ASSERT_EQ(boxes.all().size(), 2u);
  // rfind at position 0 checks that the second box's text begins with the HeapFree expression.
  EXPECT_EQ(boxes.all()[1].text.rfind("(int)HeapFree(heap,0,(LPVOID)handle) (file malloc(", 0), 0u);
  interfaces.malloc->freeSystem();
}

TEST(Malloc, StopWithoutStartIsHarmless) {
  testsupport::BoxRecorder boxes;
  getInterfaces();
  // No initSystem comes first here, and no box may appear.
  interfaces.malloc->freeSystem();
  EXPECT_TRUE(boxes.all().empty());
}
