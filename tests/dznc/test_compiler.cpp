// The DZN compiler: sources with generated PNG fixtures compile into documents whose records
// read back as written; tweens expand into one keyframe per frame with easing; bad sources
// give one message naming the file and the JSON path.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <string>

#include "dzncompile.h"
#include "dznreader.h"
#include "images.h"
#include "support/command.h"
#include "testpictures.h"
#include "common/file.h"

namespace {

// A scratch folder for one test's sources and fixtures, removed afterwards.
struct scratch {
  // mkdtemp replaces the XXXXXX in place, which is why the template is a writable array rather
  // than a literal.
  std::string dir;
  scratch() {
    char tmpl[] = "/tmp/dznc-test-XXXXXX";
    dir = mkdtemp(tmpl);
  }
  // The folder is removed with everything in it through the shell, with its path in single quotes.
  ~scratch() { std::system(("rm -rf '" + dir + "'").c_str()); }
  std::string path(const std::string& name) const { return dir + "/" + name; }
  // The temporary stream flushes and closes at the end of the statement. It does not create
  // folders, so when the folder is missing nothing is written and no error is raised.
  void write(const std::string& name, const std::string& text) const { std::ofstream(path(name)) << text; }
  // Pixel (x, y) gets colour f(x, y) (0xAARRGGBB).
  template <class F>
  void png(const std::string& name, int w, int h, F f) const {
    std::string err;
    // testPicture builds the w x h pixels from f. A failed ASSERT returns only from this helper.
    ASSERT_TRUE(tools::writePng(path(name), testPicture(w, h, f), &err)) << err;
  }
};

// Runs a program, returns its exit status and collects its standard error.
int run(const std::string& cmd, std::string* err = nullptr) {
  std::string out;
  // The redirections apply left to right: standard error first joins the captured pipe, then
  // standard output goes to /dev/null. Only the program's error stream is collected.
  int status = testsupport::runCommand(cmd + " 2>&1 >/dev/null", out);
  if (err) *err = out;
  return status;
}

// The source is always written as scene.json in the scratch folder, so relative bitmap paths
// resolve there. The EXPECT lets a failed compile still return the empty document, and the
// caller's size ASSERTs then fail.
dznw_document compileOk(const scratch& s, const std::string& source) {
  s.write("scene.json", source);
  dznc_output out;
  std::string err;
  EXPECT_TRUE(dznc_compileFile(s.path("scene.json"), out, err)) << err;
  return out.doc;
}

// The command placing `depth` in a frame, or null.
const dznw_command* atDepth(const dznw_frame& f, int depth) {
  // When several commands in a frame share a depth, the first one in list order is returned.
  for (const dznw_command& c : f.commands)
    if (c.depth == depth) return &c;
  return nullptr;
}

}  // namespace

