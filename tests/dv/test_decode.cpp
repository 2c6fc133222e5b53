// Decoding: the protocol the library speaks to the decoder, the frame image, frames in
// order, alternating videos, and pictures against libavcodec's plain decode and the source.
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "core/interfaces.h"
#include "dvtest.h"
#include "dvwriter.h"

namespace {

// ---- the protocol, seen by a recording decoder ----------------------------------------------

struct callt {
  const void* handle;
  uint32_t option;
  void* param1;
  void* param2;
  decore_paramt param;        // copy of the parameter record at the call
  decore_framet frame;        // copy of the frame record (DECORE_FRAME)
  int32_t level;              // DECORE_POSTPROC
};
std::vector<callt> calls;
const int32_t reportedSizes[DECORE_BUFFERS] = {48, 16, 0, 32, 112, 16};

int recordingDecoder(const void* handle, uint32_t option, void* param1, void* param2) {
  callt c{handle, option, param1, param2, {}, {}, -1};
  if (option == DECORE_MEMORY || option == DECORE_START || option == DECORE_SELECT)
    c.param = *static_cast<decore_paramt*>(param1);
  if (option == DECORE_MEMORY) std::memcpy(static_cast<decore_memoryt*>(param2)->sizes, reportedSizes, sizeof reportedSizes);
  if (option == DECORE_FRAME) c.frame = *static_cast<decore_framet*>(param1);
  if (option == DECORE_POSTPROC) c.level = static_cast<decore_postproct*>(param1)->level;
  calls.push_back(c);
  return 0;
}

std::vector<uint8_t> bytesOf(size_t n, uint8_t v) { return std::vector<uint8_t>(n, v); }

TEST_F(DvTest, DecBeginSpeaksTheProtocolInOrder) {
  writeData("p.dv", dvw_buildFrames(100, 60, {bytesOf(30, 1), bytesOf(20, 2)}));
  dvt* dv = interfaces.dv->loadDV("p.dv");
  ASSERT_NE(dv, nullptr);
  calls.clear();
  dv_setDecoder(recordingDecoder);
  ASSERT_EQ(interfaces.dv->decBegin(dv, &dv->image), 0);
  ASSERT_EQ(calls.size(), 3u);
  decore_paramt* decParam = dv->decParam;
  ASSERT_NE(decParam, nullptr);
  EXPECT_EQ(calls[0].option, DECORE_MEMORY);
  EXPECT_EQ(calls[0].handle, dv);
  EXPECT_EQ(calls[0].param1, decParam);
  EXPECT_EQ(calls[0].param.width, 100);
  EXPECT_EQ(calls[0].param.height, 60);
  EXPECT_EQ(calls[0].param.outputFormat, 8);
  EXPECT_EQ(calls[0].param.timeIncrement, 0);
  EXPECT_EQ(calls[1].option, DECORE_START);
  EXPECT_EQ(calls[1].param2, nullptr);
  // The six buffers come from the heap in the reported order, each as large as asked.
  for (int i = 0; i + 1 < DECORE_BUFFERS; ++i) {
    uint8_t* b = static_cast<uint8_t*>(calls[1].param.buffers[i]);
    uint8_t* next = static_cast<uint8_t*>(calls[1].param.buffers[i + 1]);
    ASSERT_NE(b, nullptr);
    EXPECT_GE(next - b, reportedSizes[i]) << "buffer " << i;
  }
  EXPECT_EQ(calls[2].option, DECORE_POSTPROC);
  EXPECT_EQ(calls[2].level, 59);
  EXPECT_EQ(calls[2].param2, nullptr);

  // The frame image: the video's sides, B, G, R, A order, a block for the 128 x 64 stretch
  // and the row behind it (it lies before the parameter record's buffers).
  EXPECT_EQ(dv->image.width, 100);
  EXPECT_EQ(dv->image.height, 60);
  EXPECT_EQ(dv->image.flags, 0x2000u);
  uint8_t* raw = dv->image.raw;
  ASSERT_NE(raw, nullptr);
  EXPECT_GE(static_cast<uint8_t*>(decParam->buffers[0]) - raw, 128 * 65 * 4);

  calls.clear();
  ASSERT_EQ(interfaces.dv->decDecode(dv, 1, &dv->image), 0);
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0].option, DECORE_SELECT);
  EXPECT_EQ(calls[0].param1, decParam);
  EXPECT_EQ(calls[1].option, DECORE_FRAME);
  EXPECT_EQ(calls[1].param2, decParam);
  EXPECT_EQ(calls[1].frame.dest, raw);
  EXPECT_EQ(calls[1].frame.stream, dv->index[1].frame.get());
  EXPECT_EQ(calls[1].frame.length, 20);
  EXPECT_EQ(calls[1].frame.render, 1);
  EXPECT_EQ(calls[1].frame.stride, 100);

  calls.clear();
  EXPECT_EQ(interfaces.dv->decEnd(dv), 0);
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].option, DECORE_RELEASE);
  EXPECT_EQ(calls[0].handle, dv);
}

