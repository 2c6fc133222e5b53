// Image test fixture: environment, recorders and file writers.
#include "fixtures.h"

#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include <jpeglib.h>

#include "core/interfaces.h"
#include "core/log.h"
#include "memory/malloc.h"
#include "memory/memsys.h"
#include "platform/arena.h"
#include "platform/platform.h"
#include "system/startup.h"

// These recorders are filled by the hooks below and emptied by ImageTest::SetUp before each test.
std::vector<boxt> boxes;
std::vector<std::string> logLines;

static void recordBox(const char* caption, const char* text) { boxes.push_back({caption, text}); }
// Only added lines matter to the tests, so init and free do nothing.
static void logInit(const char*) {}
static void logFree() {}
static void logAdd(const char* line) { logLines.push_back(line); }
static log_Interfacet recordingLog = {logInit, logFree, logAdd};

namespace {
// Starts the memory system (the show's heap size) and the malloc emulation once, and runs
// every test in a temporary directory holding data/.
class ImageEnvironment : public ::testing::Environment {
 public:
  // getInterfaces fills `interfaces` before the memory system is started through it. The emulated
  // malloc heap is 16777216 bytes.
  void SetUp() override {
    getInterfaces();
    interfaces.mem->init(128000000);
    malloc_initSystem(16777216);
    // mkdtemp replaces the XXXXXX in the array itself, so `pattern` holds the created directory's
    // name afterwards.
    char pattern[] = "/tmp/zorvan-image-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
    ASSERT_EQ(mkdir((dir_ + "/data").c_str(), 0755), 0);
    // Changing into the directory makes the relative "data/..." paths, used by writeDataFile and
    // the loaders, land in the temporary tree.
    ASSERT_EQ(chdir(dir_.c_str()), 0);
  }
  void TearDown() override {
    // Teardown runs in the reverse order of SetUp: the malloc emulation is stopped before the
    // memory system beneath it.
    malloc_freeSystem();
    interfaces.mem->free();
    std::filesystem::remove_all(dir_);
  }

 private:
  std::string dir_;
};
// This registers the environment during static initialisation, so it is set up once before any
// test runs. gtest takes ownership of the object.
const ::testing::Environment* const environment = ::testing::AddGlobalTestEnvironment(new ImageEnvironment);
}  // namespace

void ImageTest::SetUp() {
  boxes.clear();
  logLines.clear();
  plat_setMessageBoxHook(recordBox);
  // Log lines go to the recorder for the duration of the test. TearDown puts the library's own
  // interface back.
  interfaces.log = &recordingLog;
}

void ImageTest::TearDown() {
  plat_setMessageBoxHook(nullptr);
  interfaces.log = log_getInterface();
}

// rfind(start, 0) can only match at position 0, so this is a prefix test. "warning: x" matches the
// line "warning: x failed\n".
bool logContains(const std::string& start) {
  for (const auto& l : logLines)
    if (l.rfind(start, 0) == 0) return true;
  return false;
}

void writeDataFile(const std::string& name, const std::vector<uint8_t>& bytes) {
  FILE* f = std::fopen(("data/" + name).c_str(), "wb");
  ASSERT_NE(f, nullptr);
  // An empty vector still creates the file, just with no bytes in it.
  if (!bytes.empty()) {
    ASSERT_EQ(std::fwrite(bytes.data(), 1, bytes.size(), f), bytes.size());
  }
  std::fclose(f);
}

std::vector<uint8_t> testPicture(int width, int height, int components, unsigned seed) {
  std::vector<uint8_t> p(static_cast<size_t>(width) * height * components);
  // The multiplier spreads nearby seeds apart. The LCG then advances once per sample and gives
  // noise 0..15 from bits 16 to 19.
  unsigned r = seed * 2654435761u;
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      for (int c = 0; c < components; ++c) {
        r = r * 1103515245u + 12345u;
        // Smooth gradients with a little noise, different per channel.
        int v = (x * 255 / (width > 1 ? width - 1 : 1) * (c + 1) + y * 255 / (height > 1 ? height - 1 : 1) * (3 - c)) / 3;
        p[(static_cast<size_t>(y) * width + x) * components + c] = static_cast<uint8_t>((v + ((r >> 16) & 15)) & 255);
      }
  return p;
}

// ---- JPEG writer: libjpeg's compressor into a vector ------------------------------------------

namespace {
// mgr must come first: c->dest points at mgr, and the callbacks cast that pointer back to the
// whole struct.
struct vectorDestt {
  jpeg_destination_mgr mgr;
  std::vector<uint8_t>* out;
  JOCTET buffer[4096];
};
void destInit(j_compress_ptr c) {
  auto* d = reinterpret_cast<vectorDestt*>(c->dest);
  d->mgr.next_output_byte = d->buffer;
  d->mgr.free_in_buffer = sizeof d->buffer;
}
// libjpeg calls this only when the buffer is full, so all 4096 bytes are appended. TRUE tells it
// to continue rather than suspend.
boolean destEmpty(j_compress_ptr c) {
  auto* d = reinterpret_cast<vectorDestt*>(c->dest);
  d->out->insert(d->out->end(), d->buffer, d->buffer + sizeof d->buffer);
  d->mgr.next_output_byte = d->buffer;
  d->mgr.free_in_buffer = sizeof d->buffer;
  return TRUE;
}
void destTerm(j_compress_ptr c) {
  auto* d = reinterpret_cast<vectorDestt*>(c->dest);
  // Only the bytes actually written are kept: 4096 minus what is still free.
  d->out->insert(d->out->end(), d->buffer, d->buffer + (sizeof d->buffer - d->mgr.free_in_buffer));
}
}  // namespace