TEST(DznCompiler, RoundTripThroughTheFile) {
  scratch s;
  // 64 x 32, four colours with transparency: palette; 16 x 12 with 192 colours, opaque: 32-bit.
  s.png("icons.png", 64, 32, [](int x, int y) { return x < 32 ? (y < 16 ? 0xFFFF0000u : 0x8000FF00u) : (y < 16 ? 0x000000FFu : 0xFFFFFFFFu); });
  // Red is x * 15 (0 to 225), green y * 20 (0 to 220) and blue x * y. The picture is opaque, so it
  // gets the plain lossless kind with 32-bit pixels.
  s.png("photo.png", 16, 12, [](int x, int y) { return 0xFF000000u | uint32_t(x * 15) << 16 | uint32_t(y * 20) << 8 | uint32_t(x * y); });
  // Alpha is (x + y) * 8 in the top byte, from 0 at the corner to 240 at (15, 15), over a fixed
  // colour.
  s.png("glow.png", 16, 16, [](int x, int y) { return uint32_t((x + y) * 8) << 24 | 0x00FFC080u; });
  s.write("sub/scene.json", "");
  mkdir(s.path("sub").c_str(), 0755);
  // Bitmaps take either a bare path or an object with file, kind and quality. The ../ paths only
  // work if they resolve against sub/, where this source lives.
  s.write("sub/scene.json", R"({
    "frames": 40,
    "bitmaps": {
      "icons": "../icons.png",
      "photo": {"file": "../photo.png"},
      "glow": {"file": "../glow.png", "kind": "jpeg-alpha", "quality": 90},
      "flat": {"file": "../photo.png", "kind": "jpeg"}
    },
    "shapes": {
      "panel": {"bitmap": "icons", "rect": [10, 20, 100, 50]},
      "tile": {"bitmap": "photo", "rect": [0, 0, 40, 40], "fill": {"x": 5, "y": 5, "scale": 2}}
    },
    "sprites": {
      "spinner": {"frames": 12, "timeline": [
        {"frame": 0, "place": {"depth": 0, "shape": "tile", "pivot": [20, 20], "x": 20, "y": 20}},
        {"frame": 0, "tween": {"depth": 0, "duration": 11, "to": {"rotation": 330}}}
      ]}
    },
    "timeline": [
      {"frame": 0, "place": {"depth": 1, "shape": "panel"}},
      {"frame": 0, "place": {"depth": 2, "bitmap": "glow", "x": 200, "y": 100, "alpha": 0.5, "tint": "#ff8000"}},
      {"frame": 2, "place": {"depth": 3, "sprite": "spinner", "name": "spin1", "x": 300, "y": 150, "scale": 0.5}},
      {"frame": 30, "remove": {"depth": 2}}
    ]
  })");
  // Compiled by the tool from another working directory: paths follow the source file.
  std::string err;
  // The compiler runs from / with absolute paths, and its progress lines arrive on standard error,
  // which run captures.
  ASSERT_EQ(run("cd / && " + std::string(DZNC_PATH) + " -o " + s.path("out.dzn") + " " + s.path("sub/scene.json"), &err),
            0)
      << err;
  EXPECT_NE(err.find("bitmap icons: ../icons.png 64x32 -> lossless palette (kind 5)"), std::string::npos) << err;
  EXPECT_NE(err.find("wrote " + s.path("out.dzn")), std::string::npos) << err;

  std::vector<uint8_t> bytes;
  ASSERT_TRUE(tools::readFile(s.path("out.dzn"), &bytes, &err));
  dznr_file f;
  ASSERT_TRUE(dznr_read(bytes.data(), bytes.size(), f)) << f.errors[0];
  const dznw_document& d = f.doc;

  // Bitmaps: IDs 1.. in source order, kinds chosen as asked or automatically.
  ASSERT_EQ(d.bitmaps.size(), 4u);
  // The expectations follow source order: icons, photo, glow, flat. The two JPEG kinds have no
  // lossless format, hence -1, and flat reuses photo.png, hence width 16.
  const int kinds[4] = {BITMAP_LOSSLESS_ALPHA, BITMAP_LOSSLESS, BITMAP_JPEG_ALPHA, BITMAP_JPEG};
  const int formats[4] = {LOSSLESS_PALETTE, LOSSLESS_ARGB32, -1, -1};
  const int widths[4] = {64, 16, 16, 16};
  for (int i = 0; i < 4; i++) {
    EXPECT_EQ(d.bitmaps[size_t(i)].id, i + 1);
    EXPECT_EQ(d.bitmaps[size_t(i)].kind, kinds[i]) << i;
    EXPECT_EQ(f.bitmapInfo[size_t(i)].format, formats[i]) << i;
    EXPECT_EQ(f.bitmapInfo[size_t(i)].width, widths[i]) << i;
    EXPECT_TRUE(f.bitmapInfo[size_t(i)].decodes) << i;
  }
  // icons.png has four colours, and the expected tableSize is 3, one less.
  EXPECT_EQ(f.bitmapInfo[0].tableSize, 3);
  // The palette picture decodes to its source colours: top-left red, bottom-left half-green.
  {
    const std::vector<uint8_t>& data = d.bitmaps[0].data;
    std::vector<uint8_t> raw(4 * 4 + 64 * 32);
    uLongf len = uLongf(raw.size());
    // The zlib stream starts 6 bytes into the record. It inflates to 4 palette entries of 4 bytes,
    // then 64 * 32 one-byte indices, so the index of pixel (0, 0) sits at raw[16].
    ASSERT_EQ(uncompress(raw.data(), &len, data.data() + 6, uLong(data.size() - 6)), Z_OK);
    const uint8_t* red = &raw[4 * size_t(raw[16])];
    // Pixel (0, 20) is at index offset 16 + 64 * 20, in the left half below row 16, so its colour
    // is the half-transparent green.
    const uint8_t* green = &raw[4 * size_t(raw[16 + 64 * 20])];
    EXPECT_EQ((std::vector<int>{red[0], red[1], red[2], red[3]}), (std::vector<int>{255, 255, 0, 0}));  // A R G B
    // 0x8000FF00 split as A R G B gives 128, 0, 255, 0.
    EXPECT_EQ((std::vector<int>{green[0], green[1], green[2], green[3]}), (std::vector<int>{128, 0, 255, 0}));
  }
  // The glow's alpha plane is the PNG's alpha, top row first.
  {
    const std::vector<uint8_t>& data = d.bitmaps[2].data;
    std::vector<uint8_t> alpha(256);
    uLongf len = 256;
    // The alpha plane's zlib stream follows 4 bytes and then the JPEG, whose length the reader
    // reports. It inflates to 16 * 16 = 256 bytes.
    size_t skip = 4 + f.bitmapInfo[2].jpegLength;
    ASSERT_EQ(uncompress(alpha.data(), &len, data.data() + skip, uLong(data.size() - skip)), Z_OK);
    EXPECT_EQ(alpha[0], 0);
    EXPECT_EQ(alpha[1], 8);
    // The last byte is pixel (15, 15): (15 + 15) * 8 = 240. The first two are (0, 0) giving 0 and
    // (1, 0) giving 8, in row order.
    EXPECT_EQ(alpha[16 * 15 + 15], 240);
  }

  // Shapes: explicit ones first (IDs 1, 2), the sprite takes 3, the bitmap placed directly 4.
  ASSERT_EQ(d.shapes.size(), 3u);
  const dznw_shape& panel = d.shapes[0];
  EXPECT_EQ(panel.id, 1);
  EXPECT_EQ(panel.bitmap, 1);
  // rect is x, y, width, height. [10, 20, 100, 50] becomes a closed outline of five points ending
  // where it began, with corners 110 and 70.
  EXPECT_EQ(panel.points, (std::vector<float>{10, 20, 110, 20, 110, 70, 10, 70, 10, 20}));
  EXPECT_EQ(panel.xMin, 10);
  EXPECT_EQ(panel.yMax, 70);
  // Stretched over the rectangle: bitmap units (32 pixels) -> 100/2 and 50/1 document units.
  EXPECT_FLOAT_EQ(panel.fill.xx, 50);
  EXPECT_FLOAT_EQ(panel.fill.yy, 50);
  // The fill's translation puts the bitmap's origin at the rectangle's corner (10, 20).
  EXPECT_FLOAT_EQ(panel.fill.tx, 10);
  EXPECT_FLOAT_EQ(panel.fill.ty, 20);
  EXPECT_FLOAT_EQ(d.shapes[1].fill.xx, 64);  // scale 2 of 32-pixel units
  // tx comes straight from the fill's x of 5.
  EXPECT_FLOAT_EQ(d.shapes[1].fill.tx, 5);
  EXPECT_EQ(d.shapes[2].id, 4);
  EXPECT_EQ(d.shapes[2].bitmap, 3);
  // A bitmap placed directly gets a shape covering its own 16x16 pixels from the origin, filled
  // with bitmap 3, the glow.
  EXPECT_EQ(d.shapes[2].points, (std::vector<float>{0, 0, 16, 0, 16, 16, 0, 16, 0, 0}));

  // Timelines.
  ASSERT_EQ(d.movies.size(), 2u);
  // "frames": 40 fixes the main timeline's length even though the last event is at frame 30.
  const dznw_movie& main = d.movies[0];
  ASSERT_EQ(main.frames.size(), 40u);
  const dznw_command* p1 = atDepth(main.frames[0], 1);
  // The panel placement carries an identity matrix and no colour transform, because it gives no
  // alpha or tint.
  ASSERT_TRUE(p1 && p1->type == CMD_PLACE && p1->id == 1 && p1->matrix && !p1->cxform);
  EXPECT_EQ(p1->matrix->xx, 1);
  EXPECT_EQ(p1->matrix->tx, 0);
  const dznw_command* p2 = atDepth(main.frames[0], 2);
  ASSERT_TRUE(p2 && p2->type == CMD_PLACE && p2->id == 4 && p2->cxform);
  EXPECT_FLOAT_EQ(p2->matrix->tx, 200);
  EXPECT_FLOAT_EQ(p2->cxform->aMul, 0.5f);
  EXPECT_FLOAT_EQ(p2->cxform->rMul, 1.0f);
  EXPECT_FLOAT_EQ(p2->cxform->gMul, 128 / 255.0f);
  // The tint #ff8000 becomes multipliers of 255/255, 128/255 and 0/255, and alpha 0.5 becomes
  // aMul.
  EXPECT_FLOAT_EQ(p2->cxform->bMul, 0.0f);
  const dznw_command* p3 = atDepth(main.frames[2], 3);
  // A sprite placement is its own command type, refers to movie ID 3 and carries the instance
  // name.
  ASSERT_TRUE(p3 && p3->type == CMD_SPRITE && p3->id == 3 && p3->name && *p3->name == "spin1");
  EXPECT_FLOAT_EQ(p3->matrix->xx, 0.5f);
  EXPECT_FLOAT_EQ(p3->matrix->tx, 300);
  const dznw_command* r2 = atDepth(main.frames[30], 2);
  ASSERT_TRUE(r2 && r2->type == CMD_REMOVE);
  // Frames where nothing changes hold no commands at all.
  for (size_t i = 0; i < main.frames.size(); i++) {
    if (i != 0 && i != 2 && i != 30) {
      EXPECT_TRUE(main.frames[i].commands.empty()) << "frame " << i;
    }
  }

  // The sprite: 12 frames, its shape turning about its pivot (20, 20), placed at (20, 20).
  const dznw_movie& spin = d.movies[1];
  EXPECT_EQ(spin.id, 3);
  ASSERT_EQ(spin.frames.size(), 12u);
  // The tween runs from frame 0 for 11 frames, up to frame 11, with rotation 0 to 330 and linear
  // easing by default: 30 degrees per frame over 12 keyframes.
  for (size_t i = 0; i < 12; i++) {
    const dznw_command* c = atDepth(spin.frames[i], 0);
    ASSERT_TRUE(c && c->type == CMD_PLACE && c->id == 2 && c->matrix) << i;
    const dznw_matrix& m = *c->matrix;
    double a = 30.0 * double(i) * M_PI / 180;
    EXPECT_NEAR(m.xx, std::cos(a), 1e-5) << i;
    EXPECT_NEAR(m.yx, std::sin(a), 1e-5) << i;
    // The pivot (20, 20) in shape coordinates must land on the placement point (20, 20) at every
    // angle. At i = 0 the matrix is the identity and tx = 0.
    EXPECT_NEAR(m.xx * 20 + m.xy * 20 + m.tx, 20, 1e-4) << i;
    EXPECT_NEAR(m.yx * 20 + m.yy * 20 + m.ty, 20, 1e-4) << i;
  }
}

