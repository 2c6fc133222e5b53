// decore on its own: the protocol's refusals, the memory needs, instances by handle, and a
// frame the decoder cannot use leaving the destination as it was.
#include <cstring>

#include "dvtest.h"

namespace {

// One instance on a handle of its own with the buffers it asks for (from the C heap here).
struct instance {
  // Each instance passes the address of its own word as the handle, so two instance objects in one
  // test are two separate decoder instances.
  int handleWord = 0;
  // The parameter record lives in this zeroed, 16-byte-aligned block of DECORE_PARAM_BYTES bytes,
  // and param points at its start.
  alignas(16) uint8_t paramBlock[DECORE_PARAM_BYTES] = {};
  decore_paramt* param = reinterpret_cast<decore_paramt*>(paramBlock);
  std::vector<std::vector<uint8_t>> buffers;
  // This stays -1 when DECORE_MEMORY refuses the sides or record; otherwise it holds what
  // DECORE_START answered, e.g. DECORE_ERR_FORMAT for format 7.
  int started = -1;
  instance(int width, int height, int format = DECORE_FORMAT_BGRA) {
    param->width = width;
    param->height = height;
    param->outputFormat = format;
    decore_memoryt m = {};
    if (decore(&handleWord, DECORE_MEMORY, param, &m) != DECORE_OK) return;
    for (int i = 0; i < DECORE_BUFFERS; ++i) {
      // Each buffer is one byte longer than reported, so a reported size of 0 still gives a
      // non-null address to hand to the decoder.
      buffers.emplace_back(static_cast<size_t>(m.sizes[i]) + 1);
      param->buffers[i] = buffers.back().data();
    }
    started = decore(&handleWord, DECORE_START, param, nullptr);
  }
  // Release runs even when start failed; on a word with no instance decore answers
  // DECORE_ERR_INSTANCE, which is ignored here.
  ~instance() { decore(&handleWord, DECORE_RELEASE, nullptr, nullptr); }
  int frame(const std::vector<uint8_t>& bytes, std::vector<uint8_t>& dest, int stride) {
    // Field order is destination, stream, length, render flag (always 1 here) and stride in
    // pixels; the instance's record goes as param2, as the library passes it.
    decore_framet f = {dest.data(), bytes.data(), static_cast<int32_t>(bytes.size()), 1, stride};
    return decore(&handleWord, DECORE_FRAME, &f, param);
  }
  int select() { return decore(&handleWord, DECORE_SELECT, param, nullptr); }
};

// The checks come in layers: a null handle, then an unknown option, then a word with no instance,
// then bad sides or a missing record.
TEST(Decore, RefusesWhatItCannotDo) {
  int word = 0;
  decore_paramt p = {};
  EXPECT_EQ(decore(nullptr, DECORE_RELEASE, nullptr, nullptr), DECORE_ERR_HANDLE);
  EXPECT_EQ(decore(&word, 0x1234, nullptr, nullptr), DECORE_ERR_OPTION);
  EXPECT_EQ(decore(&word, DECORE_RELEASE, nullptr, nullptr), DECORE_ERR_INSTANCE);
  EXPECT_EQ(decore(&word, DECORE_SELECT, &p, nullptr), DECORE_ERR_INSTANCE);
  decore_memoryt m;
  EXPECT_EQ(decore(&word, DECORE_MEMORY, &p, &m), DECORE_ERR_PARAM) << "sides of 0";
  p.width = 4097, p.height = 16;
  EXPECT_EQ(decore(&word, DECORE_MEMORY, &p, &m), DECORE_ERR_PARAM);
  EXPECT_EQ(decore(&word, DECORE_MEMORY, nullptr, &m), DECORE_ERR_PARAM);
  // Format 7 gets through DECORE_MEMORY, so it is DECORE_START that refuses it.
  instance wrongFormat(16, 16, 7);
  EXPECT_EQ(wrongFormat.started, DECORE_ERR_FORMAT);
  EXPECT_STREQ(decore_resultText(DECORE_ERR_FRAME), "the decoder rejected the frame");
}

TEST(Decore, MemoryNeedsCoverThePostProcessingPlanes) {
  int word = 0;
  decore_paramt p = {};
  p.width = 640, p.height = 480;
  decore_memoryt m = {};
  ASSERT_EQ(decore(&word, DECORE_MEMORY, &p, &m), DECORE_OK);
  // For 640 x 480 the first plane needs 640 * 480 = 307200 bytes, the next two 320 * 240 = 76800
  // each, and the fourth at least 40 * 30 = 1200, the picture counted in 16 x 16 blocks.
  EXPECT_GE(m.sizes[0], 640 * 480);
  EXPECT_GE(m.sizes[1], 320 * 240);
  EXPECT_GE(m.sizes[2], 320 * 240);
  EXPECT_GE(m.sizes[3], 40 * 30);
  for (int s : m.sizes) EXPECT_GE(s, 0);
}

TEST(Decore, FramesGoOnlyToTheSelectedInstance) {
  const videot& v = testVideo("bars", 32, 32, 2);
  // Counts are taken relative to this value, so instances that other code already holds do not
  // affect the test.
  int before = decore_instances();
  {
    instance a(32, 32), b(32, 32);
    ASSERT_EQ(a.started, DECORE_OK);
    ASSERT_EQ(b.started, DECORE_OK);
    EXPECT_EQ(decore_instances(), before + 2);
    std::vector<uint8_t> dest(32 * 32 * 4, 0);
    // Selection is shared by all instances: a frame is taken only by the one last selected, so a
    // started but unselected instance is refused.
    EXPECT_EQ(a.frame(v.frames[0], dest, 32), DECORE_ERR_SELECT) << "nothing selected yet";
    ASSERT_EQ(b.select(), DECORE_OK);
    EXPECT_EQ(a.frame(v.frames[0], dest, 32), DECORE_ERR_SELECT) << "b is selected";
    EXPECT_EQ(b.frame(v.frames[0], dest, 32), DECORE_OK);
    // Selecting with another instance's record is refused.
    EXPECT_EQ(decore(&a.handleWord, DECORE_SELECT, b.param, nullptr), DECORE_ERR_PARAM);
    // A frame with a stride shorter than the picture is refused.
    ASSERT_EQ(a.select(), DECORE_OK);
    // A stride of 31 pixels is shorter than the 32-pixel width and is refused before decoding.
    EXPECT_EQ(a.frame(v.frames[0], dest, 31), DECORE_ERR_PARAM);
  }
  EXPECT_EQ(decore_instances(), before) << "release ends both";
}

TEST(Decore, StrideLeavesTheGapAlone) {
  const videot& v = testVideo("bars", 32, 32, 1);
  instance a(32, 32);
  ASSERT_EQ(a.select(), DECORE_OK);
  // Rows are 40 pixels apart but the picture is 32 wide; the 0xAB fill shows any write into pixels
  // 32 to 39 of a row.
  std::vector<uint8_t> dest(40 * 32 * 4, 0xAB);
  ASSERT_EQ(a.frame(v.frames[0], dest, 40), DECORE_OK);
  for (int y = 0; y < 32; ++y)
    for (int x = 32; x < 40; ++x)
      ASSERT_EQ(dest[(y * 40 + x) * 4], 0xAB) << "pixel " << x << ", " << y << " lies behind the picture";
  EXPECT_EQ(dest[3], 255) << "the fourth byte";
}

// Each case builds its frame bytes from the 32 x 32 video and names the result that decore must
// give for them.
struct badFramet {
  const char* name;
  int result;
  std::vector<uint8_t> (*bytes)(const videot&);
};

TEST(Decore, UnusableFramesLeaveTheDestinationAsItWas) {
  const videot& v = testVideo("bars", 32, 32, 2);
  const badFramet cases[] = {
      {"empty", DECORE_ERR_NO_PICTURE, [](const videot&) { return std::vector<uint8_t>(); }},
      {"zeros", DECORE_ERR_FRAME, [](const videot&) { return std::vector<uint8_t>(500, 0); }},
      {"another size", DECORE_ERR_PICTURE_SIZE, [](const videot&) { return testVideo("bars", 64, 48, 1).frames[0]; }},
      {"only the headers", DECORE_ERR_FRAME,
       [](const videot& vv) {
         const std::vector<uint8_t>& f = vv.frames[0];
         // The frame is cut just before the first run of 00 00 01 B6, keeping only what comes
         // before it; if no such run exists, the whole frame is returned.
         for (size_t i = 0; i + 4 <= f.size(); ++i)
           if (f[i] == 0 && f[i + 1] == 0 && f[i + 2] == 1 && f[i + 3] == 0xB6)
             return std::vector<uint8_t>(f.begin(), f.begin() + static_cast<long>(i));
         return f;
       }},
  };
  for (const badFramet& c : cases) {
    // A fresh, newly selected instance for each case keeps one case's failure from affecting the
    // next.
    instance a(32, 32);
    ASSERT_EQ(a.select(), DECORE_OK);
    std::vector<uint8_t> dest(32 * 32 * 4, 0x5C);
    EXPECT_EQ(a.frame(c.bytes(v), dest, 32), c.result) << c.name;
    EXPECT_EQ(dest, std::vector<uint8_t>(32 * 32 * 4, 0x5C)) << c.name;
  }
}

}  // namespace
