// Bitmaps: every kind and lossless format decoded to R, G, B, A, padding dropped, blocks
// sized for the power-of-two stretch, the 640 x 480 skip, and every damaged encoding turned
// into a picture the renderer can still take.
#include <cstring>

#include "memory/malloc.h"
#include "player_fixture.h"

using namespace playertest;

namespace {

// A bitmap record in the heap over a heap copy of `data`, as a loaded document holds it.
imaget* record(int kind, const std::vector<uint8_t>& data, int id = 5) {
  imaget* b = static_cast<imaget*>(interfaces.mem->malloc(sizeof(imaget)));
  uint8_t* raw = static_cast<uint8_t*>(interfaces.mem->malloc(static_cast<int>(data.size()) + 1));
  if (!data.empty()) std::memcpy(raw, data.data(), data.size());
  b->id = id;
  b->flags = static_cast<uint32_t>(kind);
  b->width = b->height = 12345;  // not read in the file
  b->size = static_cast<int32_t>(data.size());
  b->raw = raw;
  return b;
}

// Kind 4/5 data whose inflated stream is exactly `inflated`.
std::vector<uint8_t> lossless(int format, int width, int height, const std::vector<uint8_t>& inflated,
                              int tableSize = 0) {
  return dznw_losslessRaw(format, width, height, tableSize, inflated);
}

std::vector<uint8_t> pixel(const imaget* b, int index) {
  const uint8_t* p = b->raw.get() + 4 * index;
  return {p[0], p[1], p[2], p[3]};
}

int roundUp16(int n) { return (n + 15) & ~15; }

}  // namespace

TEST_F(Player, ThirtyTwoBitPicturesTakeAlphaFromTheFirstByteWhateverTheKind) {
  std::vector<uint8_t> argb(64 * 32 * 4);
  for (int i = 0; i < 64 * 32; ++i) {
    argb[4 * i] = static_cast<uint8_t>(i);
    argb[4 * i + 1] = static_cast<uint8_t>(3 * i);
    argb[4 * i + 2] = static_cast<uint8_t>(5 * i);
    argb[4 * i + 3] = static_cast<uint8_t>(7 * i);
  }
  for (int kind : {4, 5}) {
    imaget* b = record(kind, lossless(5, 64, 32, argb));
    zintra_parseBitmap(b);
    EXPECT_EQ(b->width, 64);
    EXPECT_EQ(b->height, 32);
    EXPECT_EQ(b->flags, 0x100u);
    for (int i : {0, 1, 100, 2047})
      EXPECT_EQ(pixel(b, i), (std::vector<uint8_t>{uint8_t(3 * i), uint8_t(5 * i), uint8_t(7 * i), uint8_t(i)}));
  }
}

TEST_F(Player, ColourMappedPicturesUseTheTableOfTheirKind) {
  std::vector<uint8_t> indices(256);
  for (int i = 0; i < 256; ++i) indices[i] = static_cast<uint8_t>((i / 3) & 1);
  // Kind 4: entries of 3 bytes (red, green, blue), alpha 255.
  std::vector<uint8_t> rgbTable = {10, 20, 30, 40, 50, 60};
  std::vector<uint8_t> s4 = rgbTable;
  s4.insert(s4.end(), indices.begin(), indices.end());
  imaget* b4 = record(4, lossless(3, 16, 16, s4, 1));
  zintra_parseBitmap(b4);
  ASSERT_EQ(b4->flags, 0x100u);
  EXPECT_EQ(pixel(b4, 0), (std::vector<uint8_t>{10, 20, 30, 255}));
  EXPECT_EQ(pixel(b4, 3), (std::vector<uint8_t>{40, 50, 60, 255}));
  EXPECT_EQ(pixel(b4, 255), (std::vector<uint8_t>{40, 50, 60, 255}));  // 255 / 3 = 85, odd
  // Kind 5: entries of 4 bytes (alpha, red, green, blue).
  std::vector<uint8_t> s5 = {128, 1, 2, 3, 64, 4, 5, 6};
  s5.insert(s5.end(), indices.begin(), indices.end());
  imaget* b5 = record(5, lossless(3, 16, 16, s5, 1));
  zintra_parseBitmap(b5);
  ASSERT_EQ(b5->flags, 0x100u);
  EXPECT_EQ(pixel(b5, 0), (std::vector<uint8_t>{1, 2, 3, 128}));
  EXPECT_EQ(pixel(b5, 4), (std::vector<uint8_t>{4, 5, 6, 64}));
}