// Expansion of a tween: one keyframe per frame from its first to its last, values eased.
TEST(DznCompiler, TweenExpansion) {
  // mid and quarter are the easing curve's output at t = 0.5 and t = 0.25, which the checks below
  // scale by each change.
  struct Case {
    const char* ease;
    double mid, quarter;  // eased fractions at t = 0.5 and t = 0.25
  };
  // For example, "out" is 1 - (1 - t)^2: 0.75 at t = 0.5 and 1 - 0.5625 = 0.4375 at t = 0.25.
  // "inOutCubic" at 0.25 is 4t^3 = 1/16.
  const Case cases[] = {{"linear", 0.5, 0.25},       {"in", 0.25, 0.0625},       {"out", 0.75, 0.4375},
                        {"inOut", 0.5, 0.125},       {"inCubic", 0.125, 1.0 / 64}, {"outCubic", 0.875, 1 - 27.0 / 64},
                        {"inOutCubic", 0.5, 1.0 / 16}, {"sine", 0.5, (1 - std::cos(M_PI / 4)) / 2}};
  scratch s;
  s.png("dot.png", 4, 4, [](int, int) { return 0xFFFFFFFFu; });
  for (const Case& k : cases) {
    // Frames 4 to 12 (8 frames): x 0 -> 80, rotation 0 -> 80, alpha 1 -> 0.2, tint red 1 -> 0.
    std::string src = std::string(R"({"bitmaps": {"dot": "dot.png"}, "sprites": {"s": {"timeline": [
        {"frame": 0, "place": {"depth": 0, "bitmap": "dot"}}]}},
      "timeline": [
        {"frame": 1, "place": {"depth": 5, "bitmap": "dot", "y": 7}},
        {"frame": 4, "tween": {"depth": 5, "duration": 8, "ease": ")") + k.ease + R"(",
                                "to": {"x": 80, "alpha": 0.2, "tint": [0, 1, 1]}}},
        {"frame": 2, "place": {"depth": 6, "sprite": "s", "name": "n"}},
        {"frame": 4, "tween": {"depth": 6, "duration": 8, "ease": ")" + k.ease + R"(", "to": {"rotation": 80}}},
        {"frame": 15, "move": {"depth": 5, "x": 1}}
      ]})";
    // The source has no "frames" key, and the test expects 16 frames, one past the last event at
    // frame 15.
    dznw_document d = compileOk(s, src);
    ASSERT_EQ(d.movies[0].frames.size(), 16u) << k.ease;
    const auto& fr = d.movies[0].frames;
    for (int f = 0; f < 16; f++) {
      const dznw_command* c5 = atDepth(fr[size_t(f)], 5);
      const dznw_command* c6 = atDepth(fr[size_t(f)], 6);
      // A tween of duration 8 starting at frame 4 writes a keyframe at every frame from 4 to 12
      // inclusive, 9 in all.
      bool tweening = f >= 4 && f <= 12;
      EXPECT_EQ(c5 != nullptr, tweening || f == 1 || f == 15) << k.ease << " frame " << f;
      EXPECT_EQ(c6 != nullptr, tweening || f == 2) << k.ease << " frame " << f;
    }
    // These lambdas dereference without null checks and rely on the presence checks above having
    // passed.
    auto x = [&](int f) { return atDepth(fr[size_t(f)], 5)->matrix->tx; };
    auto alpha = [&](int f) { return atDepth(fr[size_t(f)], 5)->cxform->aMul; };
    auto red = [&](int f) { return atDepth(fr[size_t(f)], 5)->cxform->rMul; };
    auto angle = [&](int f) {
      const dznw_matrix& m = *atDepth(fr[size_t(f)], 6)->matrix;
      return std::atan2(m.yx, m.xx) * 180 / M_PI;
    };
    EXPECT_FLOAT_EQ(x(4), 0) << k.ease;
    // Frame 6 is t = (6 - 4) / 8 = 0.25 and frame 8 is t = 0.5. For "in", x(6) = 80 * 0.0625 = 5.
    EXPECT_NEAR(x(6), 80 * k.quarter, 1e-4) << k.ease;
    EXPECT_NEAR(x(8), 80 * k.mid, 1e-4) << k.ease;
    EXPECT_FLOAT_EQ(x(12), 80) << k.ease;
    EXPECT_FLOAT_EQ(atDepth(fr[4], 5)->matrix->ty, 7) << k.ease;  // untouched fields stay
    EXPECT_FLOAT_EQ(alpha(4), 1) << k.ease;
    // Alpha falls by 0.8 from 1 to 0.2, so with linear easing frame 8 holds 1 - 0.8 * 0.5 = 0.6.
    EXPECT_NEAR(alpha(8), 1 - 0.8 * k.mid, 1e-6) << k.ease;
    EXPECT_NEAR(alpha(12), 0.2, 1e-6) << k.ease;
    // The tint [0, 1, 1] moves only red, from 1 to 0.
    EXPECT_NEAR(red(8), 1 - k.mid, 1e-6) << k.ease;
    EXPECT_NEAR(angle(4), 0, 1e-4) << k.ease;
    EXPECT_NEAR(angle(8), 80 * k.mid, 1e-3) << k.ease;
    EXPECT_NEAR(angle(12), 80, 1e-3) << k.ease;
    // The first placement carries no colour; the move after the tween keeps the end colour.
    EXPECT_FALSE(atDepth(fr[1], 5)->cxform);
    EXPECT_NEAR(alpha(15), 0.2, 1e-6);
    EXPECT_FLOAT_EQ(x(15), 1);
    // Sprite keyframes after the placement update the depth (id -1) without a name.
    const dznw_command* first = atDepth(fr[2], 6);
    // The sprite placement's ID depends on the order in which IDs are handed out.
    EXPECT_EQ(first->id, 1);  // no explicit shapes: the sprite is 1, the dot's shape 2
    EXPECT_EQ(*first->name, "n");
    for (int f = 4; f <= 12; f++) {
      // During the tween each keyframe at depth 6 carries ID -1 and no name, so it updates the
      // sprite in place instead of placing it again.
      EXPECT_EQ(atDepth(fr[size_t(f)], 6)->id, -1) << f;
      EXPECT_FALSE(atDepth(fr[size_t(f)], 6)->name) << f;
    }
  }
}

