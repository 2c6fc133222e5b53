// Compiled documents in the engine: the player decodes every bitmap kind the compiler writes
// back to the source pixels, and dzntrace prints the quads the player draws.
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "core/interfaces.h"
#include "dzncompile.h"
#include "images.h"
#include "memory/malloc.h"
#include "player/zintra.h"
#include "render/record/record.h"
#include "support/command.h"
#include "support/testsupport.h"
#include "testpictures.h"
#include "common/file.h"

TEST(DznEngine, PlayerDecodesEveryKindTheCompilerWrites) {
  testsupport::TempDataDir dir;
  testsupport::MemorySystem memory(64 << 20);
  if (!malloc_heap()) malloc_initSystem(16777216);
  std::string err;
  const tools::rastert few = testPicture(8, 4, [](int x, int y) { return x < 4 ? 0xFFFF0000u : (y < 2 ? 0x4000FF00u : 0u); });
  const tools::rastert many = testPicture(8, 4, [](int x, int y) { return uint32_t(x * 30 + y) << 24 | uint32_t(x * 31) << 16 | uint32_t(y * 60) << 8 | uint32_t(x * y * 7); });
  const tools::rastert smooth = testPicture(16, 16, [](int x, int y) { return uint32_t(x * 16) << 24 | 0x00806040u | uint32_t(y) << 16; });
  ASSERT_TRUE(tools::writePng(dir.data("few.png"), few, &err)) << err;
  ASSERT_TRUE(tools::writePng(dir.data("many.png"), many, &err)) << err;
  ASSERT_TRUE(tools::writePng(dir.data("smooth.png"), smooth, &err)) << err;
  // Widths that need row padding in the palette and 16-bit formats.
  const tools::rastert narrow = testPicture(6, 3, [](int x, int y) { return x == y ? 0xFF0000FFu : 0x80FFFFFFu; });
  const tools::rastert odd = testPicture(5, 3, [](int x, int y) { return 0xFF000000u | uint32_t(x * 50) << 16 | uint32_t(y * 100); });
  ASSERT_TRUE(tools::writePng(dir.data("narrow.png"), narrow, &err)) << err;
  ASSERT_TRUE(tools::writePng(dir.data("odd.png"), odd, &err)) << err;
  std::ofstream(dir.data("doc.json")) << R"({
    "bitmaps": {
      "few": "few.png",
      "many": {"file": "many.png", "kind": "argb32"},
      "rgb": {"file": "many.png", "kind": "rgb565"},
      "flat": {"file": "smooth.png", "kind": "jpeg", "quality": 100},
      "masked": {"file": "smooth.png", "kind": "jpeg-alpha", "quality": 100},
      "narrow": "narrow.png",
      "odd": {"file": "odd.png", "kind": "rgb565"}
    },
    "timeline": [{"frame": 0, "place": {"depth": 0, "bitmap": "few"}}]
  })";
  dznc_output out;
  ASSERT_TRUE(dznc_compileFile(dir.data("doc.json"), out, err)) << err;
  const int kinds[7] = {BITMAP_LOSSLESS_ALPHA, BITMAP_LOSSLESS_ALPHA, BITMAP_LOSSLESS, BITMAP_JPEG,
                        BITMAP_JPEG_ALPHA, BITMAP_LOSSLESS_ALPHA, BITMAP_LOSSLESS};
  const int formats[7] = {LOSSLESS_PALETTE, LOSSLESS_ARGB32, LOSSLESS_RGB565, -1, -1,
                          LOSSLESS_PALETTE, LOSSLESS_RGB565};
  for (int b = 0; b < 7; b++) {
    ASSERT_EQ(out.doc.bitmaps[size_t(b)].kind, kinds[b]) << b;
    if (formats[b] > 0) {
      ASSERT_EQ(out.doc.bitmaps[size_t(b)].data[0], formats[b]) << b;
    }
  }
  ASSERT_TRUE(tools::writeFile(dir.data("doc.dzn"), dznw_serialize(out.doc)));

  // Decoding only: the upload would stretch the pictures to powers of two.
  designt* d = zintra_loadDZN("doc.dzn");
  ASSERT_TRUE(d);
  zintra_parseBitmaps(d);
  ASSERT_EQ(d->numBitmaps, 7);

  struct Check {
    const tools::rastert* source;
    int tolerance;      // per colour channel
    bool exactAlpha;    // else alpha must be 255
    bool quantised565;  // compare the top 5-6-5 bits
  };
  const Check checks[7] = {{&few, 0, true, false},     {&many, 0, true, false},   {&many, 0, false, true},
                           {&smooth, 6, false, false}, {&smooth, 6, true, false}, {&narrow, 0, true, false},
                           {&odd, 0, false, true}};
  for (int b = 0; b < 7; b++) {
    const imaget* img = d->bitmaps[b];
    const Check& k = checks[b];
    ASSERT_EQ(img->width, k.source->width) << b;
    ASSERT_EQ(img->height, k.source->height) << b;
    const uint8_t* px = img->raw;
    int bad = 0;
    for (size_t i = 0; i < size_t(img->width * img->height); i++) {
      const uint8_t* s = &k.source->samples[4 * i];
      const uint8_t* g = px + 4 * i;
      for (int c = 0; c < 3; c++) {
        int want = s[c];
        if (k.quantised565) want &= c == 1 ? 0xFC : 0xF8;
        bad += std::abs(int(g[c]) - want) > k.tolerance;
      }
      bad += g[3] != (k.exactAlpha ? s[3] : 255);
    }
    EXPECT_EQ(bad, 0) << "bitmap " << b;
  }
}

