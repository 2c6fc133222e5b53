// The digital video test fixture: environment, recorders, encoded videos, reference decode.
#include "dvtest.h"

#include <cmath>
#include <map>
#include <tuple>

#include "core/interfaces.h"
#include "core/log.h"
#include "dvwriter.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libswscale/swscale.h>
}

// Every line the code under test logs during a test, in order; SetUp empties it.
std::vector<std::string> logLines;

static void logInit(const char*) {}
static void logFree() {}
static void logAdd(const char* line) { logLines.push_back(line); }
// Init and free do nothing; each logged line is appended to `logLines`.
static const log_Interfacet recordingLog = {logInit, logFree, logAdd};

// Creates the temporary data directory, the box recorder and a 64 MiB memory system, then routes
// logging into `logLines`; TearDown undoes these in reverse order.
void DvTest::SetUp() {
  dir_ = std::make_unique<testsupport::TempDataDir>();
  recorder_ = std::make_unique<testsupport::BoxRecorder>();
  memory_ = std::make_unique<testsupport::MemorySystem>(64 << 20);
  logLines.clear();
  interfaces.log = &recordingLog;
  // Passed null here and again in TearDown, so whatever a test sets does not carry into the next
  // test.
  dv_setDecoder(nullptr);
}

void DvTest::TearDown() {
  dv_setDecoder(nullptr);
  // Puts back the interface from `log_getInterface` in place of the recording one.
  interfaces.log = log_getInterface();
  memory_.reset();
  recorder_.reset();
  dir_.reset();
}

void DvTest::writeData(const std::string& name, const std::vector<uint8_t>& bytes) {
  dir_->write(name, std::string(bytes.begin(), bytes.end()));
}

bool DvTest::boxContains(const std::string& part) const {
  for (const auto& b : recorder_->all())
    if (b.text.find(part) != std::string::npos) return true;
  return false;
}

// Encodes each combination of name, size, frame count, key interval and quantiser once per run.
// The map's references stay valid as other entries are added, so callers may hold the returned
// reference.
const videot& testVideo(const std::string& name, int width, int height, int count, int keyInterval, int quantiser) {
  static std::map<std::tuple<std::string, int, int, int, int, int>, videot> cache;
  auto key = std::make_tuple(name, width, height, count, keyInterval, quantiser);
  auto it = cache.find(key);
  if (it != cache.end()) return it->second;
  videot& v = cache[key];
  v.width = width;
  v.height = height;
  dvw_encoder enc;
  dvw_settings s;
  s.width = width;
  s.height = height;
  s.keyInterval = keyInterval;
  s.quantiser = quantiser;
  std::string error;
  EXPECT_TRUE(enc.open(s, &error)) << error;
  for (int i = 0; i < count; ++i) {
    std::vector<uint8_t> rgb;
    EXPECT_TRUE(dvw_procedural(name, i, width, height, rgb));
    // Three bytes a pixel in RGB order, rows of width × 3 bytes; the source frames are kept for
    // later comparison.
    EXPECT_TRUE(enc.addRGB(rgb.data(), width, height, width * 3, 3, &error)) << error;
    v.source.push_back(std::move(rgb));
  }
  EXPECT_TRUE(enc.finish(&error)) << error;
  v.stream = enc.stream();
  // The stream must split into exactly one range per frame added.
  std::vector<dvw_range> ranges = dvw_splitFrames(v.stream.data(), v.stream.size());
  EXPECT_EQ(ranges.size(), static_cast<size_t>(count));
  for (const dvw_range& r : ranges)
    v.frames.emplace_back(v.stream.begin() + static_cast<long>(r.offset),
                          v.stream.begin() + static_cast<long>(r.offset + r.size));
  // Built from the separate frame copies, not from the whole stream.
  v.file = dvw_buildFrames(width, height, v.frames);
  return v;
}

// Decodes each frame with libavcodec's MPEG-4 decoder on one thread, returning one BGRA picture
// per input frame. An entry is empty when the input is empty, the decoder fails or has no frame
// yet, or the frame's size differs, so the output always has as many entries as the input.
std::vector<std::vector<uint8_t>> referenceDecode(const std::vector<std::vector<uint8_t>>& frames, int width,
                                                  int height) {
  std::vector<std::vector<uint8_t>> out;
  const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_MPEG4);
  AVCodecContext* c = avcodec_alloc_context3(codec);
  c->thread_count = 1;
  EXPECT_GE(avcodec_open2(c, codec, nullptr), 0);
  AVFrame* f = av_frame_alloc();
  AVPacket* p = av_packet_alloc();
  SwsContext* sws = nullptr;
  for (const auto& bytes : frames) {
    std::vector<uint8_t> padded(bytes);
    // libavcodec requires AV_INPUT_BUFFER_PADDING_SIZE zeroed bytes past the data; the packet's
    // size below leaves them out.
    padded.resize(bytes.size() + AV_INPUT_BUFFER_PADDING_SIZE, 0);
    p->data = padded.data();
    p->size = static_cast<int>(bytes.size());
    std::vector<uint8_t> picture;
    if (p->size > 0 && avcodec_send_packet(c, p) >= 0 && avcodec_receive_frame(c, f) >= 0 && f->width == width &&
        f->height == height) {
      // The converter writes rows in runs of 16 pixels: convert at a rounded-up row length.
      int stride = (width + 15) / 16 * 16;
      std::vector<uint8_t> wide(static_cast<size_t>(stride) * height * 4);
      sws = sws_getCachedContext(sws, width, height, static_cast<AVPixelFormat>(f->format), width, height,
                                 AV_PIX_FMT_BGRA, SWS_BILINEAR, nullptr, nullptr, nullptr);
      uint8_t* dst[4] = {wide.data(), nullptr, nullptr, nullptr};
      int dstStride[4] = {stride * 4, 0, 0, 0};
      sws_scale(sws, f->data, f->linesize, 0, height, dst, dstStride);
      for (int y = 0; y < height; ++y)
        picture.insert(picture.end(), wide.begin() + y * stride * 4, wide.begin() + (y * stride + width) * 4);
      // Releases the frame's buffers before the next packet is decoded into it.
      av_frame_unref(f);
    }
    out.push_back(std::move(picture));
  }
  sws_freeContext(sws);
  av_packet_free(&p);
  av_frame_free(&f);
  avcodec_free_context(&c);
  return out;
}

static double psnrFromError(double sum, double count) {
  // Identical inputs would take the logarithm of infinity; 99 dB stands for them. A mean squared
  // error of 1 gives 10 × log10(65025) ≈ 48.1 dB.
  if (sum == 0) return 99.0;
  return 10.0 * std::log10(255.0 * 255.0 / (sum / count));
}

double psnrBGRA(const uint8_t* a, const uint8_t* b, int pixels) {
  double sum = 0;
  for (int i = 0; i < pixels; ++i)
    for (int c = 0; c < 3; ++c) {
      // Only the first three bytes of each pixel count; alpha is skipped.
      double d = double(a[i * 4 + c]) - double(b[i * 4 + c]);
      sum += d * d;
    }
  return psnrFromError(sum, pixels * 3.0);
}

double psnrBGRAvsRGB(const uint8_t* bgra, const uint8_t* rgb, int pixels) {
  double sum = 0;
  for (int i = 0; i < pixels; ++i)
    for (int c = 0; c < 3; ++c) {
      // 2 − c maps each RGB channel to its BGRA byte: c = 0 (red) reads BGRA byte 2.
      double d = double(bgra[i * 4 + 2 - c]) - double(rgb[i * 3 + c]);
      sum += d * d;
    }
  return psnrFromError(sum, pixels * 3.0);
}