// The sprite has 10 frames. Depth 1, placed at frame 5, is still there at frame 9. Depth 2 is gone
// by frame 8.
TEST(DznCompiler, LoopingSpriteClearsWhatFrameZeroDoesNotPlace) {
  scratch s;
  s.png("dot.png", 4, 4, [](int, int) { return 0xFFFFFFFFu; });
  dznw_document d = compileOk(s, R"({"bitmaps": {"dot": "dot.png"}, "sprites": {"s": {"frames": 10, "timeline": [
        {"frame": 0, "place": {"depth": 0, "bitmap": "dot"}},
        {"frame": 5, "place": {"depth": 1, "bitmap": "dot"}},
        {"frame": 6, "place": {"depth": 2, "bitmap": "dot"}},
        {"frame": 8, "remove": {"depth": 2}}]}},
      "timeline": [{"frame": 0, "place": {"depth": 0, "sprite": "s"}}]})");
  // movies[0] is the main timeline, so the sprite is movies[1].
  const dznw_frame& f0 = d.movies[1].frames[0];
  // Exactly two commands: the frame 0 place and one removal for depth 1. Depth 2 needs none,
  // because it was removed before the loop wraps.
  ASSERT_EQ(f0.commands.size(), 2u);
  EXPECT_EQ(f0.commands[0].type, CMD_PLACE);
  EXPECT_EQ(f0.commands[1].type, CMD_REMOVE);
  EXPECT_EQ(f0.commands[1].depth, 1);
}

