// Compiled documents in the engine: the player decodes every bitmap kind the compiler writes
// back to the source pixels, and dzntrace prints the quads the player draws.
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "core/interfaces.h"
#include "dvwriter.h"
#include "dzncompile.h"
#include "dznwriter.h"
#include "images.h"
#include "kyrwriter.h"
#include "memory/malloc.h"
#include "player/zintra.h"
#include "render/record/record.h"
#include "support/kyrscenes.h"
#include "support/command.h"
#include "support/testsupport.h"
#include "testpictures.h"
#include "common/file.h"

// Compiles a JSON document that names seven bitmaps and checks the kind and lossless format the
// compiler chose for each. It then serializes the document, decodes it through the player and
// compares every decoded pixel with its source picture, using the tolerance set for that bitmap.
TEST(DznEngine, PlayerDecodesEveryKindTheCompilerWrites) {
  testsupport::TempDataDir dir;
  testsupport::MemorySystem memory(64 << 20);
  // Sets up the allocator's heap only when none exists yet, so a heap already made earlier in the
  // same process stays as it is.
  if (!malloc_heap()) malloc_initSystem(16777216);
  std::string err;
  // Holds just three distinct pixel values, which is why the compiler is expected to choose the
  // palette format for "few" without being told a kind.
  const tools::rastert few = testPicture(8, 4, [](int x, int y) { return x < 4 ? 0xFFFF0000u : (y < 2 ? 0x4000FF00u : 0u); });
  // Channels vary with both x and y, so many pixels differ and alpha varies too; this source feeds
  // both the argb32 bitmap and the rgb565 bitmap.
  const tools::rastert many = testPicture(8, 4, [](int x, int y) { return uint32_t(x * 30 + y) << 24 | uint32_t(x * 31) << 16 | uint32_t(y * 60) << 8 | uint32_t(x * y * 7); });
  // A gentle gradient, so JPEG at quality 100 stays within the tolerance of 6 that the checks
  // below allow.
  const tools::rastert smooth = testPicture(16, 16, [](int x, int y) { return uint32_t(x * 16) << 24 | 0x00806040u | uint32_t(y) << 16; });
  ASSERT_TRUE(tools::writePng(dir.data("few.png"), few, &err)) << err;
  ASSERT_TRUE(tools::writePng(dir.data("many.png"), many, &err)) << err;
  ASSERT_TRUE(tools::writePng(dir.data("smooth.png"), smooth, &err)) << err;
  // Widths that need row padding in the palette and 16-bit formats.
  const tools::rastert narrow = testPicture(6, 3, [](int x, int y) { return x == y ? 0xFF0000FFu : 0x80FFFFFFu; });
  const tools::rastert odd = testPicture(5, 3, [](int x, int y) { return 0xFF000000u | uint32_t(x * 50) << 16 | uint32_t(y * 100); });
  ASSERT_TRUE(tools::writePng(dir.data("narrow.png"), narrow, &err)) << err;
  ASSERT_TRUE(tools::writePng(dir.data("odd.png"), odd, &err)) << err;
  // Bitmaps are listed in the order the compiler numbers them, and the kinds and formats tables
  // follow that order; "few" and "narrow" give only a file name, so the compiler picks their kind.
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
  // JPEG bitmaps carry no lossless format, so their formats entry is -1.
  const int kinds[7] = {BITMAP_LOSSLESS_ALPHA, BITMAP_LOSSLESS_ALPHA, BITMAP_LOSSLESS, BITMAP_JPEG,
                        BITMAP_JPEG_ALPHA, BITMAP_LOSSLESS_ALPHA, BITMAP_LOSSLESS};
  const int formats[7] = {LOSSLESS_PALETTE, LOSSLESS_ARGB32, LOSSLESS_RGB565, -1, -1,
                          LOSSLESS_PALETTE, LOSSLESS_RGB565};
  for (int b = 0; b < 7; b++) {
    ASSERT_EQ(out.doc.bitmaps[size_t(b)].kind, kinds[b]) << b;
    // Only format values greater than zero are compared with the first data byte, which skips the
    // JPEG entries.
    if (formats[b] > 0) {
      ASSERT_EQ(out.doc.bitmaps[size_t(b)].data[0], formats[b]) << b;
    }
  }
  ASSERT_TRUE(tools::writeFile(dir.data("doc.dzn"), dznw_serialize(out.doc)));

  // Decoding only: the upload would stretch the pictures to powers of two.
  designt* d = zintra_loadDZN("doc.dzn");
  ASSERT_TRUE(d);
  // Decodes each bitmap into raw four-byte pixels without uploading it, so the sizes below stay
  // those of the source pictures.
  zintra_parseBitmaps(d);
  ASSERT_EQ(d->numBitmaps, 7);

  // Sets how strictly one decoded bitmap must match its source picture.
  struct Check {
    const tools::rastert* source;
    int tolerance;      // per colour channel
    bool exactAlpha;    // else alpha must be 255
    bool quantised565;  // compare the top 5-6-5 bits
  };
  // Entries follow the bitmap order: rgb565 drops source alpha and keeps only the top bits, JPEG
  // gets a tolerance of 6, and only jpeg-alpha keeps its alpha exactly.
  const Check checks[7] = {{&few, 0, true, false},     {&many, 0, true, false},   {&many, 0, false, true},
                           {&smooth, 6, false, false}, {&smooth, 6, true, false}, {&narrow, 0, true, false},
                           {&odd, 0, false, true}};
  for (int b = 0; b < 7; b++) {
    const imaget* img = d->bitmaps[b];
    const Check& k = checks[b];
    ASSERT_EQ(img->width, k.source->width) << b;
    ASSERT_EQ(img->height, k.source->height) << b;
    // Decoded pixels use the same four-byte channel order as the source samples, so one index
    // addresses both.
    const uint8_t* px = img->raw;
    int bad = 0;
    for (size_t i = 0; i < size_t(img->width * img->height); i++) {
      const uint8_t* s = &k.source->samples[4 * i];
      const uint8_t* g = px + 4 * i;
      for (int c = 0; c < 3; c++) {
        int want = s[c];
        // Keeps 6 bits of green and 5 of red and blue; for example, 0xC7 becomes 0xC4 as green and
        // 0xC0 as red or blue.
        if (k.quantised565) want &= c == 1 ? 0xFC : 0xF8;
        // Counts each colour channel that differs from the expected value by more than the
        // tolerance.
        bad += std::abs(int(g[c]) - want) > k.tolerance;
      }
      // Without exact alpha, every decoded pixel must be fully opaque (255).
      bad += g[3] != (k.exactAlpha ? s[3] : 255);
    }
    // Mismatches are counted instead of asserted one by one, so a failure reports how many
    // channels in the bitmap differ.
    EXPECT_EQ(bad, 0) << "bitmap " << b;
  }
}

