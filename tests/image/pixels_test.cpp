// Loading by extension, pixel operations, power-of-two sides and the stretch.
#include <cstring>
#include <random>
#include <regex>

#include "core/interfaces.h"
#include "fixtures.h"
#include "image/image.h"
#include "image/resample.h"
#include "memory/memsys.h"
#include "platform/arena.h"

namespace {

using PixelTest = ImageTest;

// An image over a fresh heap block of `blockBytes` holding `pixels` (4 bytes each).
imaget makeImage(int w, int h, const std::vector<uint8_t>& pixels, int blockBytes) {
  imaget image{};
  uint8_t* block = static_cast<uint8_t*>(interfaces.mem->malloc(blockBytes));
  // Zeroing the whole block first leaves every byte past the given pixels at zero, such as the
  // extra row the stretch reads. blockBytes must be at least pixels.size() for the copy to stay
  // inside the block.
  std::memset(block, 0, static_cast<size_t>(blockBytes));
  std::memcpy(block, pixels.data(), pixels.size());
  image.raw = block;
  image.width = w;
  image.height = h;
  return image;
}

// Copies exactly width x height x 4 bytes from raw, so comparisons see only the image's pixels and
// never the rest of its block.
std::vector<uint8_t> bytesOf(const imaget& image) {
  const uint8_t* p = image.raw;
  return std::vector<uint8_t>(p, p + static_cast<size_t>(image.width) * image.height * 4);
}

TEST_F(PixelTest, LoaderIsChosenByTheLetterAfterTheFirstDot) {
  const auto jpeg = encodeJPEG(20, 10, 3, testPicture(20, 10, 3));
  const auto tga = makeTGA(30, 5, 32, std::vector<uint8_t>(30 * 5 * 4, 3));
  struct caset {
    const char* name;
    const std::vector<uint8_t>* bytes;
    int width, height;  // 0: nothing loaded
  };
  // From these cases, jpg/jpeg and tga are matched in any letter case. A bmp or a name without a
  // dot loads nothing, but IMAGE_LOADED is still set and the IMAGE_BGRA flag set beforehand
  // survives. A real load leaves flags equal to IMAGE_LOADED alone, dropping IMAGE_BGRA.
  const caset cases[] = {
      {"pic.JPG", &jpeg, 20, 10}, {"pic.jpeg", &jpeg, 20, 10}, {"pic.Tga", &tga, 30, 5},
      {"pic.tga", &tga, 30, 5},   {"pic.bmp", &tga, 0, 0},     {"noextension", &tga, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    writeDataFile(c.name, *c.bytes);
    imaget image{};
    image.flags = IMAGE_BGRA;
    image_loadImage(c.name, &image);
    EXPECT_TRUE(image.flags & IMAGE_LOADED);
    if (c.width) {
      EXPECT_EQ(image.width, c.width);
      EXPECT_EQ(image.height, c.height);
      EXPECT_EQ(image.flags, static_cast<uint32_t>(IMAGE_LOADED));
    } else {
      EXPECT_EQ(image.width, 0);
      EXPECT_FALSE(image.raw);
      EXPECT_EQ(image.flags, static_cast<uint32_t>(IMAGE_LOADED | IMAGE_BGRA));
    }
  }
  // An unknown extension is silent: no error box for any case.
  EXPECT_TRUE(boxes.empty());
  // Reached through the module table as well.
  ASSERT_EQ(interfaces.image, image_getInterface());
  EXPECT_EQ(interfaces.image->loadImage, &image_loadImage);
  EXPECT_EQ(interfaces.image->adjustTo2n, &image_adjustTo2n);
}

TEST_F(PixelTest, Check2n) {
  // check2n gives the next power of two above n, 0 when n already is one (1, 2, 128, 1024), 1 for
  // 0, and -1 for anything above 1024. For example, 100 gives 128 and 1025 gives -1.
  const std::pair<int, int> cases[] = {{0, 1},   {1, 0},     {2, 0},     {3, 4},    {100, 128}, {128, 0},
                                       {129, 256}, {600, 1024}, {1023, 1024}, {1024, 0}, {1025, -1}, {40000, -1}};
  for (auto c : cases) EXPECT_EQ(check2n(c.first), c.second) << c.first;
}

TEST_F(PixelTest, WholeImageOperations) {
  const std::vector<uint8_t> px = {10, 20, 30, 40, 0, 128, 255, 1, 7, 8, 9, 10};
  imaget image = makeImage(3, 1, px, 64);
  // Swapping exchanges bytes 0 and 2 of each pixel: 10, 20, 30 becomes 30, 20, 10, and alpha 40
  // stays.
  image_swapColors(&image);
  EXPECT_EQ(bytesOf(image), (std::vector<uint8_t>{30, 20, 10, 40, 255, 128, 0, 1, 9, 8, 7, 10}));
  // Inversion writes 255 - x into the first three bytes only: 30 becomes 225, 128 becomes 127, and
  // alpha is kept.
  image_invertColors(&image);
  EXPECT_EQ(bytesOf(image), (std::vector<uint8_t>{225, 235, 245, 40, 0, 127, 255, 1, 246, 247, 248, 10}));
  // addAlpha overwrites byte 3 of every pixel with the given value and leaves colour alone.
  image_addAlpha(&image, 77);
  EXPECT_EQ(bytesOf(image), (std::vector<uint8_t>{225, 235, 245, 77, 0, 127, 255, 77, 246, 247, 248, 77}));
  // Only width x height pixels are touched: the block's fourth pixel stays.
  EXPECT_EQ(image.raw.get()[12 + 3], 0);
}

TEST_F(PixelTest, Image2AlphaTakesTheFirstByteOfEachSourcePixel) {
  // Source: 2 x 2 pixels, first bytes 11, 22, 33, 44; the other bytes must not be used.
  const std::vector<uint8_t> src = {11, 1, 2, 3, 22, 4, 5, 6, 33, 7, 8, 9, 44, 10, 12, 13};
  imaget source = makeImage(2, 2, src, 64);
  // Destination: 3 x 2 = 6 pixels; the two past the source's last pixel keep their alpha.
  std::vector<uint8_t> dst(24);
  for (int i = 0; i < 6; ++i) {
    dst[i * 4 + 0] = static_cast<uint8_t>(100 + i);
    dst[i * 4 + 1] = 50;
    dst[i * 4 + 2] = 60;
    dst[i * 4 + 3] = static_cast<uint8_t>(200 + i);
  }
  imaget image = makeImage(3, 2, dst, 96);
  image_image2Alpha(&image, &source);
  const uint8_t* p = image.raw;
  // Pixels 0 to 3 take the source's first bytes. Pixels 4 and 5 have no source pixel and keep 200
  // + i, that is 204 and 205.
  const int alpha[] = {11, 22, 33, 44, 204, 205};
  for (int i = 0; i < 6; ++i) {
    EXPECT_EQ(p[i * 4 + 3], alpha[i]) << "pixel " << i;
    EXPECT_EQ(p[i * 4 + 0], 100 + i);
    EXPECT_EQ(p[i * 4 + 1], 50);
    EXPECT_EQ(p[i * 4 + 2], 60);
  }
}

TEST_F(PixelTest, StretchOfTwoPixelsToFour) {
  // 2 x 1 pixels and a zero extra row behind them in the block.
  imaget image = makeImage(2, 1, {200, 100, 0, 255, 100, 50, 255, 255}, 64);
  // A height of 0 is passed together with a new width of 4. The asserts below show the height
  // comes out as 1, the source height.
  image_resample(&image, 4, 0);
  ASSERT_EQ(image.width, 4);
  ASSERT_EQ(image.height, 1);
  EXPECT_EQ(bytesOf(image), (std::vector<uint8_t>{199, 99, 0, 254, 149, 74, 127, 254, 99, 49, 254, 254, 49, 24, 127, 127}));
  // No error box is raised by a plain resample.
  EXPECT_TRUE(boxes.empty());
}

TEST_F(PixelTest, PackedStretchGivesTheReferenceBytes) {
  std::mt19937 rng(42);
  struct caset {
    int w, h, nw, nh;
  };
  std::vector<caset> cases = {{1, 1, 1, 1},     {1, 1, 7, 3},    {2, 1, 4, 1},     {3, 3, 1, 1},
                              {600, 400, 1024, 512}, {7, 5, 3, 2}, {1024, 2, 5, 1024}, {255, 1, 256, 1}};
  for (int i = 0; i < 300; ++i) {
    // Every tenth random case draws sides up to 700 and targets up to 740; the others stay under
    // 90 and 130, keeping the run short.
    const int big = i % 10 == 0 ? 700 : 90;
    cases.push_back({1 + static_cast<int>(rng() % big), 1 + static_cast<int>(rng() % big),
                     1 + static_cast<int>(rng() % (big + 40)), 1 + static_cast<int>(rng() % (big + 40))});
  }
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.w << "x" << c.h << " -> " << c.nw << "x" << c.nh);
    // One extra row plus one extra pixel of random bytes sits behind the picture, so both
    // stretches may read that far and see the same padding.
    std::vector<uint8_t> src(static_cast<size_t>((c.h + 1) * c.w + 1) * 4);
    for (auto& b : src) b = static_cast<uint8_t>(rng());
    // got starts as 0xCD everywhere, so any output byte the packed stretch leaves unwritten
    // differs from want.
    std::vector<uint8_t> want(static_cast<size_t>(c.nw) * c.nh * 4), got(want.size(), 0xCD);
    image_stretchScalar(src.data(), c.w, c.h, want.data(), c.nw, c.nh);
    image_stretchPacked(src.data(), c.w, c.h, got.data(), c.nw, c.nh);
    ASSERT_EQ(want, got);
  }
}