TEST_F(DvTest, NullVideoAnswersMinusOne) {
  calls.clear();
  dv_setDecoder(recordingDecoder);
  imaget image = {};
  EXPECT_EQ(interfaces.dv->decBegin(nullptr, &image), -1);
  EXPECT_EQ(interfaces.dv->decDecode(nullptr, 0, &image), -1);
  EXPECT_EQ(interfaces.dv->getNextFrame(nullptr, &image), -1);
  EXPECT_TRUE(calls.empty()) << "nothing reaches the decoder";
}

TEST_F(DvTest, FramesOutsideTheVideoAreNotDecoded) {
  writeData("p.dv", dvw_buildFrames(16, 16, {bytesOf(30, 1), bytesOf(20, 2)}));
  dvt* dv = interfaces.dv->loadDV("p.dv");
  ASSERT_NE(dv, nullptr);
  dv_setDecoder(recordingDecoder);
  calls.clear();
  EXPECT_EQ(interfaces.dv->decDecode(dv, 0, &dv->image), -1) << "not begun";
  ASSERT_EQ(interfaces.dv->decBegin(dv, &dv->image), 0);
  calls.clear();
  for (int frame : {-1, 2, 1 << 30}) EXPECT_EQ(interfaces.dv->decDecode(dv, frame, &dv->image), -1) << frame;
  EXPECT_TRUE(calls.empty());
}

TEST_F(DvTest, GetNextFrameWrapsAfterTheLast) {
  const videot& v = testVideo("bars", 32, 32, 3);
  writeData("three.dv", v.file);
  dvt* dv = interfaces.dv->loadDV("three.dv");
  ASSERT_NE(dv, nullptr);
  ASSERT_EQ(interfaces.dv->decBegin(dv, &dv->image), 0);
  const int expected[4] = {0, 0, 1, 0}, next[4] = {1, 2, 0, 1};
  std::vector<std::vector<uint8_t>> ref = referenceDecode(v.frames, 32, 32);
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(interfaces.dv->getNextFrame(dv, &dv->image), expected[i]) << "call " << i;
    EXPECT_EQ(dv->curFrame, next[i]) << "call " << i;
  }
  // The fourth call decoded frame 0 anew: the key frame's picture again.
  EXPECT_GT(psnrBGRA(dv->image.raw, ref[0].data(), 32 * 32), 30.0);
  dv_decEnd(dv);
}

// Decodes every frame of `name` in order, alone, through the library; the pictures.
std::vector<std::vector<uint8_t>> decodeAlone(const std::string& name, int count) {
  dvt* dv = interfaces.dv->loadDV(name.c_str());
  EXPECT_NE(dv, nullptr);
  std::vector<std::vector<uint8_t>> out;
  if (!dv) return out;
  interfaces.dv->decBegin(dv, &dv->image);
  size_t bytes = static_cast<size_t>(dv->width) * dv->height * 4;
  for (int i = 0; i < count; ++i) {
    interfaces.dv->decDecode(dv, i, &dv->image);
    out.emplace_back(dv->image.raw.get(), dv->image.raw.get() + bytes);
  }
  dv_decEnd(dv);
  return out;
}

TEST_F(DvTest, AlternatingVideosEachShowTheirOwnSequence) {
  const videot& a = testVideo("plasma", 64, 48, 8, 4);
  const videot& b = testVideo("rings", 48, 32, 8, 5);
  writeData("a.dv", a.file);
  writeData("b.dv", b.file);
  std::vector<std::vector<uint8_t>> aloneA = decodeAlone("a.dv", 8), aloneB = decodeAlone("b.dv", 8);
  dvt* va = interfaces.dv->loadDV("a.dv");
  dvt* vb = interfaces.dv->loadDV("b.dv");
  ASSERT_TRUE(va && vb);
  interfaces.dv->decBegin(va, &va->image);
  interfaces.dv->decBegin(vb, &vb->image);
  for (int i = 0; i < 8; ++i) {
    interfaces.dv->decDecode(va, i, &va->image);
    interfaces.dv->decDecode(vb, i, &vb->image);
    EXPECT_EQ(std::memcmp(va->image.raw.get(), aloneA[i].data(), aloneA[i].size()), 0) << "video a, frame " << i;
    EXPECT_EQ(std::memcmp(vb->image.raw.get(), aloneB[i].data(), aloneB[i].size()), 0) << "video b, frame " << i;
  }
  // And the two are not the same pictures (the comparison above would see a mix-up).
  EXPECT_GT(psnrBGRAvsRGB(va->image.raw, a.source[7].data(), 64 * 48), 22.0);
  EXPECT_GT(psnrBGRAvsRGB(vb->image.raw, b.source[7].data(), 48 * 32), 22.0);
  dv_decEnd(va);
  dv_decEnd(vb);
}

