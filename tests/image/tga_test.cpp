// TGA loading: byte order, alpha, sizes, and files that are damaged or hostile.
#include <cstring>

#include "core/interfaces.h"
#include "fixtures.h"
#include "image/image.h"
#include "image/resample.h"
#include "memory/memsys.h"
#include "platform/arena.h"

namespace {

using TgaTest = ImageTest;

TEST_F(TgaTest, PixelsBecomeRGBAInFileRowOrder) {
  struct caset {
    int bits;
    int bytesPerPixel;
  };
  for (const auto& c : {caset{24, 3}, caset{32, 4}, caset{8, 4}}) {
    SCOPED_TRACE(c.bits);
    const int w = 5, h = 3;
    std::vector<uint8_t> px(w * h * c.bytesPerPixel);
    for (size_t i = 0; i < px.size(); ++i) px[i] = static_cast<uint8_t>(i * 7 + 1);
    writeDataFile("pic.tga", makeTGA(w, h, c.bits, px));
    imaget image{};
    image.flags = IMAGE_BGRA;
    image_loadTGA("pic.tga", &image);
    ASSERT_EQ(image.width, w);
    ASSERT_EQ(image.height, h);
    EXPECT_EQ(image.flags, 0u);
    const uint8_t* p = image.raw;
    for (int k = 0; k < w * h; ++k) {
      const uint8_t* s = px.data() + k * c.bytesPerPixel;
      EXPECT_EQ(p[k * 4 + 0], s[2]) << "R of pixel " << k;
      EXPECT_EQ(p[k * 4 + 1], s[1]) << "G of pixel " << k;
      EXPECT_EQ(p[k * 4 + 2], s[0]) << "B of pixel " << k;
      EXPECT_EQ(p[k * 4 + 3], c.bytesPerPixel == 3 ? 255 : s[3]) << "A of pixel " << k;
    }
    // Block of W2 x H2 x 4 bytes: the next heap block follows right behind it.
    uint8_t* next = static_cast<uint8_t*>(interfaces.mem->malloc(16));
    EXPECT_EQ(next - image.raw.get(), 8 * 4 * 4 + MEM_GAP);  // and the gap of sanitizer builds
  }
  EXPECT_TRUE(boxes.empty());
}

TEST_F(TgaTest, DamagedOrHostileFilesAreRefusedNamingTheFile) {
  const std::vector<uint8_t> px3(4 * 4 * 3, 9), px4(4 * 4 * 4, 9);
  struct caset {
    const char* what;
    std::vector<uint8_t> bytes;
    const char* message;
  };
  std::vector<uint8_t> shortHeader = makeTGA(4, 4, 24, {});
  shortHeader.resize(17);
  const caset cases[] = {
      {"header cut", shortHeader, "is too short for its header"},
      {"a few bytes", {1, 2, 3}, "is too short for its header"},
      {"24-bit pixels one byte short", makeTGA(4, 4, 24, std::vector<uint8_t>(px3.begin(), px3.end() - 1)),
       "is too short for its 4x4 pixels"},
      {"32-bit pixels one byte short", makeTGA(4, 4, 32, std::vector<uint8_t>(px4.begin(), px4.end() - 1)),
       "is too short for its 4x4 pixels"},
      {"header only", makeTGA(4, 4, 32, {}), "is too short for its 4x4 pixels"},
      {"zero width", makeTGA(0, 4, 32, px4), "sides must be 1 to 1024"},
      {"negative height", makeTGA(4, -4, 32, px4), "sides must be 1 to 1024"},
      {"width above 1024", makeTGA(1025, 1, 32, std::vector<uint8_t>(1025 * 4)), "sides must be 1 to 1024"},
      {"height far too large", makeTGA(2, 30000, 24, px3), "sides must be 1 to 1024"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    boxes.clear();
    writeDataFile("bad.tga", c.bytes);
    imaget image{};
    image_loadTGA("bad.tga", &image);
    EXPECT_EQ(image.width, 1);
    EXPECT_EQ(image.height, 1);
    ASSERT_TRUE(arena_contains(image.raw, 4));
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].caption, "unexpected error!");
    EXPECT_NE(boxes[0].text.find("TGA file bad.tga"), std::string::npos) << boxes[0].text;
    EXPECT_NE(boxes[0].text.find(c.message), std::string::npos) << boxes[0].text;
  }

  // A file that is exactly long enough loads.
  boxes.clear();
  writeDataFile("exact.tga", makeTGA(4, 4, 24, px3));
  imaget image{};
  image_loadTGA("exact.tga", &image);
  EXPECT_EQ(image.width, 4);
  EXPECT_TRUE(boxes.empty());

  // An empty or missing file: the read's guard reports it.
  for (const char* name : {"empty.tga", "absent.tga"}) {
    boxes.clear();
    if (std::string(name) == "empty.tga") writeDataFile(name, {});
    imaget none{};
    image_loadTGA(name, &none);
    EXPECT_EQ(none.width, 1);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text.rfind("interfaces.file->loadFileToTemp(tgafile) (file tga(", 0), 0u) << boxes[0].text;
  }
}

// A picture whose height is already a power of two has no room behind it in its block: the
// stretch reads its extra row as zeros, not the bytes of the next block.
TEST_F(TgaTest, StretchOfAPowerOfTwoHeightReadsNoFurtherThanTheBlock) {
  const int w = 100, h = 2;
  std::vector<uint8_t> px(w * h * 3);
  for (size_t i = 0; i < px.size(); ++i) px[i] = static_cast<uint8_t>(40 + i % 200);
  writeDataFile("wide.tga", makeTGA(w, h, 24, px));
  imaget image{};
  image_loadTGA("wide.tga", &image);
  ASSERT_EQ(image.width, w);
  // The next block lies right behind the 128 x 2 block; fill it with bright bytes.
  uint8_t* next = static_cast<uint8_t*>(interfaces.mem->malloc(4096));
  ASSERT_EQ(next - image.raw.get(), 128 * 2 * 4 + MEM_GAP);  // and the gap of sanitizer builds
  std::memset(next, 0xFF, 4096);

  // Expected: the reference stretch over the picture with a zero extra row.
  std::vector<uint8_t> source(static_cast<size_t>((h + 1) * w + 1) * 4, 0);
  std::memcpy(source.data(), image.raw.get(), static_cast<size_t>(w) * h * 4);
  std::vector<uint8_t> expected(128 * 2 * 4);
  image_stretchScalar(source.data(), w, h, expected.data(), 128, 2);

  // The same block placed right before an inaccessible page: reading past it would crash.
  fencedt fenced(std::vector<uint8_t>(image.raw.get(), image.raw.get() + 128 * 2 * 4));
  imaget copy = image;
  copy.raw = fenced.data;

  image_adjustTo2n(&image);
  ASSERT_EQ(image.width, 128);
  ASSERT_EQ(image.height, 2);
  EXPECT_EQ(std::memcmp(image.raw.get(), expected.data(), expected.size()), 0);
  for (int i = 0; i < 4096; ++i) ASSERT_EQ(next[i], 0xFF) << "the next block was written at " << i;

  image_adjustTo2n(&copy);
  ASSERT_EQ(copy.width, 128);
  EXPECT_EQ(std::memcmp(copy.raw.get(), expected.data(), expected.size()), 0);
}

}  // namespace