TEST(DznCompiler, ErrorsNameFileAndPlace) {
  scratch s;
  // many.png has 16 * 16 distinct colours, since x * 16 + y runs from 0 to 255, well over the
  // palette kind's 128. vga.png has exactly the size the player skips.
  s.png("sky.png", 8, 8, [](int x, int y) { return 0xFF000000u | uint32_t(x * 32 + y); });
  s.png("many.png", 16, 16, [](int x, int y) { return 0xFF000000u | uint32_t(x * 16 + y); });
  s.png("vga.png", 640, 480, [](int, int) { return 0xFF000000u; });
  // bm declares sky for the cases that need it. The first case leaves it out to get the
  // unknown-bitmap error.
  const std::string bm = R"("bitmaps": {"sky": "sky.png"}, )";
  struct Case {
    std::string source, message;
  };
  // Among the cases, the duration case starts at frame 5 for 5 frames and reaches frame 10, past
  // the last frame 9 of a 10-frame timeline. The move case falls at frame 5, inside the tween on
  // depth 1 from 0 to 10.
  const Case cases[] = {
      {R"({"timeline": [{"frame": 0, "place": {"depth": 1, "bitmap": "sky"}}]})",
       R"(scene1.json: timeline[0].place.bitmap: unknown bitmap "sky")"},
      {"{" + bm + R"("timeline": [{"frame": 0, "place": {"depth": 100, "bitmap": "sky"}}]})",
       "scene1.json: timeline[0].place.depth: 100 is out of range (0 to 99)"},
      {"{" + bm + R"("timeline": [{"frame": 0, "place": {"depth": 1, "bitmap": "sky", "rotaton": 5}}]})",
       "scene1.json: timeline[0].place.rotaton: unknown key (expected one of: add, alpha, bitmap, depth, name, "
       "pivot, rotation, scale, scaleX, scaleY, shape, sprite, tint, x, y)"},
      {"{" + bm + R"("timeline": [{"frame": 0, "place": {"depth": 1, "bitmap": "sky"}},
                                  {"frame": 3, "move": {"depth": 2, "x": 1}}]})",
       "scene1.json: timeline[1].move: nothing stands at depth 2 at frame 3"},
      {"{" + bm + R"("timeline": [{"frame": 0, "place": {"depth": 1, "bitmap": "sky"}},
                                  {"frame": 0, "tween": {"depth": 1, "duration": 10, "to": {"x": 5}}},
                                  {"frame": 5, "move": {"depth": 1, "y": 1}}]})",
       "scene1.json: timeline[2].move: depth 1 is tweening from frame 0 to 10 (timeline[1]) at frame 5"},
      {"{" + bm + R"("timeline": [{"frame": 0, "place": {"depth": 1, "bitmap": "sky"}},
                                  {"frame": 0, "tween": {"depth": 1, "duration": 4, "ease": "bounce", "to": {}}}]})",
       R"(scene1.json: timeline[1].tween.ease: unknown easing "bounce" (linear, in, out, inOut, inCubic, outCubic, inOutCubic, sine))"},
      {R"({"frames": 10, "bitmaps": {"sky": "sky.png"}, "timeline": [{"frame": 0, "place": {"depth": 1, "bitmap": "sky"}},
                                  {"frame": 5, "tween": {"depth": 1, "duration": 5, "to": {"x": 1}}}]})",
       "scene1.json: timeline[1].tween.duration: frame 10 lies beyond the timeline's 10 frames (frames)"},
      {"{" + bm + R"("timeline": [{"frame": 0, "place": {"depth": 1, "bitmap": "sky", "tint": "red"}}]})",
       R"(scene1.json: timeline[0].place.tint: expected "#rrggbb" or [r, g, b], found "red")"},
      {R"({"bitmaps": {"sky": {"file": "nope.png"}}})",
       R"(scene1.json: bitmaps.sky.file: cannot read "nope.png": No such file or directory)"},
      {R"({"bitmaps": {"sky": {"file": "many.png", "kind": "palette"}}})",
       R"(scene1.json: bitmaps.sky: "many.png" has more than 128 colours; the palette kind holds at most 128)"},
      {R"({"bitmaps": {"sky": "vga.png"}})",
       R"(scene1.json: bitmaps.sky: "vga.png" is exactly 640x480, a size the player skips; use another size)"},
      {R"({"bitmaps": {"sky": {"file": "sky.png", "kind": "gif"}}})",
       R"(scene1.json: bitmaps.sky.kind: unknown kind "gif" (auto, jpeg, jpeg-alpha, palette, rgb565, argb32))"},
      {"{" + bm + R"("shapes": {"r": {"bitmap": "sky", "rect": [0, 0, 10]}}})",
       "scene1.json: shapes.r.rect: expected a list of 4 numbers, found a list of 3"},
      {"{" + bm + R"("sprites": {"a": {"timeline": [{"frame": 0, "place": {"depth": 0, "sprite": "b"}}]},
                                 "b": {"timeline": [{"frame": 0, "place": {"depth": 0, "sprite": "a"}}]}}})",
       R"(scene1.json: sprites.a.timeline: sprite "a" contains itself (directly or through other sprites))"},
      {"{" + bm + R"j("sprites": {"clip": {"timeline": [{"frame": 1, "place": {"depth": 0, "bitmap": "sky"}}]}},
                    "timeline": [{"frame": 0, "place": {"depth": 0, "sprite": "clip", "name": "video(a.dv,128)"}}]})j",
       R"j(scene1.json: timeline[0].place.name: "video(a.dv,128)" makes sprite "clip" a video surface, but the sprite's frame 0 places no shape)j"},
      {"{" + bm + R"j("sprites": {"clip": {"timeline": [{"frame": 0, "place": {"depth": 0, "bitmap": "sky"}}]}},
                    "timeline": [{"frame": 0, "place": {"depth": 0, "sprite": "clip", "name": "scene(a.kyr,cam,x,128)"}}]})j",
       R"j(scene1.json: timeline[0].place.name: "scene(a.kyr,cam,x,128)": the start frame must be decimal digits)j"},
      {"{" + bm + R"("timeline": [{"frame": 0, "place": {"depth": 1, "bitmap": "sky"}, "remove": {"depth": 1}}]})",
       R"(scene1.json: timeline[0]: one event holds both "place" and "remove"; write two events)"},
      {"{\n  \"frames\": 3,\n  \"timeline\": [\n}", "scene1.json: parse error at line 4, column 1"},
  };
  char cwd[4096];
  // The working directory is saved so it can be restored after each case runs from /.
  ASSERT_TRUE(getcwd(cwd, sizeof cwd));
  for (const Case& k : cases) {
    s.write("scene1.json", k.source);
    dznc_output out;
    std::string err;
    // Relative names resolve against the source's folder, wherever the compiler runs.
    ASSERT_EQ(chdir("/"), 0);
    // s.dir is passed as the folder that relative names resolve against. Running from / shows that
    // the process's own directory plays no part.
    EXPECT_FALSE(dznc_compileText(k.source, "scene1.json", s.dir, out, err)) << k.message;
    // Only the message's prefix is compared, so text after it, such as a parse error's detail, is
    // allowed.
    EXPECT_EQ(err.substr(0, k.message.size()), k.message);
  }
  // The directory is restored for the rest of the test process, where other tests use relative
  // paths.
  ASSERT_EQ(chdir(cwd), 0);
  // The tool prints the message and exits with status 1.
  s.write("scene1.json", cases[0].source);
  std::string err;
  EXPECT_EQ(run("cd " + s.dir + " && " + DZNC_PATH + " scene1.json", &err), 1);
  // Standard error must hold exactly the message and a newline, with nothing else.
  EXPECT_EQ(err, cases[0].message + "\n");
  // scene1.dzn beside the source must not exist after the failed compile.
  EXPECT_NE(access(s.path("scene1.dzn").c_str(), F_OK), 0);
}