// The pictures against libavcodec's plain decode of the same stream (post-processing on, as
// the library sets it) and against the pictures that were encoded (B, G, R order).
TEST_F(DvTest, PicturesMatchThePlainDecodeAndTheSource) {
  const int w = 160, h = 120, n = 12;
  const videot& v = testVideo("plasma", w, h, n, 6, 5);
  std::vector<std::vector<uint8_t>> ref = referenceDecode(v.frames, w, h);
  writeData("plasma.dv", v.file);
  dvt* dv = interfaces.dv->loadDV("plasma.dv");
  ASSERT_NE(dv, nullptr);
  interfaces.dv->decBegin(dv, &dv->image);
  for (int i = 0; i < n; ++i) {
    interfaces.dv->decDecode(dv, i, &dv->image);
    ASSERT_EQ(ref[i].size(), size_t(w * h * 4)) << "the reference decodes frame " << i;
    EXPECT_GE(psnrBGRA(dv->image.raw, ref[i].data(), w * h), 30.0) << "frame " << i;
    EXPECT_GE(psnrBGRAvsRGB(dv->image.raw, v.source[i].data(), w * h), 28.0) << "frame " << i;
    for (int p = 0; p < w * h; ++p)
      if (dv->image.raw[p * 4 + 3] != 255) {
        ADD_FAILURE() << "pixel " << p << " of frame " << i << " has alpha " << int(dv->image.raw[p * 4 + 3]);
        break;
      }
  }
  dv_decEnd(dv);
}

TEST_F(DvTest, WithoutPostProcessingThePicturesAreThePlainDecode) {
  const int w = 96, h = 64, n = 6;
  const videot& v = testVideo("rings", w, h, n, 3, 8);
  std::vector<std::vector<uint8_t>> ref = referenceDecode(v.frames, w, h);
  writeData("rings.dv", v.file);
  dvt* dv = interfaces.dv->loadDV("rings.dv");
  ASSERT_NE(dv, nullptr);
  interfaces.dv->decBegin(dv, &dv->image);
  decore_postproct off = {0};
  ASSERT_EQ(decore(dv, DECORE_POSTPROC, &off, nullptr), DECORE_OK);
  for (int i = 0; i < n; ++i) {
    interfaces.dv->decDecode(dv, i, &dv->image);
    EXPECT_EQ(std::memcmp(dv->image.raw.get(), ref[i].data(), ref[i].size()), 0) << "frame " << i;
  }
  dv_decEnd(dv);
}

// How sharp the 8 x 8 block edges are: the mean step between columns on either side of a
// block edge, over the mean step between any two columns (green bytes).
double blockiness(const uint8_t* bgra, int w, int h) {
  double edge = 0, all = 0;
  int edges = 0, steps = 0;
  for (int y = 0; y < h; ++y)
    for (int x = 1; x < w; ++x) {
      double d = std::abs(int(bgra[(y * w + x) * 4 + 1]) - int(bgra[(y * w + x - 1) * 4 + 1]));
      all += d, ++steps;
      if (x % 8 == 0) edge += d, ++edges;
    }
  return (edge / edges) / (all / steps + 1e-9);
}

TEST_F(DvTest, PostProcessingSmoothsBlockEdges) {
  // Key frames at a coarse quantiser show their block edges; the filtered pictures less so.
  const int w = 160, h = 120, n = 4;
  const videot& v = testVideo("rings", w, h, n, 1, 24);  // key frames: every block coded
  std::vector<std::vector<uint8_t>> ref = referenceDecode(v.frames, w, h);
  writeData("coarse.dv", v.file);
  dvt* dv = interfaces.dv->loadDV("coarse.dv");
  ASSERT_NE(dv, nullptr);
  interfaces.dv->decBegin(dv, &dv->image);
  for (int i = 0; i < n; ++i) {
    interfaces.dv->decDecode(dv, i, &dv->image);
    double filtered = blockiness(dv->image.raw, w, h), plain = blockiness(ref[i].data(), w, h);
    EXPECT_LT(filtered, plain * 0.9) << "frame " << i;
    EXPECT_GE(psnrBGRA(dv->image.raw, ref[i].data(), w * h), 30.0) << "frame " << i;
  }
  dv_decEnd(dv);
}

}  // namespace