std::vector<uint8_t> encodeJPEG(int width, int height, int components, const std::vector<uint8_t>& pixels,
                                jpegLayoutt layout, int quality, bool progressive) {
  std::vector<uint8_t> out;
  jpeg_compress_struct c;
  jpeg_error_mgr err;
  c.err = jpeg_std_error(&err);
  jpeg_create_compress(&c);
  vectorDestt dest;
  dest.out = &out;
  dest.mgr.init_destination = destInit;
  dest.mgr.empty_output_buffer = destEmpty;
  dest.mgr.term_destination = destTerm;
  c.dest = &dest.mgr;
  c.image_width = static_cast<JDIMENSION>(width);
  c.image_height = static_cast<JDIMENSION>(height);
  c.input_components = components;
  // The colour space must be set before jpeg_set_defaults, which chooses its settings from it.
  // libjpeg's default error handler ends the process on any error.
  c.in_color_space = components == 1 ? JCS_GRAYSCALE : JCS_RGB;
  jpeg_set_defaults(&c);
  jpeg_set_quality(&c, quality, TRUE);
  if (progressive) jpeg_simple_progression(&c);
  bool writeTables = true;
  // jpeg_write_tables emits a tables-only stream. Suppressing the tables then makes the picture
  // that follows abbreviated, so it relies on the tables in front of it.
  if (layout == JPEG_TABLES_THEN_ABBREVIATED) {
    jpeg_write_tables(&c);  // a table-only stream: SOI, tables, EOI
    jpeg_suppress_tables(&c, TRUE);
    writeTables = false;
  }
  jpeg_start_compress(&c, writeTables ? TRUE : FALSE);
  const size_t stride = static_cast<size_t>(width) * components;
  while (c.next_scanline < c.image_height) {
    // libjpeg takes non-const rows but only reads them during compression.
    JSAMPROW row = const_cast<JSAMPROW>(pixels.data() + stride * c.next_scanline);
    jpeg_write_scanlines(&c, &row, 1);
  }
  jpeg_finish_compress(&c);
  jpeg_destroy_compress(&c);
  return out;
}

decodedt referenceDecode(const std::vector<uint8_t>& jpeg) {
  decodedt d;
  jpeg_decompress_struct c;
  jpeg_error_mgr err;
  c.err = jpeg_std_error(&err);
  jpeg_create_decompress(&c);
  jpeg_mem_src(&c, jpeg.data(), static_cast<unsigned long>(jpeg.size()));
  // FALSE accepts a tables-only stream at the front. If one is found, the header is read again,
  // this time requiring a picture.
  if (jpeg_read_header(&c, FALSE) == JPEG_HEADER_TABLES_ONLY) jpeg_read_header(&c, TRUE);
  jpeg_start_decompress(&c);
  d.width = static_cast<int>(c.output_width);
  d.height = static_cast<int>(c.output_height);
  d.components = c.output_components;
  d.samples.resize(static_cast<size_t>(d.width) * d.height * d.components);
  while (c.output_scanline < c.output_height) {
    JSAMPROW row = d.samples.data() + static_cast<size_t>(c.output_scanline) * d.width * d.components;
    jpeg_read_scanlines(&c, &row, 1);
  }
  jpeg_finish_decompress(&c);
  jpeg_destroy_decompress(&c);
  return d;
}

std::vector<uint8_t> makeTGA(int width, int height, int bits, const std::vector<uint8_t>& pixels) {
  // The 18 header bytes start zeroed. Width and height are little-endian at bytes 12 to 15; width
  // 300 gives f[12] = 44 and f[13] = 1.
  std::vector<uint8_t> f(18 + pixels.size(), 0);
  f[2] = 2;  // uncompressed true colour (not read by the loader)
  f[12] = static_cast<uint8_t>(width & 255);
  f[13] = static_cast<uint8_t>((width >> 8) & 255);
  f[14] = static_cast<uint8_t>(height & 255);
  f[15] = static_cast<uint8_t>((height >> 8) & 255);
  f[16] = static_cast<uint8_t>(bits);
  if (!pixels.empty()) std::memcpy(f.data() + 18, pixels.data(), pixels.size());
  return f;
}

fencedt::fencedt(const std::vector<uint8_t>& bytes) {
  const int64_t page = sysconf(_SC_PAGESIZE);
  // The data size is rounded up to whole pages, and one more page is added for the guard. With
  // 4096-byte pages and 5000 bytes, the block is 12288 bytes, the guard starts at 8192, and data
  // starts at 3192 so that its last byte is 8191.
  const int64_t dataPages = (static_cast<int64_t>(bytes.size()) + page - 1) / page * page;
  block = static_cast<uint8_t*>(arena_alloc(dataPages + page));
  // The last page is made inaccessible here; arena_free gives the whole block back later.
  mprotect(block + dataPages, static_cast<size_t>(page), PROT_NONE);
  size = static_cast<int>(bytes.size());
  data = block + dataPages - size;
  if (size) std::memcpy(data, bytes.data(), bytes.size());
}

fencedt::~fencedt() { arena_free(block); }

// The record points into the fenced block rather than owning a copy, so `fenced` must outlive the
// decode.
imaget jpegRecord(const fencedt& fenced) {
  imaget image{};
  image.raw = fenced.data;
  image.size = fenced.size;
  return image;
}