TEST_F(Player, IndicesPastTheTableReadZeroEntries) {
  std::vector<uint8_t> s = {9, 9, 9, 9};  // one entry of 4 bytes
  s.insert(s.end(), {0, 255, 200, 128});
  imaget* b = record(5, lossless(3, 4, 1, s, 0));
  zintra_parseBitmap(b);
  EXPECT_EQ(pixel(b, 0), (std::vector<uint8_t>{9, 9, 9, 9}));
  for (int i = 1; i < 4; ++i) EXPECT_EQ(pixel(b, i), (std::vector<uint8_t>{0, 0, 0, 0}));
}

TEST_F(Player, SixteenBitPixelsAreFiveSixFive) {
  struct {
    uint8_t s0, s1;
    std::vector<uint8_t> rgba;
  } cases[] = {
      {0xF8, 0x00, {248, 0, 0, 255}}, {0x07, 0xE0, {0, 252, 0, 255}}, {0x00, 0x1F, {0, 0, 248, 255}},
      {0xFF, 0xFF, {248, 252, 248, 255}}, {0x12, 0x34, {0x10, 0x44, 0xA0, 255}},
  };
  std::vector<uint8_t> s;
  for (auto& c : cases) s.insert(s.end(), {c.s0, c.s1});
  s.insert(s.end(), {0xAA, 0xAA});  // width 5: one padding pixel follows
  imaget* b = record(4, lossless(4, 5, 1, s));
  zintra_parseBitmap(b);
  ASSERT_EQ(b->flags, 0x100u);
  for (int i = 0; i < 5; ++i) EXPECT_EQ(pixel(b, i), cases[i].rgba) << i;
}

TEST_F(Player, RowPaddingIsDropped) {
  // Format 3, width 5: rows of 8 indices; format 4, width 3: rows of 4 pixels.
  std::vector<uint8_t> s3 = {0, 0, 0, 100, 100, 100};
  for (int y = 0; y < 2; ++y) s3.insert(s3.end(), {0, 1, 0, 1, 0, 1, 1, 1});
  imaget* b3 = record(4, lossless(3, 5, 2, s3, 1));
  zintra_parseBitmap(b3);
  ASSERT_EQ(b3->width, 5);
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 5; ++x) EXPECT_EQ(pixel(b3, 5 * y + x)[0], x % 2 ? 100 : 0) << x << "," << y;
  std::vector<uint8_t> s4;
  for (int y = 0; y < 2; ++y) s4.insert(s4.end(), {0xF8, 0x00, 0x07, 0xE0, 0x00, 0x1F, 0xFF, 0xFF});
  imaget* b4 = record(4, lossless(4, 3, 2, s4));
  zintra_parseBitmap(b4);
  ASSERT_EQ(b4->width, 3);
  EXPECT_EQ(pixel(b4, 3), (std::vector<uint8_t>{248, 0, 0, 255}));  // second row starts afresh
  EXPECT_EQ(pixel(b4, 5), (std::vector<uint8_t>{0, 0, 248, 255}));
}

