// JPEG decoding: the memory layer, header handling, block sizes, row order, failures.
#include <algorithm>
#include <csetjmp>
#include <cstring>
#include <fstream>
#include <random>
#include <sstream>

#include <jpeglib.h>
#include <jerror.h>

#include "core/interfaces.h"
#include "fixtures.h"
#include "image/image.h"
#include "memory/malloc.h"
#include "memory/memsys.h"
#include "platform/arena.h"
#include "platform/platform.h"

extern "C" {
struct backing_store_struct;
size_t jpeg_mem_available(j_common_ptr, size_t, size_t, size_t);
void jpeg_open_backing_store(j_common_ptr, backing_store_struct*, long);
long jpeg_mem_init(j_common_ptr);
}

namespace {

using JpegTest = ImageTest;

// Decoded record against the reference decode: same size, samples copied in order, alpha
// 255, and for grey pictures Y repeated in the three colour bytes. Rows top first unless
// `bottomUp`.
void expectMatchesReference(const imaget& image, const decodedt& ref, bool bottomUp) {
  ASSERT_EQ(image.width, ref.width);
  ASSERT_EQ(image.height, ref.height);
  const uint8_t* px = image.raw;
  for (int y = 0; y < ref.height; ++y) {
    const int row = bottomUp ? ref.height - 1 - y : y;
    for (int x = 0; x < ref.width; ++x) {
      const uint8_t* p = px + (static_cast<size_t>(row) * ref.width + x) * 4;
      const uint8_t* s = ref.samples.data() + (static_cast<size_t>(y) * ref.width + x) * ref.components;
      for (int c = 0; c < 3; ++c)
        ASSERT_EQ(p[c], ref.components == 1 ? s[0] : s[c]) << "pixel " << x << "," << y << " byte " << c;
      ASSERT_EQ(p[3], 255) << "pixel " << x << "," << y;
    }
  }
}

TEST_F(JpegTest, DecoderMemoryComesFromTheMallocEmulation) {
  const auto jpeg = encodeJPEG(48, 32, 3, testPicture(48, 32, 3));
  fencedt data(jpeg);
  imaget image = jpegRecord(data);
  image_parseJPEG(&image);
  EXPECT_EQ(image.width, 48);
  int mallocs = 0;
  for (const auto& l : logLines) mallocs += l.rfind("malloc ", 0) == 0;
  EXPECT_GT(mallocs, 3) << "the decoder's working memory should come from malloc_malloc";
  EXPECT_TRUE(boxes.empty());

  // With the emulation's heap refusing, the library runs out of memory: the decode stops
  // and leaves a valid 1 x 1 image.
  plat_heapSetLimit(malloc_heap(), 2000);
  fencedt again(jpeg);
  imaget starved = jpegRecord(again);
  image_parseJPEG(&starved);
  plat_heapSetLimit(malloc_heap(), 0);
  EXPECT_EQ(starved.width, 1);
  EXPECT_EQ(starved.height, 1);
  EXPECT_TRUE(arena_contains(starved.raw, 4));
  EXPECT_TRUE(logContains("warning: JPEG data could not be decoded: Insufficient memory"));
}

TEST_F(JpegTest, MemoryLayerAnswers) {
  EXPECT_EQ(jpeg_mem_available(nullptr, 10, 123456789, 5), 123456789u);
  EXPECT_EQ(jpeg_mem_init(nullptr), 0);

  // Asking for backing store raises the library's own error.
  struct failt {
    jpeg_error_mgr mgr;
    jmp_buf jump;
    char text[JMSG_LENGTH_MAX];
  };
  static failt fail;
  jpeg_decompress_struct c;
  c.err = jpeg_std_error(&fail.mgr);
  fail.mgr.error_exit = [](j_common_ptr ci) {
    (*ci->err->format_message)(ci, fail.text);
    longjmp(fail.jump, 1);
  };
  jpeg_create_decompress(&c);
  fail.text[0] = 0;
  if (!setjmp(fail.jump)) jpeg_open_backing_store(reinterpret_cast<j_common_ptr>(&c), nullptr, 1000);
  jpeg_destroy_decompress(&c);
  EXPECT_STREQ(fail.text, "Backing store not supported");
}

TEST_F(JpegTest, LibraryDefaultMemoryLayerIsNotLinked) {
  std::ifstream map(TEST_IMAGE_LINK_MAP);
  ASSERT_TRUE(map.good()) << TEST_IMAGE_LINK_MAP;
  std::stringstream text;
  text << map.rdbuf();
  const std::string s = text.str();
  EXPECT_NE(s.find("libjpeg.a(jmemmgr."), std::string::npos) << "libjpeg's memory manager should be linked";
  EXPECT_EQ(s.find("jmemnobs"), std::string::npos) << "libjpeg's own memory layer was linked";
}

TEST_F(JpegTest, ColourAndGreyDecodeLikePlainLibjpeg) {
  struct caset {
    int width, height, components;
    bool progressive;
  };
  const caset cases[] = {{37, 23, 3, false}, {16, 16, 1, false}, {33, 9, 1, true}, {64, 48, 3, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << " components " << c.components);
    const auto jpeg = encodeJPEG(c.width, c.height, c.components, testPicture(c.width, c.height, c.components),
                                 JPEG_PLAIN, 85, c.progressive);
    fencedt data(jpeg);
    imaget image = jpegRecord(data);
    image.flags = IMAGE_BGRA | IMAGE_LOADED;
    image_parseJPEG(&image);
    EXPECT_EQ(image.flags, 0u);
    expectMatchesReference(image, referenceDecode(jpeg), false);
  }
  EXPECT_TRUE(boxes.empty());
}

TEST_F(JpegTest, BlockHasRoomForTheStretchAndAZeroRowAndRowsAreBottomUp) {
  const auto jpeg = encodeJPEG(100, 60, 3, testPicture(100, 60, 3, 7));
  writeDataFile("block.jpg", jpeg);
  const int blockBytes = 128 * 65 * 4;
  // Dirty the heap where the block will go: the row behind the picture must still be zero.
  interfaces.mem->setFreePoint();
  std::memset(interfaces.mem->malloc(blockBytes + 4096), 0xAB, blockBytes + 4096);
  interfaces.mem->freeMemFromPoint();

  imaget image{};
  image_loadJPEG("block.jpg", &image);
  ASSERT_EQ(image.width, 100);
  ASSERT_EQ(image.height, 60);
  EXPECT_EQ(image.size, static_cast<int>(jpeg.size()));
  // The next block starts right behind a W2 x (H2 + 1) x 4 block (the row buffer was given back).
  uint8_t* next = static_cast<uint8_t*>(interfaces.mem->malloc(16));
  EXPECT_EQ(next - image.raw.get(), blockBytes + MEM_GAP);  // and the gap of sanitizer builds
  const uint8_t* extra = image.raw.get() + 100 * 60 * 4;
  for (int i = 0; i < 100 * 4; ++i) ASSERT_EQ(extra[i], 0) << "extra row byte " << i;
  expectMatchesReference(image, referenceDecode(jpeg), true);
  EXPECT_TRUE(boxes.empty());
}

TEST_F(JpegTest, OddHeightsTurnUpsideDownAroundTheMiddleRow) {
  for (int h : {1, 2, 3, 7}) {
    const auto jpeg = encodeJPEG(10, h, 3, testPicture(10, h, 3, h));
    writeDataFile("rows.jpg", jpeg);
    imaget image{};
    image_loadJPEG("rows.jpg", &image);
    expectMatchesReference(image, referenceDecode(jpeg), true);
  }
}

TEST_F(JpegTest, TableOnlyStreamsInFrontAreSteppedOver) {
  const auto picture = testPicture(40, 24, 3, 3);
  const auto plain = encodeJPEG(40, 24, 3, picture);
  const decodedt ref = referenceDecode(plain);

  // FF D9 FF D8 in front of a whole stream: read as an empty table-only stream.
  std::vector<uint8_t> swapped(plain.size() + 4);
  const uint8_t marker[4] = {0xFF, 0xD9, 0xFF, 0xD8};
  std::copy(marker, marker + 4, swapped.begin());
  std::copy(plain.begin(), plain.end(), swapped.begin() + 4);
  // A table-only stream followed by an abbreviated picture that relies on its tables.
  const auto abbreviated = encodeJPEG(40, 24, 3, picture, JPEG_TABLES_THEN_ABBREVIATED);
  ASSERT_EQ(abbreviated[2], 0xFF);

  for (const std::vector<uint8_t>* bytes : {static_cast<const std::vector<uint8_t>*>(&swapped), &abbreviated}) {
    fencedt data(*bytes);
    imaget image = jpegRecord(data);
    image_parseJPEG(&image);
    expectMatchesReference(image, ref, false);
  }
  EXPECT_TRUE(boxes.empty());

  // Tables and nothing behind them: no picture, a 1 x 1 image and a message.
  std::vector<uint8_t> tablesOnly(abbreviated.begin(), abbreviated.begin() + 2);
  for (size_t i = 2; i + 1 < abbreviated.size(); ++i) {
    tablesOnly.push_back(abbreviated[i]);
    if (abbreviated[i] == 0xFF && abbreviated[i + 1] == 0xD9) {
      tablesOnly.push_back(0xD9);
      break;
    }
  }
  fencedt data(tablesOnly);
  imaget image = jpegRecord(data);
  image_parseJPEG(&image);
  EXPECT_EQ(image.width, 1);
  EXPECT_EQ(image.height, 1);
  EXPECT_TRUE(logContains("warning: JPEG data could not be decoded"));
  EXPECT_TRUE(boxes.empty());
}

TEST_F(JpegTest, AnErrorBehindTheLastRowKeepsThePicture) {
  const auto picture = testPicture(40, 24, 3, 5);
  const auto plain = encodeJPEG(40, 24, 3, picture);
  const decodedt ref = referenceDecode(plain);
  // The end marker is missing and a second stream follows: the library fails only when it
  // looks for the end, after every row has been decoded.
  ASSERT_EQ(plain[plain.size() - 2], 0xFF);
  ASSERT_EQ(plain[plain.size() - 1], 0xD9);
  std::vector<uint8_t> joined(plain.begin(), plain.end() - 2);
  joined.insert(joined.end(), plain.begin(), plain.end());
  fencedt data(joined);
  imaget image = jpegRecord(data);
  image_parseJPEG(&image);
  expectMatchesReference(image, ref, false);
  EXPECT_TRUE(boxes.empty());
}

TEST_F(JpegTest, PictureOf640x480IsSkipped) {
  const auto jpeg = encodeJPEG(640, 480, 3, std::vector<uint8_t>(640 * 480 * 3, 90), JPEG_PLAIN, 50);
  writeDataFile("full.jpg", jpeg);
  imaget image{};
  image.flags = IMAGE_BGRA;
  image_loadJPEG("full.jpg", &image);
  EXPECT_EQ(image.width, 1);
  EXPECT_EQ(image.height, 1);
  EXPECT_EQ(image.flags, 0u);
  EXPECT_EQ(image.raw.get(), interfaces.mem->temparea);
  ASSERT_FALSE(logLines.empty());
  EXPECT_NE(std::find(logLines.begin(), logLines.end(), "warning: skipping image!\n"), logLines.end());
  EXPECT_TRUE(boxes.empty());

  // 640 x 479 is decoded.
  const auto near = encodeJPEG(640, 479, 1, std::vector<uint8_t>(640 * 479, 90), JPEG_PLAIN, 50);
  fencedt data(near);
  imaget other = jpegRecord(data);
  image_parseJPEG(&other);
  EXPECT_EQ(other.width, 640);
  EXPECT_EQ(other.height, 479);
}

TEST_F(JpegTest, SidesAbove1024AreRefused) {
  for (auto size : {std::pair<int, int>{1025, 4}, {3, 1100}}) {
    boxes.clear();
    const auto jpeg = encodeJPEG(size.first, size.second, 1, std::vector<uint8_t>(size.first * size.second, 7));
    writeDataFile("huge.jpg", jpeg);
    imaget image{};
    image_loadJPEG("huge.jpg", &image);
    EXPECT_EQ(image.width, 1);
    EXPECT_EQ(image.height, 1);
    EXPECT_TRUE(arena_contains(image.raw, 4));
    EXPECT_TRUE(logContains("warning: JPEG file huge.jpg could not be decoded: 1")) << (logLines.empty() ? "" : logLines.back());
    EXPECT_TRUE(boxes.empty());
  }
  // 1024 itself is fine.
  const auto jpeg = encodeJPEG(1024, 2, 1, std::vector<uint8_t>(2048, 7));
  fencedt data(jpeg);
  imaget image = jpegRecord(data);
  image_parseJPEG(&image);
  EXPECT_EQ(image.width, 1024);
}

TEST_F(JpegTest, MissingFileLeavesAOneByOneImage) {
  imaget image{};
  image_loadJPEG("absent.jpg", &image);
  EXPECT_EQ(image.width, 1);
  EXPECT_EQ(image.height, 1);
  EXPECT_TRUE(arena_contains(image.raw, 4));
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].caption, "unexpected error!");
  EXPECT_EQ(boxes[0].text.rfind("size = interfaces.file->loadFileToTemp(jpegfile) (file jpeg(", 0), 0u);
  EXPECT_NE(boxes[0].text.find(")) returned 0x0\n"), std::string::npos);
}