// Compiles a shape filled with a picture and moved in frame 1, runs dzntrace at five times and
// compares the printed quads. It also checks the exit status and output for a file that is not a
// document and for a time argument that is not a number.
TEST(DznTrace, PrintsTheQuadsOfEachCall) {
  testsupport::TempDataDir dir;
  std::string err;
  // A solid 64 x 32 picture, so the texture coordinates span exactly 0 to 1 over the 100 x 50 unit
  // shape.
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
  // dzntrace prints each time exactly as it was given, so "1.0" and "2" appear in the expected
  // text unchanged.
  ASSERT_EQ(testsupport::runCommand(std::string(DZNTRACE_PATH) + " " + dir.data("tiny.dzn") + " 0 0.5 1.0 2 2.5", got), 0);
  // Shared tail of every quad line: the four corner texture coordinates, the value 1, the tint
  // from the document and 1.0000.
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
  // A fatal engine error ends dzntrace with status 255.
  EXPECT_EQ(testsupport::runCommand(std::string(DZNTRACE_PATH) + " " + dir.data("junk.dzn") + " 0 2>/dev/null", got), 255);
  EXPECT_EQ(got, "");
  // A time that is not a number gives status 2 and no output.
  EXPECT_EQ(testsupport::runCommand(std::string(DZNTRACE_PATH) + " " + dir.data("tiny.dzn") + " zero 2>/dev/null", got), 2);
  EXPECT_EQ(got, "");
}