TEST_F(Player, PixelBlocksLeaveRoomForThePowerOfTwoStretch) {
  struct {
    int format, width, height, blockW, blockH;
  } cases[] = {{5, 100, 60, 128, 64}, {5, 64, 32, 64, 32}, {3, 5, 3, 8, 4}, {4, 3, 1, 4, 1}, {5, 1024, 2, 1024, 2}};
  for (auto& c : cases) {
    SCOPED_TRACE(c.width);
    const int depth = c.format == 3 ? 1 : c.format == 4 ? 2 : 4;
    const int paddedW = c.format == 3 ? (c.width + 3) & ~3 : c.format == 4 ? (c.width + 1) & ~1 : c.width;
    std::vector<uint8_t> s(c.format == 3 ? 3 : 0, 7);
    s.resize(s.size() + static_cast<size_t>(depth) * paddedW * c.height, 1);
    imaget* b = record(4, lossless(c.format, c.width, c.height, s));
    const int before = mem_freeBytes();
    zintra_parseBitmap(b);
    EXPECT_EQ(b->flags, 0x100u);
    // The pixel block stays, the work block is given back.
    EXPECT_EQ(before - mem_freeBytes(), roundUp16(4 * c.blockW * (c.blockH + 1)) + MEM_GAP);  // gap: sanitizer builds
  }
}

TEST_F(Player, PicturesOf640By480AreSkipped) {
  LogRecorder log;
  std::vector<uint8_t> small(4 * 4, 0);
  imaget* skipped = record(5, dznw_losslessRaw(5, 640, 480, 0, small));
  zintra_parseBitmap(skipped);
  EXPECT_EQ(skipped->width, 1);
  EXPECT_EQ(skipped->height, 1);
  EXPECT_EQ(skipped->flags, 0x100u);
  EXPECT_EQ(static_cast<void*>(skipped->raw.get()), interfaces.mem->temparea);
  EXPECT_EQ(log.count("warning: skipping image!\n"), 1);
  EXPECT_EQ(log.count("\twidth: 1\n"), 1);

  std::vector<uint8_t> argb(640 * 479 * 4, 0x55);
  imaget* decoded = record(5, lossless(5, 640, 479, argb));
  zintra_parseBitmap(decoded);
  EXPECT_EQ(decoded->width, 640);
  EXPECT_EQ(decoded->height, 479);
  EXPECT_EQ(decoded->flags, 0x100u);
  EXPECT_EQ(pixel(decoded, 640 * 479 - 1), (std::vector<uint8_t>{0x55, 0x55, 0x55, 0x55}));
  EXPECT_EQ(log.count("warning: skipping image!\n"), 1);
}

TEST_F(Player, EveryBitmapLogsFourLines) {
  LogRecorder log;
  std::vector<uint8_t> argb(8 * 4 * 4, 1);
  zintra_parseBitmap(record(5, lossless(5, 8, 4, argb), 31));
  zintra_parseBitmap(record(9, {1, 2, 3}, 32));
  std::vector<std::string> expected = {"zintra loading parsing bitmap:\n", "\tID: 31\n", "\twidth: 8\n", "\theight: 4\n",
                                       "zintra loading parsing bitmap:\n", "\tID: 32\n", "\twidth: 1\n", "\theight: 1\n"};
  EXPECT_EQ(LogRecorder::lines(), expected);
}