// Damaged data never reads past its end (the bytes sit right before an inaccessible page)
// and leaves either the decoded picture or a valid 1 x 1 image.
TEST_F(JpegTest, DamagedDataStaysInsideItsBytes) {
  const auto plain = encodeJPEG(40, 30, 3, testPicture(40, 30, 3, 5));
  const auto progressive = encodeJPEG(40, 30, 3, testPicture(40, 30, 3, 5), JPEG_PLAIN, 80, true);
  // Inside the first scan's coded data of the progressive file (a cut inside a marker
  // segment would rightly be an error).
  size_t firstScan = 0;
  while (firstScan + 1 < progressive.size() && !(progressive[firstScan] == 0xFF && progressive[firstScan + 1] == 0xDA))
    ++firstScan;
  ASSERT_LT(firstScan + 40, progressive.size());
  struct caset {
    const char* what;
    std::vector<uint8_t> bytes;
    bool decodes;  // full size expected (truncated scan data ends in an end-of-image marker)
  };
  std::vector<caset> cases = {
      {"empty", {}, false},
      {"not a JPEG", {'h', 'e', 'l', 'l', 'o'}, false},
      {"start marker only", {0xFF, 0xD8}, false},
      {"swapped start only", {0xFF, 0xD9, 0xFF, 0xD8}, false},
      {"cut in the header", std::vector<uint8_t>(plain.begin(), plain.begin() + 40), false},
      {"cut in the scan", std::vector<uint8_t>(plain.begin(), plain.begin() + plain.size() * 2 / 3), true},
      {"cut before end marker", std::vector<uint8_t>(plain.begin(), plain.end() - 2), true},
      {"progressive cut", std::vector<uint8_t>(progressive.begin(), progressive.begin() + firstScan + 40), true},
  };
  // A marker segment whose length runs far past the data (skipped input).
  std::vector<uint8_t> longSkip = {0xFF, 0xD8, 0xFF, 0xE1, 0x7F, 0xFF, 1, 2, 3};
  cases.push_back({"segment longer than the data", longSkip, false});

  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fencedt data(c.bytes);
    imaget image = jpegRecord(data);
    image.flags = 0x103;  // what a caller had there (the DZN player: the bitmap kind)
    image_parseJPEG(&image);
    if (c.decodes) {
      EXPECT_EQ(image.width, 40) << (boxes.empty() ? "" : boxes[0].text);
      EXPECT_EQ(image.height, 30);
      EXPECT_EQ(image.flags, 0u);
      EXPECT_TRUE(boxes.empty());
    } else {
      // A failed decode leaves the flags as they came in (the caller's sign of the failure)
      // and a transparent 1 x 1 stand-in picture.
      EXPECT_EQ(image.width, 1);
      EXPECT_EQ(image.height, 1);
      EXPECT_EQ(image.flags, 0x103u);
      ASSERT_TRUE(arena_contains(image.raw, 4));
      EXPECT_EQ(std::vector<uint8_t>(image.raw.get(), image.raw.get() + 4), std::vector<uint8_t>(4, 0));
      EXPECT_TRUE(logContains("warning: JPEG data could not be decoded"));
    }
    EXPECT_TRUE(boxes.empty());
    EXPECT_TRUE(arena_contains(image.raw, static_cast<uint64_t>(image.width) * image.height * 4));
    boxes.clear();
  }

  // Random damage: flipped bytes and cuts anywhere.
  std::mt19937 rng(1234);
  for (int round = 0; round < 300; ++round) {
    std::vector<uint8_t> bytes = round % 2 ? plain : progressive;
    const int flips = 1 + static_cast<int>(rng() % 6);
    for (int f = 0; f < flips; ++f) bytes[rng() % bytes.size()] = static_cast<uint8_t>(rng());
    if (rng() % 3 == 0) bytes.resize(rng() % bytes.size());
    fencedt data(bytes);
    imaget image = jpegRecord(data);
    interfaces.mem->setFreePoint();
    image_parseJPEG(&image);
    ASSERT_GE(image.width, 1) << "round " << round;
    ASSERT_GE(image.height, 1) << "round " << round;
    ASSERT_LE(image.width, IMAGE_MAX_SIDE);
    ASSERT_LE(image.height, IMAGE_MAX_SIDE);
    ASSERT_TRUE(arena_contains(image.raw, static_cast<uint64_t>(image.width) * image.height * 4));
    interfaces.mem->freeMemFromPoint();
  }
}

}  // namespace
