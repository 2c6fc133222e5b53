// Platform layer: arena and ptr32, private heap, keys, whole-file reads, plug-ins.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "platform/arena.h"
#include "platform/platform.h"
#include "support/testsupport.h"

// Freeing a block that was filled with 0xEE and then allocating the same size again must still
// give zeros, and offsets inside the block must work as ptr32 values.
TEST(Arena, BlocksAreZeroedReusableAndAddressedBy32Bits) {
  ASSERT_TRUE(arena_init());
  uint8_t* a = static_cast<uint8_t*>(arena_alloc(100000));
  ASSERT_NE(a, nullptr);
  EXPECT_GE(a - arena_base(), 4096);  // the first page is never handed out
  EXPECT_TRUE(arena_contains(a, 100000));
  // A 1 MiB range starting at a runs past the 100000-byte block, so it is not contained even
  // though its start is.
  EXPECT_FALSE(arena_contains(a, 1 << 20));
  std::memset(a, 0xEE, 100000);
  EXPECT_EQ(arena_free(a), 0);
  EXPECT_FALSE(arena_contains(a, 1));
  uint8_t* b = static_cast<uint8_t*>(arena_alloc(100000));
  ASSERT_NE(b, nullptr);
  // Sampling every 997th byte stays cheap while still covering the whole block.
  for (int i = 0; i < 100000; i += 997) ASSERT_EQ(b[i], 0);

  struct Record {
    ptr32<uint8_t> p;
    ptr32<Record> self;
  };
  // The record is placed inside arena memory so that its ptr32 fields can point into the block and
  // at the record itself.
  Record* r = reinterpret_cast<Record*>(b);
  r->p = b + 64;
  r->self = r;
  EXPECT_EQ(r->p.get(), b + 64);
  EXPECT_EQ(r->self->p.get(), b + 64);
  r->p = nullptr;
  // A null ptr32 stores offset 0; no block ever starts in the first page, so offset 0 never names
  // a real block.
  EXPECT_EQ(r->p.off, 0u);
  EXPECT_FALSE(r->p);
  EXPECT_EQ(arena_free(b), 0);
  EXPECT_NE(arena_free(b), 0);  // a second free is refused
}

TEST(Arena, RefusesWhatItCannotHold) {
  EXPECT_EQ(arena_alloc(0), nullptr);
  EXPECT_EQ(arena_alloc(-1), nullptr);
  EXPECT_EQ(arena_alloc(int64_t(8) << 30), nullptr);  // more than 4 GiB
  // With a 1 MiB cap, a 2 MiB request fails while 4096 bytes still fit; the cap is set back to 0
  // before the test ends.
  arena_setLimit(1 << 20);
  EXPECT_EQ(arena_alloc(2 << 20), nullptr);
  void* ok = arena_alloc(4096);
  EXPECT_NE(ok, nullptr);
  arena_free(ok);
  arena_setLimit(0);
}

TEST(PrivateHeap, ZeroedBlocksLimitAndDestroy) {
  plat_heapt* h = plat_heapCreate(1 << 20);
  ASSERT_NE(h, nullptr);
  uint8_t* p = static_cast<uint8_t*>(plat_heapAlloc(h, 5000));
  ASSERT_NE(p, nullptr);
  for (int i = 0; i < 5000; ++i) ASSERT_EQ(p[i], 0);
  EXPECT_EQ(plat_heapFree(h, p), 1);
  EXPECT_EQ(plat_heapFree(h, p), 0);  // not a block of the heap any more
  // The limit is inclusive: 1001 bytes are refused and exactly 1000 are granted.
  plat_heapSetLimit(h, 1000);
  EXPECT_EQ(plat_heapAlloc(h, 1001), nullptr);
  EXPECT_NE(plat_heapAlloc(h, 1000), nullptr);  // left for destroy to release
  EXPECT_EQ(plat_heapDestroy(h), 1);
}

