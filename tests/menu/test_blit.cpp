// The menu's software blitter against hand-worked pixels (clipping, steps of scaled images,
// the 6-bit opacity), and the menu's random numbers.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "menu/menu.h"

namespace {

const int W = MENU_WIDTH, H = MENU_HEIGHT;

// The panel bitmap filled with one B, G, R, A value, and a picture of the given pixels.
struct Blit {
  std::vector<uint8_t> panel;
  std::vector<uint8_t> pixels;
  imaget image{};
  Blit(int width, int height, uint32_t fill = 0) : panel(W * H * 4) {
    for (int i = 0; i < W * H; ++i) std::memcpy(&panel[i * 4], &fill, 4);
    menu_state.panel = panel.data();
    pixels.resize(width * height * 4);
    image.width = width;
    image.height = height;
  }
  ~Blit() { menu_state.panel = nullptr; }
  void set(int x, int y, uint8_t b, uint8_t g, uint8_t r, uint8_t a) {
    uint8_t* p = &pixels[(y * image.width + x) * 4];
    p[0] = b, p[1] = g, p[2] = r, p[3] = a;
  }
  // Pictures are handed to the blitter in a block of the arena, as loaded images are, followed
  // by bright opaque bytes: a blit that reads behind its picture paints them.
  void draw(float x, float y, float w, float h, float alpha) {
    static uint8_t* block = nullptr;
    static size_t blockSize = 0;
    const size_t need = pixels.size() + 4096;
    if (blockSize < need) {
      if (block) arena_free(block);
      arena_init();
      block = static_cast<uint8_t*>(arena_alloc(static_cast<int64_t>(need)));
      ASSERT_NE(block, nullptr);
      blockSize = need;
    }
    std::memset(block, 0xEE, blockSize);
    std::memcpy(block, pixels.data(), pixels.size());
    image.raw = block;
    kyr_RenderImage(x, y, w, h, alpha, &image);
  }
  const uint8_t* at(int x, int y) const { return &panel[(y * W + x) * 4]; }
  uint32_t word(int x, int y) const {
    uint32_t v;
    std::memcpy(&v, at(x, y), 4);
    return v;
  }
};

#define EXPECT_PIXEL(blit, x, y, b, g, r, a)                       \
  do {                                                             \
    const uint8_t* p_ = (blit).at(x, y);                           \
    EXPECT_EQ(p_[0], b) << "at " << (x) << "," << (y);             \
    EXPECT_EQ(p_[1], g) << "at " << (x) << "," << (y);             \
    EXPECT_EQ(p_[2], r) << "at " << (x) << "," << (y);             \
    EXPECT_EQ(p_[3], a) << "at " << (x) << "," << (y);             \
  } while (0)

// Column c of a 23-pixel row carries c in its blue byte, opaque.
TEST(Blit, LeftClipDrawsTheRightmostColumnsFromTheEdge) {
  Blit b(23, 1);
  for (int c = 0; c < 23; ++c) b.set(c, 0, static_cast<uint8_t>(64 + c), 0, 0, 255);
  b.draw(-10, 0, 23, 1, 1.0f);
  // Full opacity: F = (64 * (255 >> 2)) >> 6 = 63, so a byte becomes (P * 63) >> 6 over 0.
  for (int x = 0; x < 13; ++x) {
    int P = 64 + 10 + x;
    EXPECT_PIXEL(b, x, 0, (P * 63) >> 6, 0, 0, (255 * 63) >> 6);
  }
  EXPECT_EQ(b.word(13, 0), 0u);
  EXPECT_EQ(b.word(0, 1), 0u);
}

TEST(Blit, RightClipStopsAtTheLastColumn) {
  Blit b(23, 1, 0x01010101);
  for (int c = 0; c < 23; ++c) b.set(c, 0, 200, 200, 200, 255);
  b.draw(240, 5, 23, 1, -1.0f);
  // over = trunc(240 + 23 - 246) = 17: six columns, 240 to 245; row 6 starts right after.
  for (int x = 240; x < 246; ++x) EXPECT_PIXEL(b, x, 5, 196, 196, 196, 251);  // 196 + (1 >> 6)
  EXPECT_EQ(b.word(239, 5), 0x01010101u);
  EXPECT_EQ(b.word(0, 6), 0x01010101u);
}

// Opacity: below 0 counts as full, above 1 is held at full, between scales the 6-bit factor.
TEST(Blit, OpacityCases) {
  struct Case {
    float alpha;
    uint8_t srcAlpha;
    uint8_t want[4];  // over a target of B, G, R, A = 100, 100, 100, 100
  } const cases[] = {
      // F = 63: (200 * 63 >> 6) + (100 * 1 >> 6) = 196 + 1; alpha byte (255 * 63 >> 6) + 1
      {-0.5f, 255, {197, 197, 197, 252}},
      {1.5f, 255, {197, 197, 197, 252}},
      {1.0f, 255, {197, 197, 197, 252}},
      // A = trunc(0.5 * 64) = 32, F = 32 * 63 >> 6 = 31: 96 + (100 * 33 >> 6) = 96 + 51
      {0.5f, 255, {147, 147, 147, 174}},
      // A = trunc(0.3 * 64) = 19, F = 19 * 63 >> 6 = 18: 56 + (100 * 46 >> 6) = 56 + 71
      {0.3f, 255, {127, 127, 127, 142}},
      // The picture's own alpha: 128 >> 2 = 32, F = 32: 100 + 50; alpha byte 64 + 50
      {1.0f, 128, {150, 150, 150, 114}},
      // Nothing of the picture at opacity 0 or with alpha bytes below 4.
      {0.0f, 255, {100, 100, 100, 100}},
      {1.0f, 3, {100, 100, 100, 100}},
  };
  for (const Case& c : cases) {
    Blit b(1, 1, 0x64646464);
    b.set(0, 0, 200, 200, 200, c.srcAlpha);
    b.draw(7, 9, 1, 1, c.alpha);
    SCOPED_TRACE(testing::Message() << "alpha " << c.alpha << " source alpha " << int(c.srcAlpha));
    EXPECT_PIXEL(b, 7, 9, c.want[0], c.want[1], c.want[2], c.want[3]);
    EXPECT_EQ(b.word(8, 9), 0x64646464u);
    EXPECT_EQ(b.word(6, 9), 0x64646464u);
  }
}

TEST(Blit, SaturatesAt255) {
  Blit b(1, 1, 0xFFFFFFFF);
  b.set(0, 0, 255, 255, 255, 255);
  b.draw(0, 0, 1, 1, 1.0f);
  // (255 * 63 >> 6) + (255 * 1 >> 6) = 251 + 3 = 254: the sum never passes 255.
  EXPECT_PIXEL(b, 0, 0, 254, 254, 254, 254);
}

// Steps in 16.16: a 2 x 2 picture drawn 4 x 4 repeats each pixel twice (xstep 0x8000); a 4-wide
// picture drawn 2 wide takes columns 0 and 2 (xstep 0x20000).
TEST(Blit, ScaledStepsTakeTheNearestSample) {
  {
    Blit b(2, 2);
    b.set(0, 0, 10, 0, 0, 255);
    b.set(1, 0, 20, 0, 0, 255);
    b.set(0, 1, 30, 0, 0, 255);
    b.set(1, 1, 40, 0, 0, 255);
    b.draw(3, 4, 4, 4, 1.0f);
    const int want[4][4] = {{10, 10, 20, 20}, {10, 10, 20, 20}, {30, 30, 40, 40}, {30, 30, 40, 40}};
    for (int y = 0; y < 4; ++y)
      for (int x = 0; x < 4; ++x) EXPECT_EQ(b.at(3 + x, 4 + y)[0], (want[y][x] * 63) >> 6) << x << "," << y;
  }
  {
    Blit b(4, 1);
    for (int c = 0; c < 4; ++c) b.set(c, 0, static_cast<uint8_t>(100 + c * 10), 0, 0, 255);
    b.draw(0, 0, 2, 1, 1.0f);
    EXPECT_EQ(b.at(0, 0)[0], (100 * 63) >> 6);
    EXPECT_EQ(b.at(1, 0)[0], (120 * 63) >> 6);
    EXPECT_EQ(b.word(2, 0), 0u);
  }
}

// A blit starting 3 rows below the panel, of a 2-row picture drawn 8 high: r0 = 3, the source
// row position starts at 3 * 0x4000 (row 0) and the picture's upper row begins at row 4 - 3.
TEST(Blit, BottomClipStartsPartWayIntoThePicture) {
  Blit b(1, 2);
  b.set(0, 0, 64, 0, 0, 255);
  b.set(0, 1, 128, 0, 0, 255);
  b.draw(0, -3, 1, 8, 1.0f);
  const int want[5] = {64, 128, 128, 128, 128};
  for (int y = 0; y < 5; ++y) EXPECT_EQ(b.at(0, y)[0], (want[y] * 63) >> 6) << y;
  EXPECT_EQ(b.word(0, 5), 0u);
}

TEST(Blit, TopClipAndFractionalPlaces) {
  Blit b(1, 4);
  for (int r = 0; r < 4; ++r) b.set(0, r, static_cast<uint8_t>(64 * (r + 1) - 1), 0, 0, 255);
  // y = 262: over = trunc(262 + 4 - 264) = 2, two rows: 262 and 263. x = 5.75 lands on 5.
  b.draw(5.75f, 262, 1, 4, 1.0f);
  EXPECT_EQ(b.at(5, 262)[0], (63 * 63) >> 6);
  EXPECT_EQ(b.at(5, 263)[0], (127 * 63) >> 6);
  EXPECT_EQ(b.word(6, 262), 0u);
}

TEST(Blit, NothingDrawnOutsideThePanel) {
  struct Case {
    float x, y, w, h;
  } const cases[] = {
      {-23, 0, 23, 1},  // c0 = 23 = w
      {246.5f, 0, 1, 1},  // x > W
      {246, 0, 5, 1},     // over = w: nothing left
      {0, -4, 1, 4},      // r0 = h
      {0, 264.25f, 1, 1}, // y > H
      {0, 0, 0, 1},       // empty
      {0, 0, 0.5f, 1},    // narrower than a pixel
  };
  for (const Case& c : cases) {
    Blit b(23, 4);
    for (int y = 0; y < 4; ++y)
      for (int x = 0; x < 23; ++x) b.set(x, y, 255, 255, 255, 255);
    b.draw(c.x, c.y, c.w, c.h, 1.0f);
    std::vector<uint8_t> zero(W * H * 4, 0);
    EXPECT_EQ(b.panel, zero) << c.x << "," << c.y << " " << c.w << "x" << c.h;
  }
}

// A picture larger than the panel and hanging over its left side: only the columns the picture
// covers are drawn (its last column lands on x = 199), and nothing behind it is read.
TEST(Blit, OverhangOnBothSidesReadsOnlyThePicture) {
  Blit b(300, 1);
  for (int c = 0; c < 300; ++c) b.set(c, 0, static_cast<uint8_t>(c & 0xFF), 1, 2, 255);
  b.draw(-100, 0, 300, 1, 1.0f);
  EXPECT_EQ(b.at(0, 0)[0], (100 * 63) >> 6);
  EXPECT_EQ(b.at(199, 0)[0], (299 & 0xFF) * 63 >> 6);
  EXPECT_EQ(b.word(200, 0), 0u);
}

TEST(Blit, NoPanelOrNoPictureDrawsNothing) {
  Blit b(1, 1);
  kyr_RenderImage(0, 0, 1, 1, 1.0f, nullptr);
  imaget empty{};
  kyr_RenderImage(0, 0, 1, 1, 1.0f, &empty);
  menu_state.panel = nullptr;
  b.set(0, 0, 1, 1, 1, 255);
  b.draw(0, 0, 1, 1, 1.0f);  // no target: must not crash
  menu_state.panel = b.panel.data();
  EXPECT_EQ(b.word(0, 0), 0u);
}

// The C standard's sample generator: from seed 1 the sequence every C text quotes, and from the
// menu's start (seed 0) the values worked out from its formula.
TEST(MenuRand, SampleGeneratorSequences) {
  menu_srand(1);
  const int fromOne[] = {16838, 5758, 10113, 17515, 31051};
  for (int v : fromOne) EXPECT_EQ(menu_rand(), v);
  menu_srand(0);
  // seed 12345 -> 0; 12345 * 1103515245 + 12345 = 0xD3DC167E (mod 2^32) -> 0x53DC = 21468; ...
  const int fromZero[] = {0, 21468, 9988, 22117, 3498};
  for (int v : fromZero) EXPECT_EQ(menu_rand(), v);
}

}  // namespace
