// Shared fixture of the image tests: the memory system and malloc emulation started once,
// a temporary working directory with data/, recorders for message boxes and log lines, and
// small writers for JPEG (libjpeg's compressor) and TGA files.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "image/image.h"

struct boxt {
  std::string caption, text;
};

// Records boxes and log lines while a test runs; every test starts with both empty.
class ImageTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
};

extern std::vector<boxt> boxes;
extern std::vector<std::string> logLines;

// True when some recorded log line begins with `start`.
bool logContains(const std::string& start);

// Writes `bytes` to data/<name> in the test's working directory.
void writeDataFile(const std::string& name, const std::vector<uint8_t>& bytes);

// A test picture of `components` bytes per pixel, top row first, varied in both directions.
std::vector<uint8_t> testPicture(int width, int height, int components, unsigned seed = 1);

enum jpegLayoutt { JPEG_PLAIN, JPEG_TABLES_THEN_ABBREVIATED };
// Compresses a picture (1 component: greyscale, 3: RGB), top row first.
std::vector<uint8_t> encodeJPEG(int width, int height, int components, const std::vector<uint8_t>& pixels,
                                jpegLayoutt layout = JPEG_PLAIN, int quality = 90, bool progressive = false);

// Decodes with plain libjpeg calls (default output), top row first: the reference.
struct decodedt {
  int width = 0, height = 0, components = 0;
  std::vector<uint8_t> samples;
};
decodedt referenceDecode(const std::vector<uint8_t>& jpeg);

// A TGA file: 18-byte header with the sides and bits per pixel, then the pixel bytes.
std::vector<uint8_t> makeTGA(int width, int height, int bits, const std::vector<uint8_t>& pixels);

// Bytes placed at the very end of a fresh arena block, so that reading one byte past them
// touches an inaccessible page and crashes the test instead of going unnoticed.
struct fencedt {
  uint8_t* block = nullptr;
  uint8_t* data = nullptr;
  int size = 0;
  explicit fencedt(const std::vector<uint8_t>& bytes);
  ~fencedt();
  fencedt(const fencedt&) = delete;
  fencedt& operator=(const fencedt&) = delete;
};

// An image record over a copy of `bytes` in a fenced block (for parseJPEG).
imaget jpegRecord(const fencedt& fenced);
