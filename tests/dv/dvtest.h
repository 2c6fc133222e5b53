// Shared fixture of the digital video tests: the memory system started for every test in a
// temporary directory holding data/, recorders for message boxes and log lines, DV files
// encoded from the writer's procedural pictures, and libavcodec's plain decode as reference.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "dv/dv.h"
#include "support/testsupport.h"

class DvTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
  // Writes data/<name>.
  void writeData(const std::string& name, const std::vector<uint8_t>& bytes);
  // True when some recorded box text contains `part`.
  bool boxContains(const std::string& part) const;
  std::vector<testsupport::Box> boxes() const { return recorder_->all(); }

  std::unique_ptr<testsupport::TempDataDir> dir_;
  std::unique_ptr<testsupport::BoxRecorder> recorder_;
  std::unique_ptr<testsupport::MemorySystem> memory_;
};

extern std::vector<std::string> logLines;

// An encoded test video: the elementary stream, its frames and the DV file.
struct videot {
  int width = 0, height = 0;
  std::vector<uint8_t> stream;
  std::vector<std::vector<uint8_t>> frames;  // each frame's bytes, in order
  std::vector<std::vector<uint8_t>> source;  // the R, G, B pictures encoded
  std::vector<uint8_t> file;                 // the DV file
};
// Encodes `count` frames of procedural source `name` (cached by its arguments).
const videot& testVideo(const std::string& name, int width, int height, int count, int keyInterval = 30,
                        int quantiser = 4);

// libavcodec's plain decode of the frames in order, each converted to B, G, R, A (top row
// first, packed); a frame that gives no picture gives an empty vector.
std::vector<std::vector<uint8_t>> referenceDecode(const std::vector<std::vector<uint8_t>>& frames, int width,
                                                  int height);

// Peak signal-to-noise ratio in dB over the colour bytes (every fourth byte skipped) of two
// B, G, R, A pictures of the same size; 99 for identical pictures.
double psnrBGRA(const uint8_t* a, const uint8_t* b, int pixels);
// The same between a B, G, R, A picture and an R, G, B picture.
double psnrBGRAvsRGB(const uint8_t* bgra, const uint8_t* rgb, int pixels);