TEST_F(Player, DamagedBitmapsBecomePicturesTheRendererCanTake) {
  std::vector<uint8_t> argb(4 * 4 * 4, 0x77);
  std::vector<uint8_t> good = lossless(5, 4, 4, argb);
  std::vector<uint8_t> corrupt = good;
  corrupt[5] ^= 0xFF;  // the zlib header no longer checks
  std::vector<uint8_t> bigTable = lossless(3, 4, 4, std::vector<uint8_t>(3 * 128 + 16, 1), 127);
  bigTable[5] = 128;
  std::vector<uint8_t> badTable = lossless(3, 4, 4, std::vector<uint8_t>(3 + 16, 1), 0);
  for (size_t i = 8; i < badTable.size(); ++i) badTable[i] = 0xFF;
  struct Case {
    const char* what;
    int kind;
    std::vector<uint8_t> data;
    int width, height;
    uint32_t flags;
  } cases[] = {
      {"table size byte 128", 4, bigTable, 1, 1, 0x104},
      {"colour table that does not inflate", 5, badTable, 1, 1, 0x105},
      {"width above 1024", 5, lossless(5, 1025, 1, std::vector<uint8_t>(4 * 1025, 1)), 1, 1, 0x105},
      {"height above 1024", 4, lossless(5, 1, 2000, std::vector<uint8_t>(4 * 2000, 1)), 1, 1, 0x104},
      {"zero width", 4, lossless(5, 0, 3, {}), 1, 1, 0x104},
      {"unknown format", 4, lossless(6, 4, 4, argb), 1, 1, 0x104},
      {"header cut short", 4, {5, 4, 0, 4}, 1, 1, 0x104},
      {"no data", 5, {}, 1, 1, 0x105},
      // The pixels do not inflate: the block of the picture's own size stays, all zero.
      {"pixels that do not inflate", 5, corrupt, 4, 4, 0x105},
      {"kind 0", 0, good, 1, 1, 0x100},
      {"kind 7", 7, good, 1, 1, 0x107},
      // A JPEG that does not decode is a decoding that ended early: the kind stays in flags.
      {"JPEG kind with no JPEG", 2, good, 1, 1, 0x102},
      {"JPEG-with-alpha kind with no JPEG", 3, good, 1, 1, 0x103},
  };
  testsupport::BoxRecorder boxes;  // a damaged bitmap must not stop the show with a box
  if (!malloc_heap()) malloc_initSystem(16777216);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    imaget* b = record(c.kind, c.data);
    zintra_parseBitmap(b);
    EXPECT_EQ(b->width, c.width);
    EXPECT_EQ(b->height, c.height);
    EXPECT_EQ(b->flags, c.flags);
    ASSERT_NE(b->raw.get(), nullptr);
    for (int i = 0; i < c.width * c.height; ++i) ASSERT_EQ(pixel(b, i), (std::vector<uint8_t>{0, 0, 0, 0}));
  }
  EXPECT_TRUE(boxes.all().empty()) << boxes.all().front().text;
}

// ---- JPEG kinds -----------------------------------------------------------------------------

namespace {

std::vector<uint8_t> jpegOf(int width, int height, uint8_t r, uint8_t g, uint8_t b) {
  std::vector<uint8_t> rgba(static_cast<size_t>(width) * height * 4);
  for (size_t i = 0; i < rgba.size(); i += 4) rgba[i] = r, rgba[i + 1] = g, rgba[i + 2] = b, rgba[i + 3] = 255;
  std::vector<uint8_t> out;
  std::string error;
  EXPECT_TRUE(dznw_encodeJPEG(rgba.data(), width, height, 95, out, &error)) << error;
  return out;
}

bool near(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b, int tolerance) {
  for (size_t i = 0; i < a.size(); ++i)
    if (std::abs(int(a[i]) - int(b[i])) > tolerance) return false;
  return true;
}

}  // namespace

TEST_F(Player, JpegBitmapsDecodeWithOrWithoutAnAlphaPlane) {
  if (!malloc_heap()) malloc_initSystem(16777216);
  imaget* plain = record(2, jpegOf(16, 8, 200, 100, 50));
  zintra_parseBitmap(plain);
  EXPECT_EQ(plain->flags, 0x100u);
  EXPECT_EQ(plain->width, 16);
  EXPECT_EQ(plain->height, 8);
  EXPECT_TRUE(near(pixel(plain, 0), {200, 100, 50, 255}, 4));

  std::vector<uint8_t> alpha(16 * 8);
  for (int i = 0; i < 16 * 8; ++i) alpha[i] = static_cast<uint8_t>(2 * i);
  imaget* withAlpha = record(3, dznw_encodeJpegAlpha(jpegOf(16, 8, 10, 200, 30), alpha.data(), 16, 8));
  const int before = mem_freeBytes();
  zintra_parseBitmap(withAlpha);
  EXPECT_EQ(withAlpha->flags, 0x100u);
  ASSERT_EQ(withAlpha->width, 16);
  for (int i : {0, 5, 127}) {
    std::vector<uint8_t> p = pixel(withAlpha, i);
    EXPECT_EQ(p[3], alpha[i]);
    EXPECT_TRUE(near({p[0], p[1], p[2]}, {10, 200, 30}, 4));
  }
  // The pixel block is what remains of the decoding: 16 x (8 + 1) x 4 bytes.
  EXPECT_EQ(before - mem_freeBytes(), roundUp16(16 * 9 * 4) + MEM_GAP);  // gap: sanitizer builds
}