TEST(Keys, DownBitAndPressedSincePreviousQuery) {
  plat_resetKeys();
  EXPECT_EQ(plat_getAsyncKeyState(VK_ESCAPE), 0);
  plat_keyEvent(VK_ESCAPE, true);
  // Bit 0x8000 means the key is down, and bit 1 means it was pressed since the last query; each
  // query clears bit 1.
  EXPECT_EQ(static_cast<uint16_t>(plat_getAsyncKeyState(VK_ESCAPE)), 0x8001);
  EXPECT_EQ(static_cast<uint16_t>(plat_getAsyncKeyState(VK_ESCAPE)), 0x8000);  // still held
  plat_keyEvent(VK_ESCAPE, false);
  EXPECT_EQ(plat_getAsyncKeyState(VK_ESCAPE), 0);
  // A tap between two queries is still seen once.
  plat_keyEvent(VK_ESCAPE, true);
  plat_keyEvent(VK_ESCAPE, false);
  EXPECT_EQ(plat_getAsyncKeyState(VK_ESCAPE), 1);
  EXPECT_EQ(plat_getAsyncKeyState(VK_ESCAPE), 0);
  // Key codes out of range read as 0.
  EXPECT_EQ(plat_getAsyncKeyState(-3), 0);
  EXPECT_EQ(plat_getAsyncKeyState(4000), 0);
}

TEST(Files, ReadFileReadsAtMostTheLimit) {
  testsupport::TempDataDir dir;
  dir.write("f.bin", "0123456789");
  char buf[16] = {};
  // With a limit of 4 only four bytes are written, so buf[4] keeps its zero; the return value is
  // the byte count.
  EXPECT_EQ(plat_readFile("data/f.bin", buf, 4), 4);
  EXPECT_EQ(std::string(buf, 5), std::string("0123\0", 5));
  EXPECT_EQ(plat_readFile("data/f.bin", buf, 16), 10);
  EXPECT_EQ(plat_readFile("data/missing", buf, 16), -1);
  EXPECT_EQ(plat_readFile("data", buf, 16), -1);  // a directory
}

TEST(PlugIns, DllNameLoadsTheSharedObjectBesideTheProgram) {
  void* lib = plat_loadLibrary("testplugin.dll");
  ASSERT_NE(lib, nullptr) << "exe dir " << plat_exeDir();
  // queryAnswer is declared extern "C" in the plug-in, so its name is looked up unmangled.
  auto fn = reinterpret_cast<int (*)()>(plat_getProcAddress(lib, "queryAnswer"));
  ASSERT_NE(fn, nullptr);
  EXPECT_EQ(fn(), 42);
  EXPECT_EQ(plat_getProcAddress(lib, "noSuchExport"), nullptr);
  EXPECT_NE(plat_freeLibrary(lib), 0);
  // Only a bare name beside the program is loaded.
  EXPECT_EQ(plat_loadLibrary("../testplugin.dll"), nullptr);
  EXPECT_EQ(plat_loadLibrary("/tmp/testplugin.dll"), nullptr);
  EXPECT_EQ(plat_loadLibrary("missing.dll"), nullptr);
}

TEST(Time, TickCountAdvancesInMilliseconds) {
  uint32_t t0 = plat_getTickCount();
  double s0 = plat_monotonicSeconds();
  usleep(20000);
  // Unsigned subtraction keeps dt right even if the tick count wraps; the bounds allow for
  // millisecond rounding and a slow scheduler.
  uint32_t dt = plat_getTickCount() - t0;
  EXPECT_GE(dt, 19u);
  EXPECT_LT(dt, 2000u);
  EXPECT_GT(plat_monotonicSeconds() - s0, 0.019);
}

TEST(MessageBox, WithoutDisplayTheTextGoesToStandardError) {
  testing::internal::CaptureStderr();
  // The caption and the text each end up on their own line.
  plat_messageBox("fatal error!", "heap overflow!");
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(err, "fatal error!\nheap overflow!\n");
}