// Surfaces in dzntrace: a scene surface under a layer transform and a video surface give one
// line per step, on the show's clock (frame / 25 seconds).
TEST(DznTrace, PrintsTheSurfaceSteps) {
  testsupport::TempDataDir dir;
  std::string err;
  // Clears the first material's textures, so the serialized scene needs no texture files next to
  // it.
  kyrw_scene scene = kyrt_sample();
  scene.materials[0].textures.clear();
  std::vector<uint8_t> bytes;
  ASSERT_TRUE(kyrw_serialize(scene, &bytes, &err)) << err;
  ASSERT_TRUE(tools::writeFile(dir.data("s.kyr"), bytes));
  dvw_settings vs;
  vs.width = 16;
  vs.height = 16;
  dvw_encoder enc;
  ASSERT_TRUE(enc.open(vs, &err)) << err;
  std::vector<uint8_t> rgb;
  // Encodes 40 frames of 16 x 16 packed RGB with a stride of three bytes per pixel; the trace
  // below shows frame 6.
  for (int f = 0; f < 40; ++f) {
    ASSERT_TRUE(dvw_procedural("rings", f, vs.width, vs.height, rgb));
    ASSERT_TRUE(enc.addRGB(rgb.data(), vs.width, vs.height, vs.width * 3, 3, &err)) << err;
  }
  ASSERT_TRUE(enc.finish(&err)) << err;
  const std::vector<uint8_t>& stream = enc.stream();
  // Wraps the encoded stream in a clip container, using the frame boundaries found by splitting
  // the stream.
  ASSERT_TRUE(tools::writeFile(dir.data("clip.dv"),
                               dvw_build(vs.width, vs.height, stream.data(), dvw_splitFrames(stream.data(), stream.size()))));

  // Builds the document directly from writer records, so sprite names and matrices need no
  // compiler input.
  dznw_document doc;
  dznw_bitmap pic;
  pic.id = 1;
  pic.kind = BITMAP_LOSSLESS_ALPHA;
  const std::vector<uint8_t> px(4 * 4 * 4, 200);
  // A 4 x 4 argb32 bitmap whose every byte is 200.
  pic.data = dznw_losslessRaw(LOSSLESS_ARGB32, 4, 4, 0, dznw_encodeARGB32(px.data(), 4, 4));
  doc.bitmaps.push_back(pic);
  // Builds a rectangle shape from (0,0) to (x1,y1); the outline repeats its first point to close,
  // and the fill matrix scales the bitmap by 16 on both axes.
  auto rect = [](int32_t id, float x1, float y1) {
    dznw_shape s;
    s.id = id;
    s.bitmap = 1;
    s.xMin = 0, s.yMin = 0, s.xMax = x1, s.yMax = y1;
    s.points = {0, 0, x1, 0, x1, y1, 0, y1, 0, 0};
    s.fill.xx = s.fill.yy = 16, s.fill.xy = s.fill.yx = s.fill.tx = s.fill.ty = 0;
    return s;
  };
  doc.shapes = {rect(2, 100, 50), rect(3, 40, 40)};
  dznw_matrix scaled, moved;
  // The scene sprite is scaled by 2 and moved by (10, 20) units, which shows up in the viewport as
  // an origin of 16, 32 pixels.
  scaled.xx = scaled.yy = 2, scaled.xy = scaled.yx = 0, scaled.tx = 10, scaled.ty = 20;
  moved.xx = moved.yy = 1, moved.xy = moved.yx = 0, moved.tx = 200, moved.ty = 100;
  // Makes a timeline of the given length where only the first frame has commands.
  auto movie = [](int32_t id, std::vector<dznw_command> first, int frames) {
    dznw_movie m;
    m.id = id;
    m.frames.resize(static_cast<size_t>(frames));
    m.frames[0].commands = std::move(first);
    return m;
  };
  dznw_matrix none;
  none.xx = none.yy = 1, none.xy = none.yx = none.tx = none.ty = 0;
  // The main timeline runs 30 frames: sprite 7 at depth 1 becomes a scene surface and sprite 8 at
  // depth 2 a video surface, and each sprite timeline places one shape.
  doc.movies = {movie(0,
                      {dznw_placeSprite(7, 1, std::string("scene(s.kyr,cam,5,128)"), scaled),
                       dznw_placeSprite(8, 2, std::string("video(clip.dv,64)"), moved)},
                      30),
                movie(7, {dznw_placeShape(2, 0, none)}, 1), movie(8, {dznw_placeShape(3, 0, none)}, 1)};
  ASSERT_TRUE(tools::writeFile(dir.data("surf.dzn"), dznw_serialize(doc)));

  std::string got;
  // Frame 1 starts both clocks (at 0.04 s; a first draw at 0.0 would not count as started).
  // Half a second later the scene time is 15 frames past its offset 5, and the half-speed
  // video has decoded 7 frames and shows frame 6. The video quad is opaque (alpha -1) with
  // the frame texture uploaded for it (handles 2 and 3: the bitmap has 1).
  ASSERT_EQ(testsupport::runCommand(std::string(DZNTRACE_PATH) + " " + dir.data("surf.dzn") + " 1 13.5 2>/dev/null", got), 0);
  // The video shape at (200, 100) units, 40 units square, becomes 320, 160 to 384, 224 at 1.6
  // pixels per unit.
  const std::string quad = " quad 320.0000 160.0000 384.0000 160.0000 384.0000 224.0000 320.0000 224.0000"
                           " 0.0000 0.0000 5.0000 0.0000 5.0000 5.0000 0.0000 5.0000 ";
  const std::string want =
      "1 zclear\n"
      "1 viewport 16.0000 32.0000 160.0000 80.0000\n"
      "1 scene s.kyr cam 5.0000\n"
      "1 viewport reset\n"
      "1 video clip.dv -1\n"
      "1" + quad + "2 1.0000 1.0000 1.0000 -1.0000\n"
      "1 end 0\n"
      "13.5 zclear\n"
      "13.5 viewport 16.0000 32.0000 160.0000 80.0000\n"
      "13.5 scene s.kyr cam 20.0000\n"
      "13.5 viewport reset\n"
      "13.5 video clip.dv 6\n"
      "13.5" + quad + "3 1.0000 1.0000 1.0000 -1.0000\n"
      "13.5 end 0\n";
  EXPECT_EQ(got, want);
}