TEST_F(PixelTest, ResampleInPlaceMatchesTheReference) {
  // Through the library call: source staged with its extra row (zero here), result over raw.
  std::mt19937 rng(7);
  for (int round = 0; round < 40; ++round) {
    const int w = 1 + static_cast<int>(rng() % 120), h = 1 + static_cast<int>(rng() % 120);
    const int nw = 1 + static_cast<int>(rng() % 200), nh = 1 + static_cast<int>(rng() % 200);
    std::vector<uint8_t> px(static_cast<size_t>(w) * h * 4);
    for (auto& b : px) b = static_cast<uint8_t>(rng());
    // The block must hold both the source with its extra row and the result. For example, w=10,
    // h=5, nw=20, nh=20 gives max(60, 400) x 4 = 1600 bytes.
    const int block = std::max((h + 1) * w, nw * nh) * 4;
    // Each round is bracketed by setFreePoint and freeMemFromPoint, so the round's block is
    // dropped before the next round starts.
    interfaces.mem->setFreePoint();
    imaget image = makeImage(w, h, px, block);
    // The reference source has a zero extra row, matching the zeroed block behind px. The in-place
    // call must therefore give the same bytes as a stretch over zero padding.
    std::vector<uint8_t> src(static_cast<size_t>((h + 1) * w + 1) * 4, 0);
    std::memcpy(src.data(), px.data(), px.size());
    std::vector<uint8_t> want(static_cast<size_t>(nw) * nh * 4);
    image_stretchScalar(src.data(), w, h, want.data(), nw, nh);
    image_resample(&image, nw, nh);
    ASSERT_EQ(image.width, nw);
    ASSERT_EQ(image.height, nh);
    ASSERT_EQ(bytesOf(image), want) << w << "x" << h << " -> " << nw << "x" << nh;
    interfaces.mem->freeMemFromPoint();
  }
}