TEST_F(Player, JpegAlphaPlaneThatDoesNotInflateKeepsTheJpegAlpha) {
  if (!malloc_heap()) malloc_initSystem(16777216);
  std::vector<uint8_t> alpha(8 * 8, 9);
  std::vector<uint8_t> data = dznw_encodeJpegAlpha(jpegOf(8, 8, 0, 0, 255), alpha.data(), 8, 8);
  uint32_t length;
  std::memcpy(&length, data.data(), 4);
  for (size_t i = 4 + length; i < data.size(); ++i) data[i] = 0xEE;
  imaget* b = record(3, data);
  zintra_parseBitmap(b);
  EXPECT_EQ(b->flags, 0x100u);
  EXPECT_EQ(pixel(b, 0)[3], 255);
  // A length past the data leaves no plane at all.
  std::vector<uint8_t> far = dznw_encodeJpegAlpha(jpegOf(8, 8, 0, 0, 255), alpha.data(), 8, 8);
  uint32_t huge = 0x7FFFFFF0;
  std::memcpy(far.data(), &huge, 4);
  imaget* c = record(3, far);
  zintra_parseBitmap(c);
  EXPECT_EQ(c->flags, 0x100u);
  EXPECT_EQ(pixel(c, 0)[3], 255);
}

// Broken JPEG data in front of an intact alpha plane: the decoding ends at the JPEG, the
// plane is not applied (it would make the stand-in pixel opaque black over the whole shape),
// the kind stays in flags and the picture draws nothing.
TEST_F(Player, DamagedJpegWithAnIntactAlphaPlaneStaysTransparent) {
  if (!malloc_heap()) malloc_initSystem(16777216);
  testsupport::BoxRecorder boxes;
  const std::vector<uint8_t> alpha(16 * 8, 255);
  std::vector<uint8_t> data = dznw_encodeJpegAlpha(jpegOf(16, 8, 10, 200, 30), alpha.data(), 16, 8);
  uint32_t length;
  std::memcpy(&length, data.data(), 4);
  size_t frameMarker = 0;  // the C0 of the frame header's FF C0
  while (frameMarker + 1 < length && !(data[4 + frameMarker] == 0xFF && data[5 + frameMarker] == 0xC0)) ++frameMarker;
  ++frameMarker;
  struct Case {
    const char* what;
    size_t at;  // byte of the JPEG stream (counted from its start) overwritten with 0
  } cases[] = {{"start marker", 0}, {"start marker's second byte", 1}, {"frame header marker", frameMarker}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<uint8_t> broken = data;
    ASSERT_LT(c.at, length);
    broken[4 + c.at] = 0;
    imaget* b = record(3, broken);
    zintra_parseBitmap(b);
    EXPECT_EQ(b->flags, 0x103u);
    EXPECT_EQ(b->width, 1);
    EXPECT_EQ(b->height, 1);
    EXPECT_EQ(pixel(b, 0), (std::vector<uint8_t>{0, 0, 0, 0}));
  }
}

TEST_F(Player, JpegOf640By480IsSkipped) {
  if (!malloc_heap()) malloc_initSystem(16777216);
  LogRecorder log;
  imaget* b = record(2, jpegOf(640, 480, 1, 2, 3));
  zintra_parseBitmap(b);
  EXPECT_EQ(b->width, 1);
  EXPECT_EQ(b->height, 1);
  EXPECT_EQ(b->flags, 0x100u);
  EXPECT_EQ(static_cast<void*>(b->raw.get()), interfaces.mem->temparea);
  EXPECT_EQ(log.count("warning: skipping image!\n"), 1);
}