TEST(DznTrace, PrintsTheQuadsOfEachCall) {
  testsupport::TempDataDir dir;
  std::string err;
  ASSERT_TRUE(tools::writePng(dir.data("pic.png"), testPicture(64, 32, [](int, int) { return 0xFFFF0000u; }), &err)) << err;
  // The shape of 100 x 50 units filled with a 64 x 32 picture, moved 10 units in frame 1.
  std::ofstream(dir.data("tiny.json")) << R"({
    "bitmaps": {"pic": "pic.png"},
    "shapes": {"box": {"bitmap": "pic", "rect": [0, 0, 100, 50]}},
    "timeline": [
      {"frame": 0, "place": {"depth": 1, "shape": "box", "tint": [1, 0.5, 0]}},
      {"frame": 1, "move": {"depth": 1, "x": 10}}
    ]
  })";
  dznc_output out;
  ASSERT_TRUE(dznc_compileFile(dir.data("tiny.json"), out, err)) << err;
  ASSERT_TRUE(tools::writeFile(dir.data("tiny.dzn"), dznw_serialize(out.doc)));

  std::string got;
  ASSERT_EQ(testsupport::runCommand(std::string(DZNTRACE_PATH) + " " + dir.data("tiny.dzn") + " 0 0.5 1.0 2 2.5", got), 0);
  const std::string uv = " 0.0000 0.0000 1.0000 0.0000 1.0000 1.0000 0.0000 1.0000 1 1.0000 0.5000 0.0000 1.0000\n";
  // Each call blends with the fraction of the previous call's position: 0, 0, then 5 units.
  const std::string want =
      "0 quad 0.0000 0.0000 160.0000 0.0000 160.0000 80.0000 0.0000 80.0000" + uv + "0 end 0\n" +
      "0.5 quad 0.0000 0.0000 160.0000 0.0000 160.0000 80.0000 0.0000 80.0000" + uv + "0.5 end 0\n" +
      "1.0 quad 8.0000 0.0000 168.0000 0.0000 168.0000 80.0000 8.0000 80.0000" + uv + "1.0 end 0\n" +
      "2 quad 16.0000 0.0000 176.0000 0.0000 176.0000 80.0000 16.0000 80.0000" + uv + "2 end 0\n" +
      "2.5 quad 16.0000 0.0000 176.0000 0.0000 176.0000 80.0000 16.0000 80.0000" + uv + "2.5 end 1\n";
  EXPECT_EQ(got, want);

  // Not a document: the engine's fatal error goes to standard error, nothing to the output.
  std::ofstream(dir.data("junk.dzn")) << "KYR!\0\0\0\0";
  EXPECT_EQ(testsupport::runCommand(std::string(DZNTRACE_PATH) + " " + dir.data("junk.dzn") + " 0 2>/dev/null", got), 255);
  EXPECT_EQ(got, "");
  EXPECT_EQ(testsupport::runCommand(std::string(DZNTRACE_PATH) + " " + dir.data("tiny.dzn") + " zero 2>/dev/null", got), 2);
  EXPECT_EQ(got, "");
}