TEST_F(PixelTest, AdjustTo2nStretchesOnlyWhenNeededAndLogsTheSizes) {
  // 256 x 256: unchanged, nothing logged.
  imaget square = makeImage(256, 256, std::vector<uint8_t>(256 * 256 * 4, 9), 256 * 256 * 4);
  image_adjustTo2n(&square);
  EXPECT_EQ(square.width, 256);
  EXPECT_EQ(square.height, 256);
  EXPECT_TRUE(logLines.empty());

  // 256 x 200: stretched to 256 x 256, logged with 0 for the unchanged side.
  std::vector<uint8_t> px(256 * 200 * 4);
  std::mt19937 rng(3);
  for (auto& b : px) b = static_cast<uint8_t>(rng());
  // The block has 257 rows of 256 pixels: room for the 256 x 256 result, and the rows past 200 are
  // zero.
  imaget image = makeImage(256, 200, px, 256 * 257 * 4);
  image_adjustTo2n(&image);
  // The target width logs as 0 because check2n(256) is 0, meaning that side is unchanged. The
  // height logs as check2n(200) = 256.
  EXPECT_EQ(logLines, (std::vector<std::string>{"warning! resizing picture! ", "from 256x200 to 0x256\n"}));
  ASSERT_EQ(image.width, 256);
  ASSERT_EQ(image.height, 256);
  std::vector<uint8_t> src(static_cast<size_t>(201 * 256 + 1) * 4, 0);
  std::memcpy(src.data(), px.data(), px.size());
  std::vector<uint8_t> want(256 * 256 * 4);
  image_stretchScalar(src.data(), 256, 200, want.data(), 256, 256);
  EXPECT_EQ(bytesOf(image), want);
  EXPECT_TRUE(boxes.empty());
}

TEST_F(PixelTest, AdjustTo2nRefusesSidesAbove1024) {
  struct caset {
    int w, h;
    const char* expr;
  };
  const caset cases[] = {{1025, 16, "(int)(newWidth = check2n(image->width))!=-1"},
                         {16, 2000, "(int)(newHeight = check2n(image->height))!=-1"}};
  for (const auto& c : cases) {
    boxes.clear();
    logLines.clear();
    imaget image = makeImage(1, 1, {1, 2, 3, 4}, 16);
    image.width = c.w;
    image.height = c.h;
    // A side above 1024 makes check2n return -1. The guard then shows one error box, leaves the
    // sides as they were and logs nothing.
    image_adjustTo2n(&image);
    EXPECT_EQ(image.width, c.w);
    EXPECT_EQ(image.height, c.h);
    EXPECT_TRUE(logLines.empty());
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].caption, "unexpected error!");
    // Escaping the regex metacharacters lets the guarded expression match literally. The suffix
    // then requires " (file image(N)) returned 0x0" and a newline, with any line number N.
    const std::regex form(std::regex_replace(std::string(c.expr), std::regex(R"([()*+!=>-])"), R"(\$&)") +
                          R"( \(file image\(\d+\)\) returned 0x0\n)");
    EXPECT_TRUE(std::regex_match(boxes[0].text, form)) << boxes[0].text;
  }
}

}  // namespace
